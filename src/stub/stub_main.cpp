// Process entry of the stub.
#include <windows.h>

#include "stub/stub_roles.h"
#include "stub/stub_start.h"
#include "stub/stub_state.h"
#include "sys/syslib.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    // Before anything can load a library: no DLL from the folder the setup was
    // started from (a downloads folder, say) may enter the process.
    kx::HardenDllSearch();
    kx::StubStart();
    kx::DoRunStubWin();
    kx::StubExit();
    // 0, or the setup engine's exit code when a setup run started the engine.
    return kx::StubExitCode();
}
