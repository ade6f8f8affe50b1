// Rules of performing an update and of the inform dialog.
#include "agent/perform_core.h"

#include "util/utils.h"

namespace kx {

namespace {

// An empty lookup yields an empty text, so every text builder below still works when no lookup is
// set.
std::string Msg(const AUTextLookup& msg, const char* key) { return msg ? msg(key) : std::string(); }

// Only marker value 1 (this tick serves the run) counts; a run that is merely requested (2) still
// gets the usual questions.
bool UserStartedRun(const ConfirmSettings& c) { return c.forcedRunMarker == 1; }

std::string FileNameOfPath(const std::string& path) {
    // Both separators are searched, so "C:\a/b.exe" gives "b.exe"; with no separator the whole
    // path comes back, and a trailing separator gives an empty name.
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithoutQuotes(const std::string& path) {
    // The leading and trailing quote are removed one by one, so an unbalanced quote at either end
    // is dropped as well.
    std::string p = Trim(path);
    if (!p.empty() && p.front() == '"') p.erase(0, 1);
    if (!p.empty() && p.back() == '"') p.pop_back();
    return p;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    // The length is checked first, so the compared piece is always exactly as long as the prefix.
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// --- downloads --------------------------------------------------------------

const char* DownloadCaptionKey(DownloadKind kind) {
    switch (kind) {
        case DownloadKind::Info: return "s31";
        case DownloadKind::Update: return "s32";
        case DownloadKind::Inform: return "s33";
    }
    // Reached only for a value outside the three kinds, for example a cast 0, which falls back to
    // the information-file caption.
    return "s31";
}

const char* DownloadCaptionDefault(DownloadKind kind) {
    switch (kind) {
        case DownloadKind::Info: return "Downloading INFO File...";
        case DownloadKind::Update: return "Downloading UPDATE File...";
        case DownloadKind::Inform: return "Downloading INFORM File...";
    }
    return "Downloading INFO File...";
}

std::string DownloadLocalSource(const std::string& base, const std::string& name) { return base + "\\" + name; }

std::string DownloadHttpSource(const std::string& base, const std::string& name) { return base + "/" + name; }

bool IsDriveOrNetworkPath(const std::string& source) {
    return (source.size() >= 2 && source[1] == ':') || source.compare(0, 2, "\\\\") == 0;
}

bool ShowWindowForDownload(DownloadKind kind, bool confirmBeforeDownload, int32_t forcedRunMarker) {
    return kind == DownloadKind::Update && confirmBeforeDownload && forcedRunMarker != 1;
}

std::string DownloadFailureText(const std::string& source, bool confirmBeforeDownload, bool aborted,
                                const std::string& s3, const std::string& s4, const std::string& s5) {
    // This test comes before the abort test, so an aborted download shows nothing when the user
    // was not asked first.
    if (!confirmBeforeDownload || source.size() <= 2) return "";
    if (aborted) return s3;
    return source + "<P><P>" + (IsDriveOrNetworkPath(source) ? s4 : s5);
}

bool TokenAccepted(const std::string& fileToken, const std::string& ownToken) {
    // An empty own token rejects every file, even one whose token is also empty.
    return !ownToken.empty() && fileToken == ownToken;
}

// --- confirmations ------------------------------------------------------------

std::string WithProgramName(const std::string& text, const std::string& programName) {
    return ReplaceText(text, "PROG_NAME", programName);
}

AskKind DownloadAsk(const ConfirmSettings& c) {
    if (!c.beforeDownload || UserStartedRun(c)) return AskKind::None;
    return c.beforeDownloadForce ? AskKind::Notice : AskKind::YesNo;
}

std::string DownloadAskText(const ConfirmSettings& c, const AUTextLookup& msg, const std::string& programName) {
    // Four variants: force with install confirmation s19, force alone s18, install confirmation
    // alone s13, neither s12.
    const char* second = c.beforeDownloadForce ? (c.beforeInstall ? "s19" : "s18") : (c.beforeInstall ? "s13" : "s12");
    return WithProgramName(Msg(msg, "s11") + Msg(msg, second), programName);
}

AskKind InstallAsk(const ConfirmSettings& c) {
    if (!c.beforeInstall || UserStartedRun(c)) return AskKind::None;
    return c.beforeInstallForce ? AskKind::Notice : AskKind::YesNo;
}

std::string InstallAskText(const ConfirmSettings& c, const AUTextLookup& msg, const std::string& programName) {
    return WithProgramName(Msg(msg, c.beforeInstallForce ? "s20" : "s14"), programName);
}

AskKind FinishAsk(const ConfirmSettings& c, bool completed, bool restart) {
    // A user-started run is told of the finish even with informFinish off; an update that did not
    // complete never is.
    if (!completed || !(c.informFinish || UserStartedRun(c))) return AskKind::None;
    return restart ? AskKind::YesNo : AskKind::Notice;
}

std::string FinishAskText(const AUTextLookup& msg, const std::string& programName, bool restart) {
    const std::string finish = WithProgramName(Msg(msg, "s16"), programName);
    return restart ? finish + Msg(msg, "s17") : finish;
}

// --- shutting the program down --------------------------------------------

ShutDownMethod ParseShutDownMethod(const std::string& text) {
    // The comparisons are exact and case-sensitive, so "using wm_close" parses as None, and None
    // still waits for the program's end.
    if (text == "Issue a Message Box") return ShutDownMethod::AskToClose;
    if (text == "Using WM_CLOSE") return ShutDownMethod::WmClose;
    if (text == "Using WM_QUIT") return ShutDownMethod::WmQuit;
    if (text == "Using Terminate Process") return ShutDownMethod::Terminate;
    if (text == "Don't Shut Down") return ShutDownMethod::DontShutDown;
    return ShutDownMethod::None;
}

bool WaitAfterShutDown(ShutDownMethod method) { return method != ShutDownMethod::DontShutDown; }

int ShutState(bool wasRunning, bool runningAfter) {
    if (!wasRunning) return 0;
    return runningAfter ? 1 : 2;
}

// State 1 (the program still runs) and state 0 (it never ran) both rule out a restart.
bool RestartAfterUpdate(bool restartProcess, int shutState) { return restartProcess && shutState == 2; }

std::string PleaseCloseText(const std::string& s15, const std::string& programPath) {
    // Quotes go before the name is taken, so "\"C:\App\p.exe\"" gives "p.exe".
    return WithProgramName(s15, FileNameOfPath(WithoutQuotes(programPath)));
}

// --- programs the agent starts --------------------------------------------

std::string OriginalInfoFileArg(const std::string& infoPath) { return "/OriginalInfoFile=\"" + infoPath + "\""; }

StartCommand AgentRestartCommand(const std::string& folder, const std::string& agentExeName,
                                 const std::string& transientList) {
    StartCommand c;
    c.program = folder;
    // The separator is added only when it is missing; an empty folder leaves just the agent name.
    if (!c.program.empty() && c.program.back() != '\\') c.program += '\\';
    c.program += agentExeName;
    c.commandLine = "\"" + c.program + "\" /_ZZ=99 /WAIT=10 /TRANSIENT=" + transientList;
    return c;
}

StartCommand ProgramRestartCommand(const std::string& programPath) {
    StartCommand c;
    c.program = WithoutQuotes(programPath);
    c.commandLine = "\"" + c.program + "\"";
    return c;
}

std::string RestartDecisionLine(bool restart, bool answer, const std::string& programPath) {
    return BoolText(restart) + " " + BoolText(answer) + " >" + programPath + "<";
}

// --- web addresses --------------------------------------------------------

bool IsWebAddress(const std::string& address) {
    size_t schemeLength = 0;
    if (StartsWithNoCase(address, "http://"))
        schemeLength = 7;
    else if (StartsWithNoCase(address, "https://"))
        schemeLength = 8;
    else
        return false;
    if (address.size() <= schemeLength) return false;
    // The whole address, scheme included, is scanned as unsigned bytes, so bytes from 0x80 upward
    // are allowed.
    for (unsigned char ch : address)
        if (ch < 0x20 || ch == 0x7F || ch == '"') return false;
    return true;
}

// --- inform dialog ----------------------------------------------------------

InformRect InformWindowRect(int screenWidth, int screenHeight, int width, int height) {
    InformRect r;
    // A screen 1024 wide and a dialog 360 wide give 332; a dialog 1100 wide gives -38.
    r.left = (screenWidth - width) / 2;  // C++ division rounds toward zero
    r.top = (screenHeight - height) / 2;
    r.width = width;
    r.height = height;
    return r;
}

InformLayout InformLayoutFor(int clientWidth, int clientHeight, bool hasAddress) {
    InformLayout l;
    // The text box starts 3 pixels in and ends at the right edge; with an address it stops at the
    // separator line.
    l.text = {3, 0, clientWidth - 3, hasAddress ? clientHeight - 43 : clientHeight};
    // For a client 360 wide and 360 high, the button sits at x 100, y 327.
    l.button = {(clientWidth - 160) / 2, clientHeight - 33, 160, 25};
    l.lineY = clientHeight - 43;
    l.bandTop = clientHeight - 42;
    return l;
}

std::string InformTextFace(const std::string& fontName) {
    // An empty name and "Tahoma" are both replaced.
    return fontName.empty() || fontName == "Tahoma" ? "Verdana" : fontName;
}

int InformButtonFontHeight(int pointSize, int pixelsPerInch) {
    // As the system's MulDiv: the product divided with rounding to the nearest.
    const int64_t product = static_cast<int64_t>(pointSize) * pixelsPerInch;
    // 9 points at 96 ppi gives 864 and (864+36)/72 = 12; a product of -100 gives (-136)/72 = -1,
    // so halves round away from zero on both sides.
    const int64_t rounded = product >= 0 ? (product + 36) / 72 : (product - 36) / 72;
    return -static_cast<int>(rounded);
}

}  // namespace kx
