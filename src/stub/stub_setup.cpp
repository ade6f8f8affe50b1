// The setup run: from the first timer tick to the end of the engine.
#include "stub/stub_setup.h"

#include <windows.h>

#include "agent/signature_core.h"
#include "diag/kdebug.h"
#include "net/download_abort.h"
#include "net/inethttp.h"
#include "package/unpack.h"
#include "stub/stub_glob.h"
#include "stub/stub_state.h"
#include "stub/stub_tempdir.h"
#include "stub/stub_win.h"
#include "sys/bcryptverify.h"
#include "sys/files.h"
#include "sys/process.h"
#include "sys/registry.h"
#include "ui/kmsgbox.h"
#include "ui/kprogbar.h"
#include "util/switches.h"
#include "util/utils.h"
#include "util/winutils.h"

namespace kx {

namespace {

std::string Lang(const std::string& key, const std::string& def) { return LangString(key, def); }
const LangLookup kLang = Lang;

std::string Buttons() { return LangString("BtnText", kDefaultButtons); }

void ShowError(const std::string& text) {
    MsgError(0, text, LangString("Error", "Error"), LangCharset(), Buttons());
}

bool AskYesNo(const std::string& text) {
    return MsgConfirmYesNo(0, text, LangString("Confirm", "Confirm"), 0, LangCharset(), Buttons());
}

void SetStatus(const std::string& text) {
    SetStatusText(StatusLine(), text, LangFontName(), LangCharset(), LangFontSize());
}

// "/hide" on the command line, or a package that always runs hidden.
bool HiddenRun() { return HasSwitch("/hide") || OwnPackage().RunHidden(); }

// The user closed the stub window (or it was told to quit): the run starts
// nothing more.
bool WindowGone(HWND window) { return window != nullptr && !IsWindow(window); }

// An internet stub that makes an agent copy writes it from its own file: the
// setup it downloads carries no agent of its own.
void WriteAgentFromRunningFile(const std::string& folder, const std::string& agentName) {
    std::string why;
    if (!CheckEntryName(agentName, why)) {
        DebugOut() << "Agent name refused (" << why << "): " << PrintableName(agentName) << dendl;
        return;
    }
    const std::string exe = ExePath();
    const std::string bytes = ReadFilePart(exe);
    if (bytes.empty()) return;
    const std::string target = EntryTargetPath(folder, agentName);
    if (WriteFileText(target, AgentExeFromRunningFile(bytes), FileDosDateTime(exe), false))
        DebugOut() << " New AU-Agent: " << target << dendl;
}

// The shortcuts the installation recorded in its ".original" file, which an
// update may ask to remove.
struct SetupShortcuts {
    std::string startUpLink;
    std::string checkForNewUpdateLink;
};

SetupShortcuts ReadSetupShortcuts() { return {GetStartUpLink(), GetCheckforNewUpdateLink()}; }

void RemoveShortcutIf(bool asked, const char* what, const std::string& link) {
    if (!asked || !FileExists(link)) return;
    const bool deleted = DeleteFileA(link.c_str()) != 0;
    LogLine(std::string("Remove shortcut (") + what + "): " + link + (deleted ? "" : " --- failed"));
}

// After an engine run that completed: deletes each recorded shortcut whose
// removal the ".INFO" file asks for and that exists.
void RemoveSetupShortcuts(const SetupShortcuts& shortcuts) {
    RemoveShortcutIf(GetRemoveStartUpShortcut(), "RemoveStartUpShortcut", shortcuts.startUpLink);
    RemoveShortcutIf(GetRemoveCheckForNewUpdateShortcut(), "RemoveCheckForNewUpdateShortcut",
                     shortcuts.checkForNewUpdateLink);
}

// Starts the engine: no handle inheritance, the stub's current folder, shown
// or hidden. The program is named apart from the command line, so a blank in
// the temporary folder's path can never make the system start another file.
bool StartEngine(const EngineCommand& command, bool foregroundOp, PROCESS_INFORMATION& pi) {
    std::string line = command.commandLine;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = foregroundOp ? SW_SHOW : SW_HIDE;
    pi = PROCESS_INFORMATION();
    if (CreateProcessA(command.program.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return true;
    DebugOut() << GetCurrentProcessId() << " ==== Engine not started: " << LastErrorText() << dendl;
    return false;
}

// Starts the engine of `mainLine` and waits for it, for its dialog windows
// and for the atom. True when the engine removed the atom.
bool RunEngine(HWND window, const std::string& targetFolder, const std::string& mainLine, const std::string& params,
               bool foregroundOp) {
    const std::string tag = RunTagOf(GetCurrentThreadId());
    const EngineCommand command =
        BuildEngineCommand(targetFolder, mainLine, params, tag, ExePath(), ThisIs_AutoUpdateProg());
    // Read before the engine can change the settings file.
    const SetupShortcuts shortcuts = ReadSetupShortcuts();
    DebugOut() << GetCurrentProcessId() << " ==== WinExec(Engine.exe) >>" << command.commandLine << "<<" << dendl;

    const std::string atomName = EngineAtomNameOf(tag);
    GlobalAddAtomA(atomName.c_str());
    PROCESS_INFORMATION pi;
    const bool started = StartEngine(command, foregroundOp, pi);
    if (window && IsWindow(window)) ShowWindow(window, SW_HIDE);

    YieldFor(1000);
    for (;;) {
        YieldFor(500);
        // The process's end is asked of the process itself: an engine whose
        // exit code happens to be 259 (the "still active" value) has ended too.
        if (!started || WaitForSingleObject(pi.hProcess, 0) != WAIT_TIMEOUT) break;
    }
    if (started) {
        DWORD code = 0;
        if (GetExitCodeProcess(pi.hProcess, &code)) SetStubExitCode(static_cast<int>(code));
        DebugOut() << GetCurrentProcessId() << " ==== Engine ExitCode=" << static_cast<uint32_t>(code) << dendl;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }

    WaitWhileWindowExists(EngineDialogClassOf(tag));
    YieldFor(1000);

    const ATOM atom = GlobalFindAtomA(atomName.c_str());
    const bool completed = atom == 0;
    if (atom) GlobalDeleteAtom(atom);
    DebugOut() << GetCurrentProcessId() << " ==== Engine completed=" << BoolText(completed) << dendl;
    if (completed) RemoveSetupShortcuts(shortcuts);
    return completed;
}

// Most bytes of a signature file that are looked at (the line is 88 characters).
constexpr int64_t kMaxSignatureFile = 4096;

// The setup file's signature line: the file FILE.sig beside a setup file that
// was found locally, or the address + ".sig" fetched into memory beside a
// downloaded one. Empty when there is none.
std::string SetupSignatureLine(const std::string& file, bool downloaded, const std::string& url, HWND owner) {
    if (!downloaded) return ReadFilePart(file + ".sig", kMaxSignatureFile);
    std::string error, memory;
    HTTP_DownloadFile_Incremental(owner, url + ".sig", "", error, nullptr, memory);
    if (!error.empty()) {
        DebugOut() << "Setup signature " << url << ".sig: " << error << dendl;
        return "";
    }
    return memory.substr(0, size_t(kMaxSignatureFile));
}

// A package that names a setup public key runs only a setup file signed with
// its private key; a key that does not parse refuses every file.
bool SetupFileSignatureVerifies(const std::string& file, bool downloaded, const std::string& url, HWND owner) {
    const std::string key = OwnPackage().SetupPublicKey();
    if (key.empty()) return true;
    std::string why;
    const SignatureCheck check = VerifyFileSignatureLines(file, key, SetupSignatureLine(file, downloaded, url, owner),
                                                          why, ServiceMessageQueue);
    LogLine("Setup file signature " + file + ": " + (check == SignatureCheck::Verified ? "verified" : why));
    return check == SignatureCheck::Verified;
}

}  // namespace

bool TempDirHasRoom(const std::string& folder, const std::string& source) {
    if (!FolderExists(folder)) return false;
    const TGFileInfo package(source);
    return !TempSpaceShort(package.RequiredSpace(folder), GetFreeSpace(folder));
}

bool AskTempSpace(const std::string& targetFolder, const TGFileInfo& package) {
    const std::string text = TempSpaceQuestionText(kLang, targetFolder, package.ShowTempNotice(),
                                                   package.RequiredSpace(targetFolder), GetFreeSpace(targetFolder));
    return text.empty() || AskYesNo(text);
}

bool LaunchSetup(const std::string& targetFolder, const std::string& source, const std::string& agentName,
                 bool foregroundOp, const std::string& params) {
    LogLine("LaunchSetup() - START    Source=" + source);
    bool result = false;
    HWND window = MainWindow();
    std::string target = targetFolder;
    {
        const TGFileInfo package(source);
        if (package.ShowActivityBar() && ActivityBar()) ShowWindow(ActivityBar(), SW_SHOW);
        SetStatus(LangString("s1", kDefaultExtracting));

        if (!TempDirHasRoom(target, source) && FindAltTempRoot()) {
            const std::string alt = AltTempDir();
            if (!alt.empty()) target = alt;
        }
        DebugOut() << "========= ForegroundOp=" << BoolText(foregroundOp) << " ==========" << dendl;

        const bool goOn = !foregroundOp || AskTempSpace(target, package);
        if (goOn && !WindowGone(window)) {
            ExtractRequest request;
            request.source = source;
            request.targetFolder = target;
            request.agentName = agentName;
            request.forcePrompt = GetForcePrompt();
            request.charset = LangCharset();
            request.buttons = Buttons();
            request.caption = LangString("Attention", "Attention");
            request.diskPrompt = LangString("s8", kDefaultDiskPrompt);
            request.progress = StubProgressProc;
            if (foregroundOp && window) ShowWindow(window, SW_SHOW);
            YieldFor(1000);

            const ExtractResult extracted = ExtractPackage(request);
            YieldFor(1000);
            DebugOut() << "Extracted: volumes=" << extracted.volumes << " files=" << extracted.filesWritten
                       << " checksum=" << BoolText(extracted.checksumOk) << " main=" << extracted.mainLine
                       << (extracted.error.empty() ? "" : " --- ") << extracted.error << dendl;

            if (!extracted.checksumOk) {
                ShowError(LangString("s7", kDefaultBadCrc));
            } else if (extracted.writeFailures > 0) {
                // The user has been shown which file could not be saved; an
                // engine started with files missing would install a broken program.
                DebugOut() << "LaunchSetup: " << extracted.writeFailures
                           << " file(s) could not be written: nothing started" << dendl;
            } else if (!extracted.mainLine.empty() && !WindowGone(window)) {
                result = RunEngine(window, target, extracted.mainLine, params, foregroundOp);
            }
        }
    }
    DeleteAltTempDir();
    LogLine("LaunchSetup() - END    Result=" + BoolText(result));
    return result;
}

void DownloadSetupFile(const std::string& targetFolder, const std::string& base, const std::string& name) {
    std::string error;
    bool deleteAfterwards = false;
    const bool hidden = HiddenRun();
    const std::string url = SetupFileUrl(base, name);
    std::string file = LocalSetupFilePath(base, name);

    if (!FileExists(file)) {
        SetStatus(LangString("s10", kDefaultDownloading));
        if (OwnPackage().AskBeforeDownload() && !hidden &&
            !AskYesNo(DownloadQuestionText(kLang, OwnPackage().SetupFileSize())))
            error = "!";  // the user said no: nothing more is shown
        if (error.empty()) {
            std::string systemError;
            if (!IsInternetConnected(systemError)) error = NoConnectionText(kLang, systemError);
        }
        SetDownloadAbort(false);
        file = TempDir(true) + name;
        HWND owner = hidden ? nullptr : MainWindow();
        TProgBar& bar = StubProgressBar();
        if (error.empty()) {
            std::string memory;
            HTTP_DownloadFile_Incremental(owner, url, file, error, &bar, memory);
            if (error.empty()) deleteAfterwards = true;
        }
        YieldFor(300);
        StubProgressProc(0, 0, 10, 0, 1, "");
        YieldFor(700);
    }

    if (error.empty()) {
        const TGFileInfo setupFile(file);
        if (!setupFile.SameSetupToken(OwnPackage()))
            HtmlErrorPageMessage(file, "", url, error, false, kBadSecretToken);
    }
    if (error.empty() && !SetupFileSignatureVerifies(file, deleteAfterwards, url, hidden ? nullptr : MainWindow()))
        error = LangString("s36", kBadSignature);
    if (error.empty()) LaunchSetup(targetFolder, file, "", !hidden, GetParamsLine());
    if (deleteAfterwards) DeleteFileA(file.c_str());
    if (!error.empty() && error != "!") ShowError(error);
}

void SetupTimerTick(HWND window) {
    KillTimer(window, kStubTimerId);
    LogLine("SetupTimerTick() - START");
    const TGFileInfo& own = OwnPackage();
    if (!own.HasPackage()) {
        // The bare stub, without a package: there is nothing to set up.
        LogLine("SetupTimerTick() - no setup package");
        PostQuitMessage(0);
        return;
    }
    const std::string agentName = own.MakeAgentCopy() ? own.AgentExeName() : "";
    const std::string tempDir = UseSetupTempDir();

    if (own.IsInternetSetup()) {
        if (!agentName.empty()) WriteAgentFromRunningFile(tempDir, agentName);
        const std::string name = own.SetupFileName();
        const bool besideStub = !name.empty() && FileExists(ExeDir(true) + name);
        DownloadSetupFile(tempDir, SetupBaseLocation(own.SetupBaseUrl(), ExeDir(false), own.AlwaysDownload(), besideStub),
                          name);
    } else {
        std::string source = GetSwitchStr("/SpanDiskFName1=", "");
        if (source.empty()) source = ExePath();
        LaunchSetup(tempDir, source, agentName, !HiddenRun(), GetParamsLine());
    }

    DeleteTree(tempDir, false);
    LogLine("SetupTimerTick() - END");
    PostQuitMessage(0);
}

}  // namespace kx
