// The agent copy's update cycle.
#include "stub/stub_au.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "agent/decision.h"
#include "agent/perform_core.h"
#include "diag/kdebug.h"
#include "net/inethttp.h"
#include "stub/stub_agentmsg.h"
#include "stub/stub_glob.h"
#include "stub/stub_inform.h"
#include "stub/stub_perform.h"
#include "stub/stub_state.h"
#include "stub/stub_win.h"
#include "sys/dirvars.h"
#include "sys/files.h"
#include "ui/kmsgbox.h"
#include "util/utils.h"
#include "util/winutils.h"

namespace kx {

namespace {

// Runs the agent copy's update cycle from a timer tick. AgentTimerTick either does a one-off
// ".INFO" download requested by message or advances the counters through BeginTick. When a check
// is due it asks ProbeStatus, may prompt the user, then calls PerformShot. PerformShot downloads
// the ".INFO" file, records the check time, and lets GetOkToPerformAU choose whether the inform
// step or the update setup runs. File-local flags carry wm_AgentMsg requests to the next tick, and
// g_busy stops a tick that arrives while another is still running.
bool g_busy = false;
// Set to kForcedRunRequested by a forced RequestTestRun, rewritten by BeginTick, and reset to
// kForcedRunNone at the end of any tick that left it kForcedRunServing.
int32_t g_forcedRun = kForcedRunNone;
bool g_testRunRequest = false;
// Cleared for the rest of the process once a probe status of 2 is seen.
bool g_probingEnabled = true;
bool g_justDownloadInfo = false;
bool g_testMode = false;
std::string g_testBase;
// Test-mode settings are cached; these record whether they were read and the GetTickCount value of
// the last read.
bool g_testModeRead = false;
uint32_t g_testModeReadTicks = 0;
// The moment of the last check when it could not be written to the
// ".original" file (0 when it was written): the interval still holds then.
int64_t g_unsavedProbeLast = 0;

// Most bytes of a fetched ".INFO" file looked at to say what is wrong with it.
constexpr int64_t kInfoDiagnosisBytes = 65536;

// Prefixes each trace line with the process id, so lines from different agent processes can be
// told apart.
DebugStream& Trace() { return DebugOut() << static_cast<uint32_t>(GetCurrentProcessId()); }

void LogInfoFileProblems() {
    // Only the first 64 KiB are examined, and each problem found becomes one log line.
    for (const std::string& line : InfoTextProblems(ReadFilePart(InfoFilePath(), kInfoDiagnosisBytes)))
        LogLine(line);
}

// The size test of the offered file: a local file's size, or the size the
// server announces.
bool SizeTestPasses() {
    const SizeTestPlan plan =
        PlanSizeTest(GetAutoInform() == 1, GetSizeOfUpdateFile(), GetNameOfUpdateFile(), GetSizeOfInformFile(),
                     GetNameOfInformFile(), GetDownloadURL_UPDATE(), g_testMode, g_testBase);
    // Stays kSizeUnknown when the local file is missing and the server cannot be asked (test mode
    // or offline); SizeMatches decides what that means.
    int64_t actual = kSizeUnknown;
    std::string location = plan.localPath;
    if (FileExists(plan.localPath)) {
        actual = FileSizeOf(plan.localPath);
    } else if (!g_testMode && IsInternetConnected()) {
        // location follows the source actually measured, so the failure lines name it.
        location = plan.httpUrl;
        actual = HTTP_GetFileSize(plan.httpUrl);
    }
    if (SizeMatches(actual, plan.expected)) return true;
    for (const std::string& line : SizeFailureLines(plan.expected, actual, location)) LogLine(line);
    return false;
}

// A user-started run that did nothing tells the user why.
void TellWhyNothingWasDone(const std::string& infoError, int code, const std::string& reason) {
    std::string connectionError;
    const bool connected = IsInternetConnected(connectionError);
    Trace() << " TestMode=" << BoolText(g_testMode) << " InternetConnected=" << BoolText(connected) << dendl;
    UpdateDecision decision;
    decision.code = code;
    decision.reason = reason;
    // Like every other text of the agent, these may name the program.
    const std::string program = GetOrigProgramName();
    const std::string offline = WithProgramName(GetAUMsg("s2"), program);
    const std::string nothingNew = WithProgramName(GetAUMsg("s21"), program);
    const NothingDoneNotice notice = NothingDoneNoticeFor(g_testMode, connected, connectionError, infoError, offline,
                                                          nothingNew, DeveloperDetailsOn(std::getenv("DVX")), decision);
    // NothingDoneNoticeFor picks both the text and whether an error box or an attention box is
    // shown.
    if (notice.error)
        MsgError(notice.mode, notice.text, GetError(), GetCharSet(), GetBtnText());
    else
        MsgAttention(notice.mode, notice.text, GetAttention(), 0, GetCharSet(), GetBtnText());
}

}  // namespace

bool CheckTestMode(bool force) {
    const uint32_t now = GetTickCount();
    // Read at the first call, when forced, and 30 seconds after the last
    // read: the time of a call that did not read is not remembered, or a
    // tick every second would put the next read off for ever.
    if (!g_testModeRead || TestModeReadDue(force, now, g_testModeReadTicks)) {
        g_testMode = TestModeOn(GetTestMode(), GetTestModeDate(), DateStamp(-1));
        g_testBase = GetTestModeURL();
        g_testModeRead = true;
        g_testModeReadTicks = now;
    }
    return g_testMode;
}

bool TestModeActive() { return g_testMode; }
std::string TestBaseLocation() { return g_testBase; }
int32_t ForcedRunMarker() { return g_forcedRun; }

void RequestTestRun(bool forced) {
    g_testRunRequest = true;
    // A count already above 1 is left alone.
    if (AutoUpdateTimerCount() < 1) SetAutoUpdateTimerCount(1);
    if (forced) g_forcedRun = kForcedRunRequested;
}

void RequestJustDownloadInfo() { g_justDownloadInfo = true; }

// AgentTimerTick runs a check for a status of 1 or more; a status of 2 also turns probing off.
int ProbeStatus() {
    ProbeInput in;
    in.probingEnabled = g_probingEnabled;
    in.testRunRequest = g_testRunRequest;
    in.testMode = g_testMode;
    in.probeInterval = GetProbeSecondsInterval();
    // Taking the later of the saved and unsaved times means a check whose time could not be
    // written still counts toward the interval.
    in.probeLast = std::max(GetProbeSecondsLast(), g_unsavedProbeLast);
    in.now = NowInSeconds();
    // Consumed here, so a test-run request affects only one status calculation.
    g_testRunRequest = false;
    return ShotTimeStatus(in);
}

void CheckPrompt(int& status) {
    const bool testMode = CheckTestMode(true);
    const std::string location = testMode ? g_testBase : OwnPackage().UpdateBaseUrl();
    const std::string text = CheckPromptText(GetAUMsg("s22"), GetAUMsg("s23"), GetAUMsg("s24"), location,
                                             CheckTestMode(true), GetOrigProgramName());
    // Declining sets status to 0, so the caller skips PerformShot.
    if (!MsgConfirmYesNo(1, text, GetConfirm(), 0, GetCharSet(), GetBtnText())) status = 0;
}

bool GetOkToPerformAU(bool downloaded, int& code, std::string& reason) {
    DecisionInput in;
    in.infoDownloaded = downloaded;
    in.versionOriginal = GetVersionOriginal();
    in.originalStamp = static_cast<int32_t>(GetOrigStamp());
    in.infoStamp = static_cast<int32_t>(GetInfoStamp());
    in.reAskInterval = GetReAskSecondsInterval();
    in.reAskLast = GetReAskSecondsLast();
    in.now = NowInSeconds();
    in.forcedRunMarker = g_forcedRun;
    in.versionNew = GetVersionNew();
    in.validVersions = GetValidVersions();
    // SizeTestPasses is passed in rather than called, so DecideUpdate chooses whether and when the
    // size is measured, possibly over HTTP.
    const UpdateDecision d = DecideUpdate(in, SizeTestPasses);
    code = d.code;
    reason = d.reason;
    Trace() << " GetOkToPerformAU=" << code << dendl;
    LogLine(DecisionLogText(d));
    return d.ok();
}

// Records no check time and decides nothing; it only downloads, sends the notifications and logs a
// failure.
bool JustDownloadInfoFile() {
    AgentNotify(kNotifyInfoDownload, kNotifyBefore);
    std::string error;
    const bool ok = DownloadFileAU(OwnPackage().UpdateBaseUrl(), InfoFilePath(), DownloadKind::Info, error);
    AgentNotify(kNotifyInfoDownload, kNotifyAfter);
    if (!ok) LogLine("JustDownloadInfoFile() --- the .INFO file did not arrive" + (error.empty() ? "" : ": " + error));
    return ok;
}

void PerformShot() {
    Trace() << " Fire  " << DateTimeStamp(" ", -1) << dendl;
    // Forces a fresh read, so this check uses the current test-mode settings.
    CheckTestMode(true);
    SetAgentState(kAgentChecking);
    AgentNotify(kNotifyInfoDownload, kNotifyBefore);
    std::string infoError;
    const bool downloaded =
        DownloadFileAU(OwnPackage().UpdateBaseUrl(), InfoFilePath(), DownloadKind::Info, infoError);
    AgentNotify(kNotifyInfoDownload, kNotifyAfter);
    if (!infoError.empty()) LogLine("ERROR: " + infoError);

    const int64_t now = NowInSeconds();
    // The time is recorded even when the download failed, so a failing server is retried only
    // after a full interval.
    if (SetProbeSecondsLast(now)) {
        g_unsavedProbeLast = 0;
    } else {
        g_unsavedProbeLast = now;
        LogLine("ProbeSecondsLast could not be written to " + OriginalFilePath() +
                ": the next check waits a full interval all the same");
    }
    // The scan reads the file just fetched, so it runs only after a successful download.
    if (downloaded) LogInfoFileProblems();

    int code = 0;
    std::string reason;
    const bool acted = GetOkToPerformAU(downloaded, code, reason);
    if (acted) {
        Trace() << " ==== PerformShot-1 ====" << dendl;
        // Both are stored before the inform or update step runs; DecideUpdate reads them as
        // reAskLast and originalStamp on later checks.
        SetReAskSecondsLast(NowInSeconds());
        SetOrigStamp(GetInfoStamp());
        if (GetAutoInform() == 1) {
            PerformAutoInform();
        } else if (PerformAutoUpdate()) {
            ReStartAutoUpdateExe();
        }
        Trace() << " ==== PerformShot-2 ====" << dendl;
    }
    // Only while the marker is kForcedRunServing does the window hide and a run that did nothing
    // explain itself; other checks show no message box here.
    if (g_forcedRun == kForcedRunServing) {
        YieldFor(1000);
        if (MainWindow()) ShowWindow(MainWindow(), SW_HIDE);
        if (!acted) TellWhyNothingWasDone(infoError, code, reason);
    }
}

void AgentTimerTick() {
    // Re-entrancy guard: a tick that arrives while another is still running returns at once.
    if (g_busy) return;
    g_busy = true;
    if (g_justDownloadInfo) {
        DebugOut() << "-------------- JustDownloadInfoFile ---------------" << dendl;
        // Cleared before the download, so a request made while it runs is not lost.
        g_justDownloadInfo = false;
        JustDownloadInfoFile();
    } else {
        SetMsgBoxFont(GetFontName(), GetFontSize(), GetCharSet());
        SetAgentState(kAgentIdle);
        TickCounters c;
        c.forcedRunMarker = g_forcedRun;
        c.timerCount = AutoUpdateTimerCount();
        c.shutdownCountdown = ShutdownCountdown();
        // BeginTick works on the copy c, which is written back whatever it returns; true means the
        // shutdown countdown reached 0.
        const bool quit = BeginTick(c);
        g_forcedRun = c.forcedRunMarker;
        SetAutoUpdateTimerCount(c.timerCount);
        SetShutdownCountdown(c.shutdownCountdown);
        if (quit) {
            LogLine("Shutdown countdown reached 0: the agent ends");
            // PostQuitMessage ends the loop only later, so the rest of this tick still runs,
            // without a check.
            PostQuitMessage(0);
        }
        Trace() << " AutoUpdateTimerCount=" << c.timerCount << dendl;
        // An agent told to end starts no check (no prompt, download or update) on its way out.
        if (!quit && TickMayCheck(c)) {
            // false lets the 30-second rule decide whether test mode is read again.
            CheckTestMode(false);
            int status = ProbeStatus();
            Trace() << " ShotTimeStatus=" << status << dendl;
            if (status == 2) g_probingEnabled = false;
            if (AskBeforeThisCheck(status, g_forcedRun, GetAskBeforeCheck())) CheckPrompt(status);
            if (status >= 1) PerformShot();
        }
        // A serving marker lasts one tick and is cleared whether or not a check ran.
        if (g_forcedRun == kForcedRunServing) g_forcedRun = kForcedRunNone;
    }
    // Resets the state PerformShot set to checking, on both branches.
    SetAgentState(kAgentIdle);
    g_busy = false;
}

}  // namespace kx
