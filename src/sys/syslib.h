// Run-time loading of system libraries from the system folder only. A setup
// usually starts from a downloads folder; a planted DLL with a system name there
// must never be loaded into the (elevated) process. Every library that the
// stub loads at run time goes through LoadSystemLibrary.
#pragma once
#ifdef _WIN32
#include <windows.h>

namespace kx {

// Restricts the process's DLL search to the system folder where the system
// supports it. Called first at process start.
void HardenDllSearch();
// Loads `name` (e.g. "wininet.dll") by its full path in the system folder;
// nullptr on failure. Loaded libraries stay loaded for the process lifetime
// unless the caller frees them.
HMODULE LoadSystemLibrary(const char* name);
// Address of an optional function of a system library, looked up once per
// (library, function) pair and cached; nullptr when absent.
FARPROC SystemProc(const char* library, const char* function);

}  // namespace kx
#endif
