// The plain agent's work: the agent copy and the forwarded switches.
#include "stub/stub_plainagent.h"

#include <windows.h>

#include "agent/roles_core.h"
#include "diag/kdebug.h"
#include "stub/stub_glob.h"
#include "stub/stub_names.h"
#include "stub/stub_roles.h"
#include "stub/stub_state.h"
#include "sys/execpipe.h"
#include "sys/files.h"
#include "sys/process.h"
#include "sys/registry.h"
#include "util/switches.h"
#include "util/utils.h"
#include "util/winutils.h"

namespace kx {

namespace {

// Longest wait for a started agent copy to show its window.
constexpr int64_t kXAgentStartWaitMs = 3000;
constexpr DWORD kXAgentStartPollMs = 200;
// Longest wait for the copy's window before its switches are forwarded.
constexpr int64_t kXAgentWindowWaitMs = 30000;

std::string XAgentFile() { return XAgentFilePathOf(ExePath()); }

// The running file is the package's agent name (trimmed, any case).
bool RunningUnderAgentName() {
    const std::string agent = Trim(OwnPackage().AgentExeName());
    return !agent.empty() && SameText(Trim(FileNameOf(ExePath())), agent);
}

}  // namespace

bool CreateAndRun_X_Exe(bool wasRunning) {
    LogLine("CreateAndRun_X_Exe() --- Start");
    const std::string zz = GetSwitchStr("/_ZZ=", "");
    DebugOut() << GetCurrentProcessId() << " CreateAndRun_X_Exe-1 " << zz << dendl;
    if (ThisIs_AutoUpdateProg() && !XAgentCopyWanted(wasRunning, zz)) {
        LogLine("CreateAndRun_X_Exe() --- End");
        return wasRunning;
    }
    if (RunningUnderAgentName()) {
        DebugOut() << GetCurrentProcessId() << " CreateAndRun_X_Exe-2" << dendl;
        const int64_t wait = GetSwitchInt("/WAIT=", 0);
        LogLine("Wait " + IntToStr(wait) + " SEC");
        if (wait > 0) YieldFor(static_cast<DWORD>(wait > 86400 ? 86400000 : wait * 1000));

        const std::string x = XAgentFile();
        const bool copied = CopyFileA(ExePath().c_str(), x.c_str(), FALSE) != FALSE;
        LogLine("Create X_ File ");
        if (!copied) LogLine("Create X_ File --- failed: " + LastErrorText());

        const std::string args = XAgentArguments(GetSwitchStr("/TRANSIENT=", ""), GetSwitchStr("/DELAY=", ""));
        LogLine("WinExec: " + x + args);
        // The copy is named on its own, so a blank in its path (an unquoted
        // "C:\Program Files\...") can never start another program.
        if (!StartProgram(x, Trim(args), SW_HIDE)) LogLine("WinExec failed: " + LastErrorText());

        if (!GetParamsLine().empty()) {
            const int64_t start = MilliTicks();
            do {
                YieldFor(kXAgentStartPollMs);
            } while (!IsProcessRunning(x) && MilliTicks() - start < kXAgentStartWaitMs);
        }
    }
    LogLine("CreateAndRun_X_Exe() --- End");
    return wasRunning;
}

bool HandleParamOK(bool wasRunning) {
    LogLine("HandleParamOK() --- Start");
    const std::string x = XAgentFile();
    ControlSwitches s;
    s.stop = GetSwitchInt("/STOP=", -1);
    s.wmMsg = GetSwitchStr("/WM_MSG=", "");
    s.test = GetSwitchInt("/TEST=", -1);
    const std::vector<ControlPost> posts = ControlPostsFor(s, FileExists(x), wasRunning, x);
    // A copy started just now may not have its window yet (its start can take
    // longer than the wait above on a busy machine): what is posted before
    // would be lost, and a test run would never end its copy.
    if (!posts.empty() && !X_ExeIsRunning()) {
        const int64_t start = MilliTicks();
        while (!X_ExeIsRunning() && MilliTicks() - start < kXAgentWindowWaitMs) YieldFor(kXAgentStartPollMs);
        if (!X_ExeIsRunning()) LogLine("HandleParamOK() --- no agent copy window: nothing can be forwarded");
    }
    for (const ControlPost& p : posts) {
        if (!p.logText.empty()) LogLine(p.logText);
        PostProcessMessage(x, true, p.message, static_cast<WPARAM>(p.wParam), static_cast<LPARAM>(p.lParam));
    }
    // The plain agent's own settings; the agent copy takes the list it was
    // started with (see DoRunStubWin).
    const std::string transient = GetSwitchStr("/TRANSIENTx=", "");
    if (!transient.empty()) SetTransientList(transient);
    LogLine("HandleParamOK() --- End");
    return !posts.empty();
}

}  // namespace kx
