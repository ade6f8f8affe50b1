// Process entry of the stub.
#include <windows.h>

#include "stub/stub_start.h"
#include "sys/syslib.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Before anything can load a library: no DLL from the folder the setup was
    // started from (a downloads folder, say) may enter the process.
    kx::HardenDllSearch();
    kx::StubStart();

    int exitCode = 0;
    // Role dispatch goes here: DoRunStubWin chooses the role of this process
    // (setup stub, span copy, plain agent, X_ agent, or none when the role's
    // window already exists) and runs it; a setup run hands back the setup
    // engine's exit code as exitCode.

    kx::StubExit();
    return exitCode;
}
