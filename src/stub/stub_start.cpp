// The stub's start and exit sequences.
#include "stub/stub_start.h"

#include <windows.h>

#include "diag/kdebug.h"
#include "stub/stub_state.h"
#include "util/utils.h"
#include "util/winutils.h"

namespace kx {

void StubStart() {
    const DWORD pid = GetCurrentProcessId();
    const char* cmd = GetCommandLineA();
    DebugOut() << pid << " ==== STUB START ====> " << (cmd ? cmd : "") << "<" << dendl;

    // Must come before the agent-flag test and the log lines below: the flag and the log switch
    // both come from the package opened here.
    LoadStubState();
    if (ThisIs_X_AutoUpdate_Exe()) SetLogMarker(" X ");

    LogLine("");
    LogLine("");
    LogLine("=== START === " + ExePath());
    LogLine("CommandLine=" + StubCommandLine());
    LogLine("Agent Version=" + GetExeVersion("", 1, 4));

    DebugOut() << pid << " ==== ThisIs_AutoUpdateProg=" << BoolText(ThisIs_AutoUpdateProg()) << dendl;
}

void StubExit() {
    // Only the package is reset here, so the command line read next and the log switch used by the
    // exit lines still hold their values.
    FreeStubState();
    DebugOut() << GetCurrentProcessId() << " ==== STUB END ====> " << StubCommandLine() << "<" << dendl << dendl;
    LogLine("=== EXIT === " + ExePath());
    LogLine("");
}

}  // namespace kx
