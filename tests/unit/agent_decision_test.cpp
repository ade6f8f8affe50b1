// The agent's update decision: each of its six tests and the reason it
// reports, the valid-version and size tests, the probe timing with its
// intervals, the tick counters, test mode and the texts around a check.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "agent/decision.h"

namespace kx {
namespace {

// kMax64 and kMin64 are edge values that show sums and differences of stamps, times and sizes
// never wrap around into a passing result.
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();

// An offer that passes every test: a new edition of version 5 for an
// installed version 4.
DecisionInput PassingInput() {
    // Every field is set so DecideUpdate reaches code 6, and each test changes only what it needs
    // to. infoStamp differs from originalStamp, so the re-ask timing and the forced-run marker are
    // not what lets this offer through, and validVersions lists the installed 4 as a whole item.
    DecisionInput in;
    in.infoDownloaded = true;
    in.versionOriginal = 4;
    in.originalStamp = 100;
    in.infoStamp = 101;
    in.reAskInterval = 0;
    in.reAskLast = 0;
    in.now = 3974000000;
    in.forcedRunMarker = kForcedRunNone;
    in.versionNew = 5;
    in.validVersions = "3,4";
    return in;
}

// DecisionReason maps codes 0 to 6 to fixed texts in the order of the decision's tests. Any code
// outside that range, checked here at -1 and 7, gives an empty string rather than failing.
TEST(AgentDecision, ReasonListByIndex) {
    const char* reasons[] = {"Error downloading .INFO file",
                             "Error reading .ORIGINAL file",
                             "Too early for retesting",
                             "New version is not higher then old version",
                             "\"Valid for version\" mismatch",
                             "Download file size error",
                             "OK"};
    for (int code = 0; code <= 6; ++code) EXPECT_EQ(DecisionReason(code), reasons[code]) << code;
    EXPECT_EQ(DecisionReason(-1), "");
    EXPECT_EQ(DecisionReason(7), "");
}

// Each case starts from the passing input, applies one change and sets what the size callback
// returns. The reported code names the test that failed, the reason is always DecisionReason of
// that code, and ok() holds only for code 6.
TEST(AgentDecision, EachReasonReached) {
    struct Case {
        const char* name;
        // A plain function pointer, so each case fills it with a lambda that captures nothing.
        void (*change)(DecisionInput&);
        bool sizeOk;
        int code;
    } cases[] = {
        {"download failed", [](DecisionInput& in) { in.infoDownloaded = false; }, true, 0},
        {"no .original (version 0)", [](DecisionInput& in) { in.versionOriginal = 0; }, true, 1},
        {"negative installed version", [](DecisionInput& in) { in.versionOriginal = -3; }, true, 1},
        {"same stamp, no re-ask", [](DecisionInput& in) { in.infoStamp = in.originalStamp; }, true, 2},
        {"same version", [](DecisionInput& in) { in.versionNew = 4; }, true, 3},
        {"older version", [](DecisionInput& in) { in.versionNew = 3; }, true, 3},
        {"not valid for 4", [](DecisionInput& in) { in.validVersions = "3,34"; }, true, 4},
        {"size mismatch", [](DecisionInput&) {}, false, 5},
        {"everything passes", [](DecisionInput&) {}, true, 6},
        {"any valid version when empty", [](DecisionInput& in) { in.validVersions = ""; }, true, 6},
    };
    for (const Case& c : cases) {
        DecisionInput in = PassingInput();
        c.change(in);
        // The size test is handed over as a callback rather than as a result, so DecideUpdate
        // chooses whether it runs at all. See the next test.
        const UpdateDecision d = DecideUpdate(in, [&] { return c.sizeOk; });
        EXPECT_EQ(d.code, c.code) << c.name;
        EXPECT_EQ(d.reason, DecisionReason(c.code)) << c.name;
        EXPECT_EQ(d.ok(), c.code == 6) << c.name;
    }
}

// Each switch case breaks exactly the test that reports code `failing`, so d.code must equal the
// loop index. The counting callback must stay at zero calls for all five failures, and it runs
// exactly once when everything else passes. A null callback cannot confirm the size and gives
// kDecisionSizeMismatch, code 5.
TEST(AgentDecision, SizeTestAsksOnlyWhenEverythingElsePassed) {
    // The size test may query the server: it must not run for an offer that
    // already failed.
    for (int failing = 0; failing < 5; ++failing) {
        DecisionInput in = PassingInput();
        switch (failing) {
            case 0: in.infoDownloaded = false; break;
            case 1: in.versionOriginal = 0; break;
            case 2: in.infoStamp = in.originalStamp; break;
            // Offered 1 against installed 4 fails the higher-version test, code 3.
            case 3: in.versionNew = 1; break;
            // "1" does not list the installed 4, so the offer fails the valid-version test, code
            // 4.
            case 4: in.validVersions = "1"; break;
        }
        int calls = 0;
        const UpdateDecision d = DecideUpdate(in, [&] { ++calls; return true; });
        EXPECT_EQ(d.code, failing);
        EXPECT_EQ(calls, 0) << failing;
    }
    int calls = 0;
    EXPECT_TRUE(DecideUpdate(PassingInput(), [&] { ++calls; return true; }).ok());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(DecideUpdate(PassingInput(), nullptr).code, kDecisionSizeMismatch);
}

// With equal stamps the offer gets code 2 unless the interval is positive and now lies strictly
// past reAskLast + reAskInterval, or the marker is kForcedRunServing. For example, 3974000000 +
// 3600 = 3974003600: at that exact time the result is still 2, and one second later it is 6. In
// the last case, kMax64 - 1 + 1 equals now, so it is not strictly past, giving 2. For kMax64 +
// kMax64, the sum is kept from overflowing into a value below now.
TEST(AgentDecision, UnchangedStampPassesOnlyByReAskTimeOrUserStartedRun) {
    struct Case {
        int64_t interval;
        int64_t last;
        int64_t now;
        int32_t marker;
        int code;
    } cases[] = {
        {0, 0, 3974000000, kForcedRunNone, 2},             // re-ask 0: never again for the same stamp
        {-1, 0, 3974000000, kForcedRunNone, 2},            // negative: never again
        {3600, 3974000000, 3974003600, kForcedRunNone, 2},  // exactly at last + interval: not yet
        {3600, 3974000000, 3974003601, kForcedRunNone, 6},  // after it: offered again
        {0, 0, 0, kForcedRunServing, 6},                    // a user-started run always passes
        {0, 0, 0, kForcedRunRequested, 2},                  // requested but not yet served: not this tick
        {kMax64, kMax64, kMax64, kForcedRunNone, 2},        // the sum does not wrap into the past
        {1, kMax64 - 1, kMax64, kForcedRunNone, 2},
    };
    // Setting infoStamp to originalStamp makes the re-ask rule and the marker the only things that
    // decide between code 2 and code 6.
    for (const Case& c : cases) {
        DecisionInput in = PassingInput();
        in.infoStamp = in.originalStamp;
        in.reAskInterval = c.interval;
        in.reAskLast = c.last;
        in.now = c.now;
        in.forcedRunMarker = c.marker;
        EXPECT_EQ(DecideUpdate(in, [] { return true; }).code, c.code)
            << c.interval << " " << c.last << " " << c.now << " " << c.marker;
    }
}

TEST(AgentDecision, VersionsAre32BitNumbers) {
    // Versions compare as signed 32-bit numbers; a value written outside that
    // range is no version at all (its low half would be some other version).
    struct Case {
        int64_t installed;
        int64_t offered;
        int code;
    } cases[] = {
        {2147483647, -2147483648LL, 3},
        {1, 2147483647, 6},
        {1, 2147483648LL, 3},          // low half negative
        {4, 4294967301LL, 3},          // low half 5: would look newer
        {4, 5000000000LL, 3},          // low half 705032704
        {4294967300LL, 5, 1},          // installed version out of range: low half 4
        {-2147483649LL, 5, 1},
        {4, -1, 3},
    };
    for (const Case& c : cases) {
        DecisionInput in = PassingInput();
        in.versionOriginal = c.installed;
        in.versionNew = c.offered;
        // An empty list accepts any version, so only the range and ordering rules decide each
        // case. 2147483647 against -2147483648 fails because the comparison is signed, and
        // installed values outside 32 bits fail as if the .ORIGINAL file could not be read, code
        // 1.
        in.validVersions = "";
        EXPECT_EQ(DecideUpdate(in, [] { return true; }).code, c.code) << c.installed << " -> " << c.offered;
    }
}

// An item matches only when it is exactly the version's number, with nothing around it. A blank
// before or after, as in " 4" or "4 ", prevents a match, and "34" never matches 3 or 4. Empty
// items between commas are passed over, so "1,,2" still finds 2, but a lone comma holds no version
// and accepts none.
TEST(AgentDecision, ValidVersionsTable) {
    struct Case {
        const char* list;
        int32_t version;
        bool valid;
    } cases[] = {
        {"", 4, true},
        {"3,4", 4, true},
        {"3,4", 3, true},
        {"3,4", 34, false},   // whole numbers only
        {"34", 4, false},
        {"34", 3, false},
        {"3, 4", 4, false},   // a number after a blank is not matched
        {"3, 4", 3, true},
        {" 4", 4, false},
        {"4 ", 4, false},
        {"1,,2", 2, true},
        {",", 4, false},
        {"-4", -4, true},
        {"2147483647", 2147483647, true},
        {"abc", 4, false},
    };
    for (const Case& c : cases) EXPECT_EQ(ValidForVersion(c.list, c.version), c.valid) << c.list << " / " << c.version;
}

// The log line has the form "GetOkToPerformAU = <code> - <reason>", with the reason taken
// unchanged from the decision.
TEST(AgentDecision, LogText) {
    UpdateDecision d;
    d.code = 4;
    d.reason = DecisionReason(4);
    EXPECT_EQ(DecisionLogText(d), "GetOkToPerformAU = 4 - \"Valid for version\" mismatch");
}

// SizeMatches passes when the two sizes differ by less than 100 in either direction: 1000099 and
// 999901 pass, while 1000100 and 999900 fail. kSizeUnknown and any negative announced size never
// match. Pairs whose difference would not fit in 64 bits, such as kMax64 against kMin64, still
// fail instead of wrapping. Sizes beyond 32 bits are compared in full: 5000000000 against
// 5000000050 passes even though 705032704 is its low half.
TEST(AgentSizeTest, ToleranceAndUnknownSizes) {
    struct Case {
        int64_t actual;
        int64_t expected;
        bool pass;
    } cases[] = {
        {1000000, 1000000, true},
        {1000099, 1000000, true},
        {1000100, 1000000, false},
        {999901, 1000000, true},
        {999900, 1000000, false},
        {0, 0, true},
        {99, 0, true},
        {100, 0, false},
        // The size could not be had: never a match, not even for small or
        // negative announced sizes.
        {kSizeUnknown, 0, false},
        {kSizeUnknown, 50, false},
        {kSizeUnknown, -1, false},
        {kSizeUnknown, -50, false},
        // Sizes far apart never wrap into a match.
        {0, kMin64, false},
        {kMax64, kMin64, false},
        {0, kMax64, false},
        {kMax64, kMax64, true},
        {2147483647, -2147483647 - 1, false},
        {5000000000, 5000000050, true},  // beyond 32 bits: compared whole
        {5000000000, 705032704, false},  // not by the low half
        {10, -50, false},  // a negative announced size is no size
        {0, -1, false},
    };
    for (const Case& c : cases) EXPECT_EQ(SizeMatches(c.actual, c.expected), c.pass) << c.actual << " / " << c.expected;
}

// The first argument chooses the inform file (true) or the update file (false), and both expected
// and name come from that choice. Only the last path part of the name is kept, so
// "sub\\Setup2.exe" gives "Setup2.exe". localPath always joins the base with a backslash and
// httpUrl with a slash, even when the base is a web address.
TEST(AgentSizeTest, PlanTakesTheOfferedFileAndItsBase) {
    SizeTestPlan p = PlanSizeTest(false, 1234, "sub\\Setup2.exe", 77, "News.txt", "http://127.0.0.1:8000/app", false,
                                  "C:\\test");
    EXPECT_EQ(p.expected, 1234);
    EXPECT_EQ(p.name, "Setup2.exe");
    EXPECT_EQ(p.localPath, "http://127.0.0.1:8000/app\\Setup2.exe");
    EXPECT_EQ(p.httpUrl, "http://127.0.0.1:8000/app/Setup2.exe");

    // The forward slashes in "a/b/News.txt" also cut the name down to its last part.
    p = PlanSizeTest(true, 1234, "Setup2.exe", 77, "a/b/News.txt", "\\\\srv\\share", false, "C:\\test");
    EXPECT_EQ(p.expected, 77);
    EXPECT_EQ(p.name, "News.txt");
    EXPECT_EQ(p.localPath, "\\\\srv\\share\\News.txt");

    // With the seventh argument true, the folder in the last argument replaces the base in both
    // paths, still joined once with a backslash and once with a slash.
    p = PlanSizeTest(false, 1234, "Setup2.exe", 77, "News.txt", "http://example/app", true, "C:\\test");
    EXPECT_EQ(p.localPath, "C:\\test\\Setup2.exe");
    EXPECT_EQ(p.httpUrl, "C:\\test/Setup2.exe");
}

// SizeFailureLines gives three lines, each indented two spaces: the announced size, the size found
// (-1 here) and the address that was asked.
TEST(AgentSizeTest, FailureLines) {
    const std::vector<std::string> lines = SizeFailureLines(1000000, -1, "http://h/app/Setup2.exe");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "  InfoSize=1000000");
    EXPECT_EQ(lines[1], "  HttpSize=-1");
    EXPECT_EQ(lines[2], "  URL=http://h/app/Setup2.exe");
}

// IniTextValue finds section and key names whatever their case and trims blanks around key and
// value, so "  versionnew = 7 " gives "7". It removes the surrounding quotes and returns the first
// match, which is why VersionNew=8 is never seen. Only the first section of a given name is
// searched, so Stamp in the second [NewSetup] counts as absent.
TEST(AgentInfoText, IniValuesAsTheSystemReadsThem) {
    const std::string text =
        "; comment\r\n[General]\r\nAutoInform=1\r\n[newsetup]\r\n  versionnew = 7 \r\nName=\"A B\"\r\n"
        "Empty=\r\nVersionNew=8\r\n[NewSetup]\r\nStamp=9\r\n";
    struct Case {
        const char* section;
        const char* key;
        const char* value;
        bool found;
    } cases[] = {
        {"NewSetup", "VersionNew", "7", true},  // case-insensitive names, first match
        {"NewSetup", "Name", "A B", true},      // quotes removed
        {"NewSetup", "Empty", "", true},
        {"NewSetup", "Stamp", "", false},       // only the first section of a name
        {"General", "AutoInform", "1", true},
        {"General", "VersionNew", "", false},
        {"Missing", "AutoInform", "", false},
    };
    for (const Case& c : cases) {
        // found is set on every call, so each case starts it at the opposite of the expected value
        // to prove that it was written.
        bool found = !c.found;
        EXPECT_EQ(IniTextValue(text, c.section, c.key, found), c.value) << c.section << "/" << c.key;
        EXPECT_EQ(found, c.found) << c.section << "/" << c.key;
    }
    bool found = true;
    EXPECT_EQ(IniTextValue("[A]\nk=v", "A", "k", found), "v");  // no line break at the end
    EXPECT_EQ(IniTextValue("[A\nk=v", "A", "k", found), "v");   // unclosed section name
}

// InfoTextProblems returns one line per problem it finds and an empty list for a sound file. The
// sound text has every key an update offer needs.
TEST(AgentInfoText, ProblemsOfBadFiles) {
    const std::string sound =
        "[NewSetup]\r\nDownloadURL_UPDATE=http://h/app\r\nNameOfUpdateFile=Setup2.exe\r\n"
        "SizeOfUpdateFile=1000\r\nVersionNew=5\r\nStamp=2\r\nValidVersions=3,4\r\n";
    EXPECT_TRUE(InfoTextProblems(sound).empty());
    // A byte-order mark followed by each character and a zero byte is read as text. The [NewSetup]
    // section and VersionNew=1 are found, so only the missing keys are reported.
    std::string utf16 = "\xFF\xFE";
    for (char ch : std::string("[NewSetup]\r\nVersionNew=1\r\n")) utf16 += std::string(1, ch) + '\0';
    struct Case {
        const char* name;
        std::string content;
        // The binary case passes its length, 18, explicitly: a std::string built from a char
        // pointer would stop at the first zero byte. The truncated case ends in an unfinished
        // "Sta" line, and a missing size is reported with an empty value after
        // "SizeOfUpdateFile=". With AutoInform=1 in [General], the inform file's size is checked
        // and the missing update-file keys are not reported.
        std::vector<std::string> lines;
    } cases[] = {
        {"empty", "", {".INFO: the file is empty"}},
        {"blanks", " \r\n ", {".INFO: the file is empty"}},
        {"binary", std::string("MZ\x90\0\x03\0\0\0[NewSetup]", 18), {".INFO: the file holds binary data, not settings"}},
        {"html page", "<!DOCTYPE html>\n<html><body>Moved</body></html>", {".INFO: the file is an HTML page, not settings"}},
        {"html error page", "<html><head><title>404 Not Found</title></head></html>",
         {".INFO: the file is an HTML page, not settings"}},
        {"no section", "VersionNew=5\r\n", {".INFO: the file has no [NewSetup] settings"}},
        {"truncated after the version",
         "[NewSetup]\r\nVersionNew=5\r\nSta",
         {".INFO: DownloadURL_UPDATE is missing", ".INFO: NameOfUpdateFile is missing",
          ".INFO: SizeOfUpdateFile= is not a byte count"}},
        {"versions and sizes out of range",
         "[NewSetup]\r\nDownloadURL_UPDATE=x\r\nNameOfUpdateFile=y\r\nVersionNew=5000000000\r\n"
         "SizeOfUpdateFile=-5\r\n",
         {".INFO: VersionNew=5000000000 is outside the 32-bit range", ".INFO: SizeOfUpdateFile=-5 is not a byte count"}},
        {"size beyond 64 bits",
         "[NewSetup]\r\nDownloadURL_UPDATE=x\r\nNameOfUpdateFile=y\r\nVersionNew=5\r\n"
         "SizeOfUpdateFile=99999999999999999999\r\n",
         {".INFO: SizeOfUpdateFile=99999999999999999999 is not a byte count"}},
        {"version not a number",
         "[NewSetup]\r\nDownloadURL_UPDATE=x\r\nNameOfUpdateFile=y\r\nVersionNew=v5\r\nSizeOfUpdateFile=1\r\n",
         {".INFO: VersionNew is missing or not a number"}},
        {"inform offer checks the inform file",
         "[General]\r\nAutoInform=1\r\n[NewSetup]\r\nDownloadURL_UPDATE=x\r\nVersionNew=5\r\n"
         "[AutoInform]\r\nNameOfInformFile=News.txt\r\n",
         {".INFO: SizeOfInformFile= is not a byte count"}},
        {"utf-16 file", utf16,
         {".INFO: DownloadURL_UPDATE is missing", ".INFO: NameOfUpdateFile is missing",
          ".INFO: SizeOfUpdateFile= is not a byte count"}},
    };
    for (const Case& c : cases) EXPECT_EQ(InfoTextProblems(c.content), c.lines) << c.name;

    std::string blanks = sound;
    // "ValidVersions=3,4" is 17 characters, and the replacement puts a blank before 4. This is the
    // same layout ValidForVersion refuses to match, so it is reported as a problem of its own.
    blanks.replace(blanks.find("ValidVersions=3,4"), 17, "ValidVersions=3, 4");
    EXPECT_EQ(InfoTextProblems(blanks),
              std::vector<std::string>{
                  ".INFO: ValidVersions=3, 4 holds blanks: a version written after a blank is not matched"});
}

// ShotTimeStatus gives 0 when no check is due, 1 when one is due, and 2 for the once-per-run check
// of interval 0. Interval 0 gives 2 while probing is enabled, and 0 once it is not, unless a test
// run is requested. Interval -1 is due only by request. A positive interval is due once now - last
// reaches it (3600 passes, 3599 does not), and any other negative interval is due every tick
// unless last lies in the future. Test mode shortens positive intervals to 5 seconds but leaves 0
// and -1 as they are. Huge values never wrap into being due.
TEST(AgentProbe, ShotTimeStatusTable) {
    const int64_t now = 3974000000;
    struct Case {
        const char* name;
        bool enabled;
        bool request;
        bool testMode;
        int64_t interval;
        int64_t last;
        int status;
    } cases[] = {
        {"interval 0, first check of the run", true, false, false, 0, now, 2},
        {"interval 0, after the run's check", false, false, false, 0, 0, 0},
        {"interval 0, test run after the run's check", false, true, false, 0, now, 1},
        {"interval -1 never on its own", true, false, false, -1, 0, 0},
        {"interval -1 with a test run", true, true, false, -1, now, 1},
        {"positive interval due", true, false, false, 3600, now - 3600, 1},
        {"positive interval not yet due", true, false, false, 3600, now - 3599, 0},
        {"positive interval, test run", true, true, false, 3600, now, 1},
        {"other negative: every tick due", true, false, false, -5, now, 1},
        {"other negative, last in the future", true, false, false, -5, now + 10, 0},
        {"test mode: 5 seconds", true, false, true, 3600, now - 5, 1},
        {"test mode: not yet 5 seconds", true, false, true, 3600, now - 4, 0},
        {"test mode with interval 0 still once per run", true, false, true, 0, now - 5, 2},
        {"test mode with interval -1 never", true, false, true, -1, 0, 0},
        {"huge last does not wrap", true, false, false, 3600, kMax64, 0},
        {"huge interval does not wrap", true, false, false, kMax64, now, 0},
        {"most negative interval", true, false, false, kMin64, kMin64, 1},
    };
    for (const Case& c : cases) {
        ProbeInput in;
        in.probingEnabled = c.enabled;
        in.testRunRequest = c.request;
        in.testMode = c.testMode;
        in.probeInterval = c.interval;
        in.probeLast = c.last;
        in.now = now;
        EXPECT_EQ(ShotTimeStatus(in), c.status) << c.name;
    }
}

// Four BeginTick calls bring a fresh counter to timerCount 1, the first value at which
// TickMayCheck holds. None of those ticks asks for shutdown.
TEST(AgentTick, FirstPossibleCheckIsTheFourthTick) {
    TickCounters c;
    for (int tick = 1; tick <= 3; ++tick) {
        EXPECT_FALSE(BeginTick(c));
        EXPECT_FALSE(TickMayCheck(c)) << tick;
    }
    EXPECT_FALSE(BeginTick(c));
    EXPECT_TRUE(TickMayCheck(c));
    EXPECT_EQ(c.timerCount, 1);
}

// With a countdown of 3, three calls return false and the fourth returns true, leaving -1. A
// negative countdown is left unchanged and never fires, as -7 shows.
TEST(AgentTick, ShutdownCountdownOfThreeEndsInTheFourthTick) {
    TickCounters c;
    c.shutdownCountdown = 3;
    EXPECT_FALSE(BeginTick(c));
    EXPECT_FALSE(BeginTick(c));
    EXPECT_FALSE(BeginTick(c));
    EXPECT_TRUE(BeginTick(c));
    EXPECT_EQ(c.shutdownCountdown, -1);
    EXPECT_FALSE(BeginTick(c));  // negative: never again
    c.shutdownCountdown = -7;
    EXPECT_FALSE(BeginTick(c));
    EXPECT_EQ(c.shutdownCountdown, -7);
}

// A requested run becomes kForcedRunServing on the next BeginTick. timerCount restarts at 0 before
// being counted, so even from -3 the check may run on that same tick. At the 32-bit maximum the
// counter stays where it is instead of wrapping.
TEST(AgentTick, UserStartedRunIsServedByTheNextTick) {
    TickCounters c;
    c.timerCount = -3;
    c.forcedRunMarker = kForcedRunRequested;
    BeginTick(c);
    EXPECT_EQ(c.forcedRunMarker, kForcedRunServing);
    EXPECT_EQ(c.timerCount, 1);  // restarted at 0, then counted
    EXPECT_TRUE(TickMayCheck(c));
    c.timerCount = std::numeric_limits<int32_t>::max();
    c.forcedRunMarker = kForcedRunNone;
    BeginTick(c);
    EXPECT_EQ(c.timerCount, std::numeric_limits<int32_t>::max());
}

// A first argument of 0 never asks, even in a user-started run, while 2 asks here. With 1, the
// question is asked only while the marker is kForcedRunServing, not while the run is merely
// requested.
TEST(AgentTick, AskBeforeCheck) {
    EXPECT_FALSE(AskBeforeThisCheck(0, kForcedRunServing, true));
    EXPECT_FALSE(AskBeforeThisCheck(1, kForcedRunNone, false));
    EXPECT_TRUE(AskBeforeThisCheck(1, kForcedRunServing, false));
    EXPECT_TRUE(AskBeforeThisCheck(2, kForcedRunNone, true));
    EXPECT_FALSE(AskBeforeThisCheck(1, kForcedRunRequested, false));
}

// Test mode is on only when the switch is exactly "1" and the second text equals the third
// exactly, case included. "0", "01" and an empty second text keep it off.
TEST(AgentTestMode, OnOnlyWithTodaysDate) {
    EXPECT_TRUE(TestModeOn("1", "05-JAN-2026", "05-JAN-2026"));
    EXPECT_FALSE(TestModeOn("1", "04-JAN-2026", "05-JAN-2026"));
    EXPECT_FALSE(TestModeOn("1", "05-jan-2026", "05-JAN-2026"));
    EXPECT_FALSE(TestModeOn("0", "05-JAN-2026", "05-JAN-2026"));
    EXPECT_FALSE(TestModeOn("01", "05-JAN-2026", "05-JAN-2026"));
    EXPECT_FALSE(TestModeOn("1", "", "05-JAN-2026"));
}

// A true first argument forces a read. Otherwise a read is due only after more than 30000 of the
// tick count: 31000 - 1000 is exactly 30000, so it is not yet due. The wrapped cases behave as an
// unsigned difference: 40000 - 0xFFFFF000 is 44096, which is due, and 100 - 0xFFFFFF00 is 356,
// which is not.
TEST(AgentTestMode, ReadEveryThirtySeconds) {
    EXPECT_TRUE(TestModeReadDue(true, 1000, 1000));
    EXPECT_FALSE(TestModeReadDue(false, 31000, 1000));
    EXPECT_TRUE(TestModeReadDue(false, 31001, 1000));
    EXPECT_TRUE(TestModeReadDue(false, 40000, 0xFFFFF000u));  // the tick count wrapped
    EXPECT_FALSE(TestModeReadDue(false, 100, 0xFFFFFF00u));
}

// The middle text is inserted only for a web address or a double-backslash share, not for a drive
// folder, a lone letter or an empty location. Test mode appends its notice after the last text,
// and PROG_NAME is replaced by the last argument.
TEST(AgentTexts, CheckPrompt) {
    struct Case {
        const char* location;
        bool testMode;
        const char* text;
    } cases[] = {
        {"http://127.0.0.1/app", false, "Check PROG for A? [net] Go on."},
        {"\\\\srv\\share", false, "Check PROG for A? [net] Go on."},
        {"C:\\updates", false, "Check PROG for A? Go on."},
        {"C", false, "Check PROG for A? Go on."},
        {"", false, "Check PROG for A? Go on."},
        {"http://127.0.0.1/app", true,
         "Check PROG for A? [net] Go on.<P><P><T><B>PLEASE NOTE</B> - You are now running in <B>Test Mode</B>!"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckPromptText("Check PROG_NAME for A? ", "[net] ", "Go on.", c.location, c.testMode, "PROG"), c.text)
            << c.location;
    // Every occurrence, case-sensitive.
    EXPECT_EQ(CheckPromptText("PROG_NAME/PROG_NAME/prog_name", "", "", "C:", false, "Acme"), "Acme/Acme/prog_name");
}

// When not connected, the notice is an error in mode 0: the offline text, followed by "<P><P>" and
// the system's text when there is one, with the info error ignored. When connected, an info error
// is shown as it stands, also as an error. Otherwise the nothing-new text is shown in mode 1, and
// with details it is followed by "<P><P>(code - reason)" and three blanks. Test mode shows no
// errors at all.
TEST(AgentTexts, NothingDoneNotice) {
    UpdateDecision d;
    d.code = 2;
    d.reason = DecisionReason(2);
    struct Case {
        const char* name;
        bool testMode;
        bool connected;
        const char* connectionError;
        const char* infoError;
        bool details;
        bool error;
        int mode;
        const char* text;
    } cases[] = {
        {"offline", false, false, "No route", "", false, true, 0, "Offline.<P><P>No route"},
        {"offline, no system text", false, false, "", "x", false, true, 0, "Offline."},
        {"download error", false, true, "", "<B>404 File Not Found...</B>", false, true, 0,
         "<B>404 File Not Found...</B>"},
        {"nothing to do", false, true, "", "", false, false, 1, "Nothing new."},
        {"nothing to do, details", false, true, "", "", true, false, 1,
         "Nothing new.<P><P>(2 - Too early for retesting)   "},
        {"test mode shows no connection errors", true, false, "No route", "err", false, false, 1, "Nothing new."},
    };
    for (const Case& c : cases) {
        const NothingDoneNotice n =
            NothingDoneNoticeFor(c.testMode, c.connected, c.connectionError, c.infoError, "Offline.", "Nothing new.",
                                 c.details, d);
        EXPECT_EQ(n.error, c.error) << c.name;
        EXPECT_EQ(n.mode, c.mode) << c.name;
        EXPECT_EQ(n.text, c.text) << c.name;
    }
}

// Only the exact text shown switches details on. Null, empty, a longer number or a leading blank
// all keep them off.
TEST(AgentTexts, DeveloperDetailsSwitch) {
    EXPECT_TRUE(DeveloperDetailsOn("846"));
    EXPECT_FALSE(DeveloperDetailsOn(nullptr));
    EXPECT_FALSE(DeveloperDetailsOn(""));
    EXPECT_FALSE(DeveloperDetailsOn("8460"));
    EXPECT_FALSE(DeveloperDetailsOn(" 846"));
}

// Keeps the text after the last backslash or slash, so a name ending in a separator gives an empty
// string.
TEST(AgentTexts, FileNamePart) {
    EXPECT_EQ(FileNamePart("Setup.exe"), "Setup.exe");
    EXPECT_EQ(FileNamePart("a\\b\\Setup.exe"), "Setup.exe");
    EXPECT_EQ(FileNamePart("../x/Setup.exe"), "Setup.exe");
    EXPECT_EQ(FileNamePart("dir\\"), "");
}

}  // namespace
}  // namespace kx
