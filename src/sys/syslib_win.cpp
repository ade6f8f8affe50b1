// System libraries loaded by full path from the system folder, with their
// handles and optional functions cached for the process.
#include "sys/syslib.h"

#include <string>
#include <vector>

namespace kx {

namespace {

struct LoadedLibrary {
    std::string key;  // lower-case file name
    HMODULE module;
};

// A looked-up function: absent (proc nullptr) or present. Pairs not in the
// list are not yet tested.
struct LookedUpProc {
    std::string library;  // lower-case file name
    std::string function;
    FARPROC proc;
};

std::vector<LoadedLibrary> g_libraries;
std::vector<LookedUpProc> g_procs;

std::string LowerName(const char* name) {
    std::string s = name ? name : "";
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A bare file name: no folder part, no drive, nothing that leaves the system folder.
bool IsBareName(const std::string& name) {
    return !name.empty() && name.find_first_of("\\/:") == std::string::npos && name != "." && name != "..";
}

}  // namespace

void HardenDllSearch() {
    // Present from Windows 8 (and on 7 with its loader update); kernel32 is
    // always loaded, so it is only asked, never loaded.
    typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    SetDefaultDllDirectoriesFn setDefault =
        kernel ? reinterpret_cast<SetDefaultDllDirectoriesFn>(GetProcAddress(kernel, "SetDefaultDllDirectories"))
               : nullptr;
    if (setDefault) setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    SetDllDirectoryA("");
}

HMODULE LoadSystemLibrary(const char* name) {
    std::string key = LowerName(name);
    if (!IsBareName(key)) return nullptr;
    for (const LoadedLibrary& lib : g_libraries)
        if (lib.key == key) return lib.module;
    char dir[MAX_PATH];
    UINT n = GetSystemDirectoryA(dir, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return nullptr;
    std::string path(dir, n);
    if (path.back() != '\\') path += '\\';
    path += name;
    HMODULE module = LoadLibraryA(path.c_str());
    if (module) g_libraries.push_back({key, module});
    return module;
}

void FreeSystemLibrary(const char* name) {
    std::string key = LowerName(name);
    for (size_t i = 0; i < g_procs.size();) {
        if (g_procs[i].library == key)
            g_procs.erase(g_procs.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
    for (size_t i = 0; i < g_libraries.size(); ++i) {
        if (g_libraries[i].key == key) {
            FreeLibrary(g_libraries[i].module);
            g_libraries.erase(g_libraries.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
    }
}

FARPROC SystemProc(const char* library, const char* function) {
    std::string key = LowerName(library);
    std::string fn = function ? function : "";
    for (const LookedUpProc& p : g_procs)
        if (p.library == key && p.function == fn) return p.proc;
    HMODULE module = LoadSystemLibrary(library);
    FARPROC proc = module && !fn.empty() ? GetProcAddress(module, fn.c_str()) : nullptr;
    // A library that could not be loaded is asked again next time; a missing
    // function of a loaded library is remembered as absent.
    if (module) g_procs.push_back({key, fn, proc});
    return proc;
}

}  // namespace kx
