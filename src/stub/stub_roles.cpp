// Role choice and the roles that end without a window.
#include "stub/stub_roles.h"

#include <windows.h>

#include "diag/kdebug.h"
#include "stub/stub_au.h"
#include "stub/stub_glob.h"
#include "stub/stub_names.h"
#include "stub/stub_plainagent.h"
#include "stub/stub_state.h"
#include "stub/stub_tempdir.h"
#include "stub/stub_win.h"
#include "sys/execpipe.h"
#include "sys/files.h"
#include "util/switches.h"
#include "util/utils.h"
#include "util/winutils.h"

namespace kx {

namespace {

// The cached class name is empty until first set. DoRunStubWin sets it at its start, and
// StubClassName fills it on first use otherwise.
std::string g_stubClassName;

void SetStubClassName() { g_stubClassName = StubClassNameOf(ThisIs_AutoUpdateProg(), ExePath()); }

bool ClassWindowExists(const std::string& className) {
    // Only the class is matched, so a window with any title counts.
    return FindWindowA(className.c_str(), nullptr) != nullptr;
}

// The transient settings an agent hands on to its successor ("/TRANSIENT="
// to the plain agent, "/TRANSIENTx=" to the agent copy) hold for the copy's
// whole run.
void ApplyHandedOnTransientSettings() {
    const std::string list = GetSwitchStr("/TRANSIENTx=", "");
    // Nothing changes when the switch is absent or empty.
    if (list.empty()) return;
    // The number of settings taken is logged together with the resulting list.
    const int set = SetTransientList(list);
    LogLine("Transient settings " + list + " (" + IntToStr(set) + " set) -> " + GetTransientList());
}

}  // namespace

const std::string& StubClassName() {
    // The name is computed once, from the package kind and the running path.
    if (g_stubClassName.empty()) SetStubClassName();
    return g_stubClassName;
}

bool X_ExeIsRunning() { return ClassWindowExists(XAgentClassNameOf(OwnPackage().AgentExeName())); }

// Level 1 counts only for a spanned package, while level 2 is read from the command line alone.
bool IsSpanCdLvl1() { return OwnPackage().IsSpanned() && SpanLevelOf(GetCommandLineA(), ExePath()) == 1; }

bool IsSpanCdLvl2() { return SpanLevelOf(GetCommandLineA(), ExePath()) == 2; }

void RestartFromTempCopy() {
    const std::string tempDir = UseSetupTempDir();
    // Without a temporary folder no copy is made, and the process ends without a window.
    if (tempDir.empty()) {
        LogLine("RestartFromTempCopy() --- no temporary folder: not restarted");
        return;
    }
    const std::string exe = ExePath();
    const std::string copy = SpanCopyPathOf(tempDir, exe);
    CopyFileA(exe.c_str(), copy.c_str(), FALSE);
    // The copy is started hidden, with the original parameters followed by the span switches that
    // point back to the first volume and the running file.
    if (!StartProgram(copy, SpanRestartParamsOf(GetParamsLine(), exe), SW_HIDE))
        LogLine("RestartFromTempCopy() --- could not start " + copy);
}

void DoRunStubWin() {
    LogLine("DoRunStubWin() --- Start");
    SetStubClassName();

    // The flag is read before the role is chosen. The plain agent role passes it through
    // CreateAndRun_X_Exe, and HandleParamOK uses it at the end.
    bool wasRunning = X_ExeIsRunning();
    LogLine("X_ExeIsRunning=" + BoolText(wasRunning));
    LogLine("ThisIs_Plain_AutoUpdate_Exe=" + BoolText(ThisIs_Plain_AutoUpdate_Exe()));
    LogLine("ThisIs_X_AutoUpdate_Exe=" + BoolText(ThisIs_X_AutoUpdate_Exe()));

    // The choice is made from four facts: another window of the same class exists, plain agent,
    // agent copy, and span level 1.
    const StubRole role = ChooseStubRole(ClassWindowExists(StubClassName()), ThisIs_Plain_AutoUpdate_Exe(),
                                         ThisIs_X_AutoUpdate_Exe(), IsSpanCdLvl1());
    switch (role) {
        case StubRole::AlreadyRunning:
            break;
        case StubRole::PlainAgent:
            wasRunning = CreateAndRun_X_Exe(wasRunning);
            break;
        case StubRole::XAgent:
            ApplyHandedOnTransientSettings();
            LogLine("CheckTestMode");
            // The handed-on transient settings are applied before test mode is checked and the
            // window runs.
            CheckTestMode(true);
            LogLine("WinMain");
            WinMain();
            LogLine("DeleteMySelf");
            // After its window loop ends, the agent copy removes its own file.
            DeleteMySelf(false, false);
            break;
        case StubRole::SpanRestart:
            RestartFromTempCopy();
            break;
        case StubRole::Window:
            WinMain();
            // Only the temporary span copy removes itself after its window ends.
            if (IsSpanCdLvl2()) DeleteMySelf(true, false);
            break;
    }

    // This runs after every role, including AlreadyRunning, so a plain agent forwards its switches
    // even when another instance holds the class.
    if (ThisIs_Plain_AutoUpdate_Exe()) HandleParamOK(wasRunning);
    LogLine("DoRunStubWin() --- End");
}

}  // namespace kx
