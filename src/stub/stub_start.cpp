// The stub's start and exit sequences.
#include "stub/stub_start.h"

#include <windows.h>

#include <iostream>

#include "diag/kdebug.h"
#include "stub/stub_state.h"
#include "util/utils.h"
#include "util/winutils.h"

namespace kx {

void StubStart() {
    const DWORD pid = GetCurrentProcessId();
    const char* cmd = GetCommandLineA();
    std::cout << pid << " ==== STUB START ====> " << (cmd ? cmd : "") << "<" << std::endl;

    LoadStubState();
    if (ThisIs_X_AutoUpdate_Exe()) SetLogMarker(" X ");

    LogLine("");
    LogLine("");
    LogLine("=== START === " + ExePath());
    LogLine("CommandLine=" + StubCommandLine());
    LogLine("Agent Version=" + GetExeVersion("", 1, 4));

    std::cout << pid << " ==== ThisIs_AutoUpdateProg=" << BoolText(ThisIs_AutoUpdateProg()) << std::endl;
}

void StubExit() {
    FreeStubState();
    std::cout << GetCurrentProcessId() << " ==== STUB END ====> " << StubCommandLine() << "<" << std::endl
              << std::endl;
    LogLine("=== EXIT === " + ExePath());
    LogLine("");
}

}  // namespace kx
