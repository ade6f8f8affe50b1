// The agent's update decision and the rules of its one-second cycle: when a
// check is due, whether an offer from the information file is worth acting
// on (and why not), the size test of the offered file, and the texts the
// agent shows around a check. Plain functions of the values the agent has
// read; the agent tick (stub/stub_au) reads the settings, calls these and acts.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kx {

// --- decision ---------------------------------------------------------------

// Reasons of the decision by result code: the code is the number of tests
// passed; the reason at that index names the first test that failed, or "OK".
constexpr const char* kDecisionReasons =
    "|Error downloading .INFO file|Error reading .ORIGINAL file|Too early for retesting"
    "|New version is not higher then old version|\"Valid for version\" mismatch|Download file size error|OK|";
constexpr int kDecisionDownloadFailed = 0;
constexpr int kDecisionNoOriginal = 1;
constexpr int kDecisionTooEarly = 2;
constexpr int kDecisionNotNewer = 3;
constexpr int kDecisionNotValidFor = 4;
constexpr int kDecisionSizeMismatch = 5;
constexpr int kDecisionOk = 6;

// The reason text of a result code; empty outside 0..6.
std::string DecisionReason(int code);

// Forced-run marker values: no user involved, a user-started run requested,
// this tick serves that request.
constexpr int32_t kForcedRunNone = 0;
constexpr int32_t kForcedRunServing = 1;
constexpr int32_t kForcedRunRequested = 2;

// What the decision looks at, as read from the settings files and the clock.
struct DecisionInput {
    bool infoDownloaded = false;  // the information file arrived
    // Versions as written in the files (64-bit); only values that fit in 32
    // bits are versions, and they compare as signed 32-bit numbers.
    int64_t versionOriginal = 0;  // installed version (0: no or unreadable settings file)
    int32_t originalStamp = 0;    // edition of the offer last acted on
    int32_t infoStamp = 0;        // edition of this offer
    int64_t reAskInterval = 0;    // seconds after which an unchanged offer is made again; <= 0 never
    int64_t reAskLast = 0;        // when an offer was last made (seconds since 30 Dec 1899)
    int64_t now = 0;              // the current moment, same scale
    int32_t forcedRunMarker = kForcedRunNone;
    int64_t versionNew = 0;       // version on offer
    std::string validVersions;    // "3,4": installed versions the offer applies to; empty: any
};

struct UpdateDecision {
    int code = kDecisionDownloadFailed;
    std::string reason;
    bool ok() const { return code == kDecisionOk; }
};

// The six tests in order; each runs only when the one before passed:
// information file arrived; installed version above 0 (and within 32 bits);
// a new edition of the offer, or the re-ask time has come, or a user-started
// run; the version on offer is within 32 bits and higher; the installed
// version is one the offer is valid for;
// `sizeTest` (called only when every other test passed, since it may ask
// the server) says the offered file has its announced size.
UpdateDecision DecideUpdate(const DecisionInput& in, const std::function<bool()>& sizeTest);

// The re-ask time has come: interval > 0 and now > last + interval (the sum
// held at the 64-bit limit instead of wrapping).
bool ReAskTimeHasCome(int64_t interval, int64_t last, int64_t now);

// The valid-version test: true for an empty list, or when "," + version + ","
// occurs in "," + list + ",". Blanks are not removed, so in "3, 4" only 3
// matches.
bool ValidForVersion(const std::string& validVersions, int32_t versionOriginal);

// The agent-log line of a decision: "GetOkToPerformAU = 4 - ..." .
std::string DecisionLogText(const UpdateDecision& d);

// --- size test ------------------------------------------------------------

// Where the size test looks and what it expects.
struct SizeTestPlan {
    int64_t expected = 0;   // announced size in bytes
    std::string name;       // file-name part of the announced name
    std::string localPath;  // base + "\" + name: a drive or network location
    std::string httpUrl;    // base + "/" + name: asked for its size when not local
};

// The file of the offer: the inform file when `autoInform`, else the update
// setup; only the file-name part of its name counts. The base is
// `downloadUrl`, or `testBase` in test mode.
SizeTestPlan PlanSizeTest(bool autoInform, int64_t updateSize, const std::string& updateName, int64_t informSize,
                          const std::string& informName, const std::string& downloadUrl, bool testMode,
                          const std::string& testBase);

// Size of an offered file that could not be had (missing file, no answer).
constexpr int64_t kSizeUnknown = -1;
// Largest difference between announced and actual size that still passes.
constexpr int64_t kSizeTolerance = 99;

// True when both sizes are byte counts (not negative: a negative actual size
// means it could not be had) and differ by less than 100 bytes. The
// difference is taken in 64 bits, so sizes far apart never wrap into a match.
bool SizeMatches(int64_t actual, int64_t expected);

// The three agent-log lines of a failed size test: "  InfoSize=" + expected,
// "  HttpSize=" + actual, "  URL=" + the last location tried.
std::vector<std::string> SizeFailureLines(int64_t expected, int64_t actual, const std::string& location);

// The file-name part of a name: the text after the last "\" or "/".
std::string FileNamePart(const std::string& name);

// --- the information file as text ------------------------------------------

// Value of `key` in `section` of an ini text, read the way the system reads
// settings files: section and key names without regard to case, the first
// match counts, blanks around names and values dropped, a value in matching
// quotes unquoted. `found` tells whether the key is there at all.
std::string IniTextValue(const std::string& text, const std::string& section, const std::string& key,
                         bool& found);

// Agent-log lines that say why a downloaded information file cannot be used
// as it is, each starting with ".INFO: " (none for a sound file): an empty
// file, binary data, an HTML page, no [NewSetup] settings (each ends the
// look), then a missing or out-of-range VersionNew, a missing base location
// or file name, an announced size that is no byte count, and a ValidVersions
// list holding blanks.
std::vector<std::string> InfoTextProblems(const std::string& content);

// --- probe timing and the tick --------------------------------------------

// Probe interval in test mode, in seconds.
constexpr int64_t kTestModeProbeSeconds = 5;
// The interval value that means "never check on its own".
constexpr int64_t kProbeNever = -1;

struct ProbeInput {
    bool probingEnabled = true;   // false after the one check of a run with interval 0
    bool testRunRequest = false;  // a check is wanted now (command 31)
    bool testMode = false;
    int64_t probeInterval = 0;    // ProbeSecondsInterval as in the file
    int64_t probeLast = 0;        // ProbeSecondsLast
    int64_t now = 0;
};

// Probe status: 0 no check; 1 a check is due; 2 the one check of a run whose
// interval is 0 (after it, probing stops for the run). An interval of -1
// never makes a check due; a test-run request always does (status 1).
int ShotTimeStatus(const ProbeInput& in);

// Counters of the agent tick that change at its start.
struct TickCounters {
    int32_t forcedRunMarker = kForcedRunNone;
    int32_t timerCount = -3;         // a check can start once this reaches 1
    int32_t shutdownCountdown = -1;  // ticks the agent still runs; negative: for ever
};

// The start of a tick: a requested user-started run becomes the one this
// tick serves and restarts the tick counter; the shutdown countdown is read
// (0: the agent ends after this tick) and lowered while not negative; the
// tick counter goes up (held at its upper limit). Returns true when the
// agent is to end.
bool BeginTick(TickCounters& c);
// True when the counter allows a check in this tick.
bool TickMayCheck(const TickCounters& c);

// The user is asked before a due check in a user-started run and when the
// ask-before-check transient setting is 1.
bool AskBeforeThisCheck(int status, int32_t forcedRunMarker, bool askBeforeCheckSetting);

// --- test mode ------------------------------------------------------------

// Test mode is on when the registry value TestMode is "1" and TestModeDate is
// today's date as DD-MON-YYYY.
bool TestModeOn(const std::string& testMode, const std::string& testModeDate, const std::string& today);
// Milliseconds between two reads of the test-mode values.
constexpr uint32_t kTestModeReadIntervalMs = 30000;
// A read is due when forced or when more than 30,000 ms passed since the last
// one (by a 32-bit millisecond tick count, so the count may wrap).
bool TestModeReadDue(bool force, uint32_t nowTicks, uint32_t lastReadTicks);

// --- texts ----------------------------------------------------------------

constexpr const char* kTestModeNotice = "<P><P><T><B>PLEASE NOTE</B> - You are now running in <B>Test Mode</B>!";

// The check prompt: s22 + s23 + s24 + the test-mode notice, with every
// "PROG_NAME" replaced by the program name. s23 is left out for a local
// location (shorter than 2 characters, or a drive path "X:..."), the notice
// outside test mode.
std::string CheckPromptText(const std::string& s22, const std::string& s23, const std::string& s24,
                            const std::string& location, bool testMode, const std::string& programName);

// What a user-started run that did nothing tells the user.
struct NothingDoneNotice {
    bool error = false;  // an error box (caption key "Error"), else an attention box ("Attention")
    int mode = 0;        // message-box mode: 0 with heading, 1 plain
    std::string text;
};

// Without test mode and without a connection: error, s2 and the connection
// error text after "<P><P>" when there is one. Else, without test mode and
// with an error of the information download: that error. Otherwise an
// attention box with s21, followed by "<P><P>(" code " - " reason ")   "
// when the developer details are on.
NothingDoneNotice NothingDoneNoticeFor(bool testMode, bool internetConnected, const std::string& connectionError,
                                       const std::string& infoError, const std::string& s2, const std::string& s21,
                                       bool developerDetails, const UpdateDecision& decision);

// The developer-details switch: the environment variable DVX holds "846".
bool DeveloperDetailsOn(const char* dvxValue);

}  // namespace kx
