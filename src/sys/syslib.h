// Run-time loading of system libraries from the system folder only. A setup
// usually starts from a downloads folder; a planted DLL with a system name there
// must never be loaded into the (elevated) process. Every library that the
// stub loads at run time goes through LoadSystemLibrary.
#pragma once
#ifdef _WIN32
#include <windows.h>

namespace kx {

// Restricts the process's DLL search to the system folder where the system
// supports it, and takes the current folder out of the search everywhere.
// Called first at process start.
void HardenDllSearch();
// Loads `name` (e.g. "wininet.dll", a bare file name) by its full path in the
// system folder; nullptr on failure or when `name` holds a path. The handle is
// kept per name (any case) and handed out again on later calls.
HMODULE LoadSystemLibrary(const char* name);
// Unloads a library loaded by LoadSystemLibrary and forgets its handle and its
// looked-up functions. Libraries never passed here stay loaded for the process
// lifetime. Callers must not FreeLibrary such a handle themselves.
void FreeSystemLibrary(const char* name);
// Address of an optional function of a system library, looked up once per
// (library, function) pair and cached; nullptr when absent.
FARPROC SystemProc(const char* library, const char* function);

}  // namespace kx
#endif
