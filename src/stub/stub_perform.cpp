// Performing an update in the agent copy.
#include "stub/stub_perform.h"

#include <windows.h>

#include "agent/decision.h"
#include "diag/kdebug.h"
#include "net/download_abort.h"
#include "net/inethttp.h"
#include "package/packx.h"
#include "stub/stub_agentmsg.h"
#include "stub/stub_perform_settings.h"
#include "stub/stub_setup.h"
#include "stub/stub_state.h"
#include "stub/stub_tempdir.h"
#include "stub/stub_trust.h"
#include "stub/stub_win.h"
#include "sys/dirvars.h"
#include "sys/execpipe.h"
#include "sys/files.h"
#include "sys/process.h"
#include "sys/registry.h"
#include "ui/kmsgbox.h"
#include "ui/kprogbar.h"
#include "util/utils.h"
#include "util/winutils.h"

namespace kx {

namespace {

// Agent states while an update runs.
constexpr int32_t kAgentDownloading = 2;
// Set just before the update setup is launched in PerformAutoUpdate, after the downloading state
// kAgentDownloading.
constexpr int32_t kAgentRunningUpdate = 3;

// Each trace line starts with the current process id, so callers pass texts that begin with a
// blank.
void Trace(const std::string& text) { DebugOut() << GetCurrentProcessId() << text << dendl; }

// These three wrappers take their captions, charset and button texts from the ".original" look, so
// every box of an update run looks alike.
void ShowError(const AgentLook& look, const std::string& text) {
    MsgError(0, text, look.captionError, look.charset, look.buttons);
}
void ShowAttention(const AgentLook& look, int mode, const std::string& text) {
    MsgAttention(mode, text, look.captionAttention, 0, look.charset, look.buttons);
}
bool AskYesNo(const AgentLook& look, int mode, const std::string& text) {
    return MsgConfirmYesNo(mode, text, look.captionConfirm, 0, look.charset, look.buttons);
}

// Runs the notice or question of one step; true to go on.
bool Involve(const AgentLook& look, AskKind ask, int noticeMode, int questionMode, const std::string& text) {
    // None goes on silently, a Notice is shown and always goes on, and only a YesNo answer can
    // stop the step. Notices use noticeMode and questions use questionMode.
    switch (ask) {
        case AskKind::None: return true;
        case AskKind::Notice: ShowAttention(look, noticeMode, text); return true;
        case AskKind::YesNo: return AskYesNo(look, questionMode, text);
    }
    // Reached only for a value outside the named kinds, which is treated as going on.
    return true;
}

// The progress display of a copy from a folder location: ten steps of the
// stub's bars, one for each tenth of the file.
int g_copyTenths = 0;
// Called by CopyFileInPieces with the total size and the bytes copied so far, and setting `abort`
// stops the copy. The first call, with nothing copied, resets the count and starts the ten steps.
// Each later call steps the bar once for every tenth passed since the last call. For example, with
// total 1000 and 350 copied, tenths is 3, so three steps are made when none were made before.
void CopyProgress(int64_t total, int64_t copied, bool& abort) {
    if (copied == 0) {
        g_copyTenths = 0;
        StubProgressProc(0, 0, 10, 0, 1, "");
    }
    // A zero total counts as complete, so all ten steps are made at once without dividing by zero.
    const int tenths = total > 0 ? static_cast<int>(copied * 10 / total) : 10;
    while (g_copyTenths < tenths) {
        StubProgressProc(1, 0, 0, 0, 0, "");
        ++g_copyTenths;
    }
    // An abort requested through the download abort flag also ends a folder copy.
    if (DownloadAborted()) abort = true;
    YieldX(0);
}

// The token a fetched update setup or inform file carries.
std::string FileToken(DownloadKind kind, const std::string& path) {
    // An update setup's token comes from its package information. An inform file's token is the
    // token part of its text, and the body is not used here.
    if (kind == DownloadKind::Update) return TGFileInfo(path).PackageToken(true);
    std::string token, body;
    SplitInformText(ReadFilePart(path), token, body);
    return token;
}

bool Accepted(DownloadKind kind, const std::string& path) {
    // A missing path or file is never accepted. Otherwise the fetched file's token must be
    // accepted against the running package's own token.
    if (path.empty() || !FileExists(path)) return false;
    return TokenAccepted(FileToken(kind, path), OwnPackage().PackageToken(true));
}

}  // namespace

bool StartAgentProgram(const StartCommand& command, int showState) {
    // When the start fails, the program and the system's last error text are logged.
    if (StartProgramWithLine(command.program, command.commandLine, showState)) return true;
    LogLine("Not started: " + command.program + " --- " + LastErrorText());
    return false;
}

bool OpenWebAddress(const std::string& address) {
    // Any text that is not an http or https address is refused before the shell sees it.
    if (!IsWebAddress(address)) {
        LogLine("Refused to open (not an http:// or https:// address): " + address);
        Trace(" Refused to open: " + address);
        return false;
    }
    LogLine("Open: " + address);
    return ShellOpen(address, "", SW_SHOWNORMAL);
}

bool DownloadFileAU(const std::string& baseIn, const std::string& file, DownloadKind kind, std::string& error) {
    bool success = false;
    std::string content;
    error.clear();
    std::string localPath;
    const std::string name = FileNamePart(file);
    // In test mode the test base location replaces the given base for both the folder source and
    // the HTTP source. No HTTP download is tried in that mode.
    const bool testMode = AgentTestMode();
    const std::string base = testMode ? AgentTestBase() : baseIn;
    const UpdateOffer offer = ReadUpdateOffer();
    const AgentLook look = ReadAgentLook();
    // The before-download confirmation decides whether the window is shown and how a failure is
    // worded below.
    const bool confirm = offer.confirm.beforeDownload;

    // The folder form of the source is tried first. It is replaced by the HTTP form only when no
    // file stands at that location.
    std::string source = DownloadLocalSource(base, name);
    Trace(" DownloadFileAU: " + source);
    LogLine("TestMode=" + BoolText(testMode));
    LogLine("Download START: " + source);

    HWND window = MainWindow();
    // Whether the window shows depends on the kind, the confirmation and the forced-run marker.
    // The window is hidden again after the fetch.
    const bool showWindow = ShowWindowForDownload(kind, confirm, offer.confirm.forcedRunMarker);
    if (showWindow && window) ShowWindow(window, SW_SHOW);
    SetStatusText(StatusLine(), AgentText(DownloadCaptionKey(kind)), look.fontName, look.charset, look.fontSize);

    bool fetched = false;
    // An empty name fetches nothing. For an update or inform file this ends as "Not fetched".
    if (!name.empty() && FileExists(source)) {
        fetched = true;
        if (kind == DownloadKind::Info) {
            // The information file is only read into memory here. It is written to the ".INFO"
            // path further down.
            content = ReadFilePart(source);
        } else if (FileSizeOf(source) > 0) {
            // Copied piece by piece: an update setup of any size needs only
            // one piece of memory, and nothing half-copied stands under its name.
            localPath = ExeDir(true) + name;
            // The flag is cleared before each fetch, so an earlier abort does not end this one.
            SetDownloadAbort(false);
            std::string copyError;
            // A failed copy's error text becomes the download's error, which leads to the failure
            // message below rather than the token test.
            if (!CopyFileInPieces(source, localPath, copyError, showWindow ? CopyProgress : nullptr)) {
                error = copyError;
                localPath.clear();
            }
            if (showWindow) StubProgressProc(0, 0, 0, 0, 0, "");
        }
    } else if (!name.empty() && !testMode && IsInternetConnected()) {
        fetched = true;
        YieldFor(500);
        source = DownloadHttpSource(base, name);
        SetDownloadAbort(false);
        // An information file is downloaded into `content` only, with an empty local path. The
        // other kinds go to the agent's folder.
        if (kind != DownloadKind::Info) localPath = ExeDir(true) + name;
        // The download gets the agent window as its owner only during a user-started run
        // (forced-run marker 1). Otherwise it has no owner window.
        HWND owner = offer.confirm.forcedRunMarker == 1 ? window : nullptr;
        HTTP_DownloadFile_Incremental(owner, source, localPath, error, &StubProgressBar(), content);
        YieldFor(500);
    }
    if (!fetched && kind != DownloadKind::Info) {
        // Nothing could be fetched (no file at the folder location, no
        // connection, or test mode without the file): a failed download,
        // not a foreign file.
        error = "Not fetched: " + source;
    }

    if (showWindow && window) ShowWindow(window, SW_HIDE);
    LogLine("Download END:   " + source);

    if (kind == DownloadKind::Info) {
        // A page that arrived is checked for being an HTML error page, which may fill `error`.
        if (error.empty() && !content.empty()) HtmlErrorPageMessage("", content, source, error, false, "");
        success = error.empty() && !content.empty();
        // The content is written to the ".INFO" path whatever the outcome, even when it is empty.
        if (!WriteFileText(InfoFilePathOfAgent(), content))
            LogLine("ERROR: cannot write " + InfoFilePathOfAgent() + " --- " + LastErrorText());
        // An error text starting with '3' is cleared only after `success` is fixed. The caller
        // then sees no error text, but the result stays false.
        if (!error.empty() && error[0] == '3') error.clear();
        return success;
    }

    if (error.empty()) {
        LogUpdateTrust();
        // Only a file that downloaded without error reaches the token test. The signature test
        // follows only for a file whose token was accepted.
        success = Accepted(kind, localPath);
        std::string message;
        if (!success) {
            HtmlErrorPageMessage(localPath, "", source, message, false, kBadSecretToken);
        } else if (!DownloadSignatureAccepted(kind == DownloadKind::Update, localPath)) {
            // The right token without the publisher's signature, when the
            // installation asks for one: refused like a foreign file.
            success = false;
            message = BadSignatureText();
        }
        if (!success) {
            // A refused file is deleted, so it cannot be run later, and its message is logged and
            // shown as an error.
            if (!localPath.empty()) DeleteFileA(localPath.c_str());
            LogLine("ERROR: " + message);
            ShowError(look, message);
        }
        return success;
    }

    LogLine("Download error: " + error);
    // The abort state goes into the wording, so an aborted download can read differently from a
    // failed one. An empty text shows nothing.
    const std::string text = DownloadFailureText(source, confirm, DownloadAborted(), AgentText("s3"),
                                                 AgentText("s4"), AgentText("s5"));
    if (!text.empty()) {
        LogLine("ATTENTION: " + text);
        ShowAttention(look, 0, text);
    }
    return false;
}

bool PerformAutoUpdate() {
    LogLine("PerformAutoUpdate() - START");
    Trace(" ==== PerformAutoUpdate-4 ====");
    bool result = false;
    const UpdateOffer offer = ReadUpdateOffer();
    const AgentLook look = ReadAgentLook();
    // This lookup is handed to the text builders, so the question and finish texts come from the
    // ".original" messages.
    const AUTextLookup msg = AgentText;

    // Without both an update address and a file name nothing is asked or fetched, and the result
    // stays false.
    if (!offer.downloadUrlUpdate.empty() && !offer.nameOfUpdateFile.empty()) {
        Trace(" ==== PerformAutoUpdate-5 ====");
        const AskKind downloadAsk = DownloadAsk(offer.confirm);
        // The download question uses notice mode 2 and question mode 0.
        const bool go = Involve(look, downloadAsk, 2, 0, DownloadAskText(offer.confirm, msg, offer.programName));
        if (downloadAsk != AskKind::None) YieldFor(500);

        bool ok = false;
        if (go) {
            Trace(" ==== PerformAutoUpdate-6 ====");
            // The agent state and the start and end notifications bracket the download, whatever
            // its outcome.
            SetAgentStateValue(kAgentDownloading);
            AgentNotify(kNotifyFileDownload, 1);
            std::string error;
            ok = DownloadFileAU(offer.downloadUrlUpdate, offer.nameOfUpdateFile, DownloadKind::Update, error);
            AgentNotify(kNotifyFileDownload, 2);

            if (ok) {
                // Installation is asked about only after the file arrived and was accepted.
                const AskKind ask = InstallAsk(offer.confirm);
                ok = Involve(look, ask, 2, 0, InstallAskText(offer.confirm, msg, offer.programName));
                if (ask != AskKind::None) YieldFor(100);
            }
        }
        // A setup that was fetched but is not to be run is not left behind.
        const std::string setupPath = ExeDir(true) + FileNamePart(offer.nameOfUpdateFile);
        // When the download question was declined nothing was fetched, so nothing is deleted.
        if (go && !ok && FileExists(setupPath)) DeleteFileA(setupPath.c_str());

        if (ok) {
            Trace(" ==== PerformAutoUpdate-7 ====");
            const InstallFolders folders = ReadInstallFolders();
            // The folders are set before the process path is expanded and the setup is launched.
            SetInstallDirs(folders.targetDir, folders.sharedDir, folders.auxiliaryDir);
            // Unquoted once: every question about the program and its restart
            // then use the same plain path.
            const std::string program = Unquote(ExpandVariables(offer.runningProcess, "\\", true, true, true));
            // A blank path counts as not running. No wait follows from it, and the shut state
            // starts from "was not running".
            const bool wasRunning = !Trim(program).empty() && IsProcessRunning(program);
            LogLine("Shut Down Process() - START  (" + program + ")  Method: " + offer.shutDownMethod);

            const ShutDownMethod method = ParseShutDownMethod(offer.shutDownMethod);
            switch (method) {
                case ShutDownMethod::AskToClose: {
                    const std::string text = PleaseCloseText(AgentText("s15"), program);
                    while (IsProcessRunning(program)) ShowAttention(look, 0, text);
                    Trace(" ==== PerformAutoUpdate-8 ====");
                    break;
                }
                case ShutDownMethod::WmClose: CloseProcessWindow(program, true, 0); break;
                case ShutDownMethod::WmQuit: QuitProcessWindow(program, true); break;
                case ShutDownMethod::Terminate: KillProcess(program, true); break;
                case ShutDownMethod::DontShutDown:
                case ShutDownMethod::None: break;
            }
            // The AskToClose branch traces step 8 itself, so every method traces it exactly once.
            if (method != ShutDownMethod::AskToClose) Trace(" ==== PerformAutoUpdate-8 ====");
            // The program's exit is awaited only when the method calls for it and the program was
            // running before the shut-down.
            if (WaitAfterShutDown(method) && wasRunning) WaitForProcessExit(program, 0);
            Trace(" ==== PerformAutoUpdate-9 ====");
            LogLine("Shut Down Process() - END");
            // The shut state combines whether the program ran before and whether it still runs.
            // RestartAfterUpdate turns that, with RestartProcess, into the restart choice.
            const int shutState = ShutState(wasRunning, wasRunning && IsProcessRunning(program));
            const bool restart = RestartAfterUpdate(offer.restartProcess, shutState);
            LogLine("Shut state=" + IntToStr(shutState) + " restart=" + BoolText(restart));

            // The argument is built from the ".INFO" path before the run state changes to running
            // the update.
            const std::string arg = OriginalInfoFileArg(InfoFilePathOfAgent());
            SetAgentStateValue(kAgentRunningUpdate);
            AgentNotify(kNotifyUpdateRun, 1);
            Trace(" ==== PerformAutoUpdate-10 ====");
            const std::string tempDir = UseSetupTempDir();
            // The setup is shown unless BackgroundUpdate is set.
            result = LaunchSetup(tempDir, setupPath, OwnPackage().AgentExeName(), !offer.backgroundUpdate, arg);
            // The temporary folder is removed after the setup returns, and only when one was
            // obtained.
            if (!tempDir.empty()) DeleteTree(tempDir, false);
            Trace(" ==== PerformAutoUpdate-11 ====");
            AgentNotify(kNotifyUpdateRun, 2);

            // VersionOriginal is written only after a successful setup run, and a refused write is
            // only logged.
            if (result && !WriteVersionOriginal(offer.versionNew))
                LogLine("ERROR: VersionOriginal not written to " + OriginalFilePathOfAgent() + " --- " + LastErrorText());
            // The setup file is deleted after every launch, successful or not.
            DeleteFileA(setupPath.c_str());

            // The answer defaults to yes, so a notice or no question still lets the restart
            // happen.
            bool answer = true;
            const AskKind finish = FinishAsk(offer.confirm, result, restart);
            const std::string finishText = FinishAskText(msg, offer.programName, restart);
            if (finish == AskKind::YesNo)
                answer = AskYesNo(look, 1, finishText);
            else if (finish == AskKind::Notice)
                ShowAttention(look, 1, finishText);

            Trace(" ==== PerformAutoUpdate-12 ====");
            Trace(RestartDecisionLine(restart, answer, program));
            // The program restarts only when the setup succeeded, a restart is due and the user
            // did not say no.
            if (result && restart && answer) {
                const StartCommand command = ProgramRestartCommand(program);
                LogLine("Restart program: " + command.commandLine);
                StartAgentProgram(command, SW_SHOWNORMAL);
            }
        }
    }
    Trace(" ==== PerformAutoUpdate-13 ====");
    LogLine("PerformAutoUpdate() - END    Result=" + BoolText(result));
    return result;
}

void ReStartAutoUpdateExe() {
    LogLine(".. ReStartAutoUpdateExe() - Start");
    // Nothing is done while a shutdown countdown is above zero.
    if (ShutdownCountdown() <= 0) {
        const StartCommand command =
            AgentRestartCommand(ExeDir(true), OwnPackage().AgentExeName(), AgentTransientList());
        LogLine(".. WinExec - " + command.commandLine);
        StartAgentProgram(command, SW_HIDE);
        // The new agent is started first, and the old window is destroyed one second later.
        YieldFor(1000);
        LogLine(".. PostMessage(WM_DESTROY)");
        // A missing main window is skipped, so no message is posted.
        if (MainWindow()) PostMessageA(MainWindow(), WM_DESTROY, 0, 0);
    }
    LogLine(".. ReStartAutoUpdateExe() - End");
}

}  // namespace kx
