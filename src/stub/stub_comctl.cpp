// The common controls library, loaded at run time.
#include "stub/stub_comctl.h"

#include <commctrl.h>

#include "sys/syslib.h"

namespace kx {

namespace {

HMODULE g_comctl = nullptr;
bool g_initialised = false;

// By name with the search limited to the system folder: the application
// manifest's binding to version 6 of the controls still applies, and the
// program's folder is never searched. Systems that do not know the search
// flag refuse the call; there the library is loaded by its full path in the
// system folder (the version-6 binding is then lost, the controls work).
HMODULE LoadCommonControls() {
    HMODULE module = LoadLibraryExA("comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    return module ? module : LoadSystemLibrary("comctl32.dll");
}

}  // namespace

bool InitStubCommonControls() {
    if (g_initialised) return true;
    if (!g_comctl) g_comctl = LoadCommonControls();
    if (!g_comctl) return false;
    typedef BOOL(WINAPI * InitExFn)(const INITCOMMONCONTROLSEX*);
    typedef void(WINAPI * InitFn)();
    InitExFn initEx = reinterpret_cast<InitExFn>(GetProcAddress(g_comctl, "InitCommonControlsEx"));
    if (initEx) {
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
        g_initialised = initEx(&icc) != FALSE;
    } else {
        InitFn init = reinterpret_cast<InitFn>(GetProcAddress(g_comctl, "InitCommonControls"));
        if (init) init();
        g_initialised = init != nullptr;
    }
    return g_initialised;
}

HMODULE StubCommonControlsModule() { return g_comctl; }

}  // namespace kx
