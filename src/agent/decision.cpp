// The agent's update decision, probe timing and the texts around a check.
#include "agent/decision.h"

#include <limits>

// utils.h before the header: see below.
#include "util/utils.h"
#include "net/inethttp.h"
#include "util/ksub.h"

// net/inethttp.h brings the system headers in the Win32 build, whose
// ReplaceText macro would rename the text helper.
#undef ReplaceText

namespace kx {

namespace {

// a + b held at the 64-bit limits: settings files may hold any number, and a
// stamp near the limit must not wrap into the past.
int64_t SaturatingAdd(int64_t a, int64_t b) {
    // Each limit is tested before adding, because signed overflow is undefined; for example a =
    // max − 5 and b = 10 yields max instead of wrapping to a negative moment.
    if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
    if (b < 0 && a < std::numeric_limits<int64_t>::min() - b) return std::numeric_limits<int64_t>::min();
    return a + b;
}

// Lets callers reject 64-bit setting values that would change meaning when narrowed to int32_t.
bool FitsInt32(int64_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

}  // namespace

// Codes outside the decision range give an empty text; a valid code selects item number `code` of
// kDecisionReasons.
std::string DecisionReason(int code) {
    if (code < kDecisionDownloadFailed || code > kDecisionOk) return "";
    return SUB::Item(kDecisionReasons, code);
}

// A re-ask is due only with a positive interval and strictly after last + interval: with interval
// 3600 and last 1000, now 4601 is due and 4600 is not. Saturation makes a last near the limit
// never due rather than due at once.
bool ReAskTimeHasCome(int64_t interval, int64_t last, int64_t now) {
    return interval > 0 && now > SaturatingAdd(last, interval);
}

// Both the list and the version are wrapped in commas so that 12 matches ",10,12," but not "112"
// or "120". An empty list accepts every version. A blank beside a comma stops the match.
bool ValidForVersion(const std::string& validVersions, int32_t versionOriginal) {
    if (validVersions.empty()) return true;
    const std::string list = "," + validVersions + ",";
    return list.find("," + IntToStr(versionOriginal) + ",") != std::string::npos;
}

// The tests are nested, so the code ends as the outcome of the first test that fails. sizeTest
// runs only after every earlier test passed; a null sizeTest leaves the size mismatch code.
UpdateDecision DecideUpdate(const DecisionInput& in, const std::function<bool()>& sizeTest) {
    UpdateDecision d;
    d.code = kDecisionDownloadFailed;
    if (in.infoDownloaded) {
        d.code = kDecisionNoOriginal;
        if (in.versionOriginal > 0 && FitsInt32(in.versionOriginal)) {
            const int32_t installed = static_cast<int32_t>(in.versionOriginal);
            d.code = kDecisionTooEarly;
            // The check goes on when the server's stamp differs from the stored one, when the
            // re-ask time has come, or while a forced run is being served.
            if (in.infoStamp != in.originalStamp || ReAskTimeHasCome(in.reAskInterval, in.reAskLast, in.now) ||
                in.forcedRunMarker == kForcedRunServing) {
                d.code = kDecisionNotNewer;
                // A new version outside the 32-bit range counts as not newer instead of being
                // narrowed.
                if (FitsInt32(in.versionNew) && static_cast<int32_t>(in.versionNew) > installed) {
                    d.code = kDecisionNotValidFor;
                    if (ValidForVersion(in.validVersions, installed)) {
                        d.code = kDecisionSizeMismatch;
                        if (sizeTest && sizeTest()) d.code = kDecisionOk;
                    }
                }
            }
        }
    }
    // The reason is always derived from the final code, so the two never disagree.
    d.reason = DecisionReason(d.code);
    return d;
}

std::string DecisionLogText(const UpdateDecision& d) {
    return "GetOkToPerformAU = " + IntToStr(d.code) + " - " + d.reason;
}

// Both separators count: "a/b\\c.exe" gives "c.exe", and a name without one is returned whole.
std::string FileNamePart(const std::string& name) {
    const size_t slash = name.find_last_of("\\/");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

SizeTestPlan PlanSizeTest(bool autoInform, int64_t updateSize, const std::string& updateName, int64_t informSize,
                          const std::string& informName, const std::string& downloadUrl, bool testMode,
                          const std::string& testBase) {
    SizeTestPlan p;
    p.expected = autoInform ? informSize : updateSize;
    p.name = FileNamePart(autoInform ? informName : updateName);
    const std::string base = testMode ? testBase : downloadUrl;
    p.localPath = base + "\\" + p.name;
    p.httpUrl = base + "/" + p.name;
    return p;
}

// A negative size on either side never matches. Otherwise a difference up to and including
// kSizeTolerance matches.
bool SizeMatches(int64_t actual, int64_t expected) {
    if (actual < 0 || expected < 0) return false;
    // Both are not negative: neither difference can leave the 64-bit range.
    return expected >= actual ? expected - actual <= kSizeTolerance : actual - expected <= kSizeTolerance;
}

std::vector<std::string> SizeFailureLines(int64_t expected, int64_t actual, const std::string& location) {
    return {"  InfoSize=" + IntToStr(expected), "  HttpSize=" + IntToStr(actual), "  URL=" + location};
}

// The text is read line by line. Blank lines and lines starting with ';' are skipped. Section and
// key names are compared with SameText, and the first matching key wins. found is set only when a
// key line is matched, even if its value is empty.
std::string IniTextValue(const std::string& text, const std::string& section, const std::string& key,
                         bool& found) {
    found = false;
    bool inSection = false;
    bool sectionSeen = false;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = Trim(text.substr(pos, end - pos));
        // Skipping one break character leaves an empty line inside each CRLF, which the empty-line
        // test then skips.
        pos = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            const std::string name = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
            // Only the first section of a name is read.
            if (inSection) return "";
            inSection = !sectionSeen && SameText(name, section);
            sectionSeen = sectionSeen || inSection;
            continue;
        }
        if (!inSection) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos || !SameText(Trim(line.substr(0, eq)), key)) continue;
        std::string value = Trim(line.substr(eq + 1));
        // Only a matching pair of quotes is stripped: 'abc' gives abc, while a lone opening quote
        // is kept.
        if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
            value = value.substr(1, value.size() - 2);
        found = true;
        return value;
    }
    return "";
}

namespace {

// Bytes that never occur in a settings text: control characters other than
// tab, line breaks and the end-of-file mark some editors leave.
bool HoldsBinary(const std::string& content) {
    // Byte 0x1A is allowed, as the end-of-file mark.
    for (unsigned char c : content)
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n' && c != 0x1A) return true;
    return false;
}

bool LooksLikeHtml(const std::string& content) {
    if (LooksLikeHtmlErrorPageText(content)) return true;
    // Only the first kHtmlPageProbeLength bytes, after leading blanks, are probed, and they must
    // begin with '<'.
    const std::string head = TrimLeft(content.substr(0, kHtmlPageProbeLength));
    return !head.empty() && head[0] == '<' && (PosNoCase("<html", head) > 0 || PosNoCase("<!doctype", head) > 0);
}

// A settings file saved as UTF-16 (byte-order mark FF FE) as single-byte
// text: the system reads such files too.
std::string AsSingleByte(const std::string& content) {
    // Each UTF-16 unit keeps its low byte when the high byte is zero and becomes '?' otherwise: FF
    // FE 41 00 gives "A". A trailing odd byte is dropped.
    if (content.size() < 2 || static_cast<unsigned char>(content[0]) != 0xFF ||
        static_cast<unsigned char>(content[1]) != 0xFE)
        return content;
    std::string out;
    for (size_t i = 2; i + 1 < content.size(); i += 2) out += content[i + 1] ? '?' : content[i];
    return out;
}

}  // namespace

// The empty, binary and HTML checks each return one line alone and stop. After that, problems
// accumulate. An empty result means no problem was found.
std::vector<std::string> InfoTextProblems(const std::string& content) {
    const std::string prefix = ".INFO: ";
    const std::string text = AsSingleByte(content);
    if (Trim(text).empty()) return {prefix + "the file is empty"};
    if (HoldsBinary(text)) return {prefix + "the file holds binary data, not settings"};
    if (LooksLikeHtml(text)) return {prefix + "the file is an HTML page, not settings"};
    bool found = false;
    std::vector<std::string> lines;
    // A file without any key of the offer says so once; its keys are then not listed.
    bool sectionFound = false;
    // The section counts as present when any one of these keys is found in it.
    for (const char* probe : {"VersionNew", "Stamp", "DownloadURL_UPDATE", "NameOfUpdateFile", "SizeOfUpdateFile",
                              "ValidVersions", "ProgramName", "ShutDownMethod", "RunningProcess"}) {
        IniTextValue(text, "NewSetup", probe, found);
        sectionFound = sectionFound || found;
    }
    if (!sectionFound) return {prefix + "the file has no [NewSetup] settings"};

    const std::string version = IniTextValue(text, "NewSetup", "VersionNew", found);
    int64_t number = 0;
    if (!found || !TryStrToInt64(version, number))
        lines.push_back(prefix + "VersionNew is missing or not a number");
    else if (!FitsInt32(number))
        lines.push_back(prefix + "VersionNew=" + version + " is outside the 32-bit range");

    const std::string autoInformText = IniTextValue(text, "General", "AutoInform", found);
    // Only the exact number 1 switches the name and size keys to the [AutoInform] section.
    const bool autoInform = TryStrToInt64(autoInformText, number) && number == 1;
    if (IniTextValue(text, "NewSetup", "DownloadURL_UPDATE", found).empty())
        lines.push_back(prefix + "DownloadURL_UPDATE is missing");
    const char* nameKey = autoInform ? "NameOfInformFile" : "NameOfUpdateFile";
    const char* sizeKey = autoInform ? "SizeOfInformFile" : "SizeOfUpdateFile";
    const char* fileSection = autoInform ? "AutoInform" : "NewSetup";
    if (IniTextValue(text, fileSection, nameKey, found).empty())
        lines.push_back(prefix + nameKey + " is missing");
    const std::string size = IniTextValue(text, fileSection, sizeKey, found);
    // The size must be present, numeric and not negative; an empty value is reported too.
    if (!found || !TryStrToInt64(size, number) || number < 0)
        lines.push_back(prefix + sizeKey + "=" + size + " is not a byte count");

    const std::string valid = IniTextValue(text, "NewSetup", "ValidVersions", found);
    if (valid.find_first_of(" \t") != std::string::npos)
        lines.push_back(prefix + "ValidVersions=" + valid + " holds blanks: a version written after a blank is not matched");
    return lines;
}

// The order of steps matters. An interval of 0 marks a due probe as 2, kProbeNever then cancels
// it, and a test-run request finally forces 1 over both. Test mode changes only the waiting time;
// the 0 and never checks still read probeInterval.
int ShotTimeStatus(const ProbeInput& in) {
    int status = 0;
    if (in.probingEnabled || in.testRunRequest) {
        const int64_t interval = in.testMode ? kTestModeProbeSeconds : in.probeInterval;
        if (in.now >= SaturatingAdd(in.probeLast, interval)) status = 1;
        if (in.probeInterval == 0 && status == 1) status = 2;
        if (in.probeInterval == kProbeNever) status = 0;
        if (in.testRunRequest) status = 1;
    }
    return status;
}

bool BeginTick(TickCounters& c) {
    // A requested forced run becomes served, and serving resets timerCount to 0. The increment
    // below then lifts it to 1, so TickMayCheck holds on the same tick.
    if (c.forcedRunMarker == kForcedRunRequested) c.forcedRunMarker = kForcedRunServing;
    if (c.forcedRunMarker == kForcedRunServing) c.timerCount = 0;
    // quit holds only on the tick where the countdown reads 0. A countdown of 2 gives false,
    // false, true, and then false for good at -1, since negative values stop decrementing.
    const bool quit = c.shutdownCountdown == 0;
    if (c.shutdownCountdown >= 0) --c.shutdownCountdown;
    if (c.timerCount < std::numeric_limits<int32_t>::max()) ++c.timerCount;
    return quit;
}

bool TickMayCheck(const TickCounters& c) { return c.timerCount >= 1; }

bool AskBeforeThisCheck(int status, int32_t forcedRunMarker, bool askBeforeCheckSetting) {
    return status >= 1 && (forcedRunMarker == kForcedRunServing || askBeforeCheckSetting);
}

bool TestModeOn(const std::string& testMode, const std::string& testModeDate, const std::string& today) {
    return testMode == "1" && testModeDate == today;
}

bool TestModeReadDue(bool force, uint32_t nowTicks, uint32_t lastReadTicks) {
    // Unsigned subtraction survives tick-counter wraparound: now 5 and last 0xFFFFFFF0 give 21.
    return force || static_cast<uint32_t>(nowTicks - lastReadTicks) > kTestModeReadIntervalMs;
}

std::string CheckPromptText(const std::string& s22, const std::string& s23, const std::string& s24,
                            const std::string& location, bool testMode, const std::string& programName) {
    // A location shorter than two characters, or with ':' as its second character such as "C:\\x",
    // counts as local and leaves out s23.
    const bool local = location.size() < 2 || location[1] == ':';
    std::string text = s22 + (local ? "" : s23) + s24 + (testMode ? kTestModeNotice : "");
    return ReplaceText(text, "PROG_NAME", programName);
}

NothingDoneNotice NothingDoneNoticeFor(bool testMode, bool internetConnected, const std::string& connectionError,
                                       const std::string& infoError, const std::string& s2, const std::string& s21,
                                       bool developerDetails, const UpdateDecision& decision) {
    NothingDoneNotice n;
    // A missing connection is reported before an information-file error. Test mode skips both and
    // gives the non-error text with mode 1.
    if (!testMode && !internetConnected) {
        n.error = true;
        n.mode = 0;
        n.text = s2 + (connectionError.empty() ? "" : "<P><P>" + connectionError);
    } else if (!testMode && !infoError.empty()) {
        n.error = true;
        n.mode = 0;
        n.text = infoError;
    } else {
        n.error = false;
        n.mode = 1;
        n.text = s21;
        if (developerDetails)
            n.text += "<P><P>(" + IntToStr(decision.code) + " - " + decision.reason + ")   ";
    }
    return n;
}

// A null value is off; only the exact text "846" turns details on.
bool DeveloperDetailsOn(const char* dvxValue) { return dvxValue && std::string(dvxValue) == "846"; }

}  // namespace kx
