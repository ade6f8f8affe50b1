// Windows-side general utilities: system facts, folders of the running
// program, the file version, the high-resolution clock and message pumping.
#include <windows.h>

#include <cstdio>
#include <exception>
#include <vector>

#include "diag/kdebug.h"
#include "sys/syslib.h"
#include "util/utils.h"
#include "util/winutils.h"

namespace kx {

namespace {

// Three-state caches: -1 not yet tested, 0 no, 1 yes.
int g_isXP = -1;
int g_is64 = -1;
double g_tickScale = -1;  // milliseconds per performance-counter count; 0 without a counter
// The message id set by SetAutoPlayCancel; 0 while it is turned off.
UINT g_autoPlayMsg = 0;

// hasEx tells whether the extended fields, such as wProductType, were filled in.
struct VersionInfo {
    OSVERSIONINFOEXA ex{};
    bool hasEx = false;
};

VersionInfo ReadVersion() {
    VersionInfo v;
    v.ex.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);
    // The extended structure is tried first; if it is refused, the structure is cleared and the
    // call is retried with the basic size, so the common fields can still be filled while hasEx
    // stays false.
    if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&v.ex))) {
        v.hasEx = true;
    } else {
        v.ex = OSVERSIONINFOEXA{};
        v.ex.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&v.ex));
    }
    return v;
}

std::string VersionText(const OSVERSIONINFOEXA& v) {
    // For example, "6.1".
    return IntToStr(v.dwMajorVersion) + "." + IntToStr(v.dwMinorVersion);
}

// Byte index where the last character of `s` starts, honouring double-byte characters
// (whose second byte may look like "\"); npos for an empty text.
size_t LastCharStart(const std::string& s) {
    size_t i = 0, last = std::string::npos;
    while (i < s.size()) {
        last = i;
        // A lead byte in the final position counts as one byte, since it has no trail byte.
        i += (IsDBCSLeadByte(static_cast<BYTE>(s[i])) && i + 1 < s.size()) ? 2 : 1;
    }
    return last;
}

bool EndsWithRealBackslash(const std::string& s) {
    size_t last = LastCharStart(s);
    // True only when the last character is a single-byte "\", so a double-byte character whose
    // trail byte equals "\" is not taken for a separator.
    return last != std::string::npos && last == s.size() - 1 && s[last] == '\\';
}

// Index of the last single-byte "\" or ":" of the path; npos when none.
size_t LastPathDelimiter(const std::string& s) {
    size_t i = 0, found = std::string::npos;
    while (i < s.size()) {
        // Trail bytes of double-byte characters are skipped, so they are never taken for "\" or
        // ":".
        if (IsDBCSLeadByte(static_cast<BYTE>(s[i])) && i + 1 < s.size()) {
            i += 2;
            continue;
        }
        if (s[i] == '\\' || s[i] == ':') found = i;
        ++i;
    }
    return found;
}

std::string FolderOf(UINT (WINAPI* get)(LPSTR, UINT), bool withBackslash) {
    char buf[261] = {0};
    UINT n = get(buf, sizeof buf);
    // The folder calls return 0 on failure and, when the buffer is too small, the size needed,
    // which is at least the buffer size; both cases give an empty text.
    if (n == 0 || n >= sizeof buf) return "";
    return WithBackslash(buf, withBackslash);
}

char LocaleSeparator(LCTYPE type, char fallback) {
    char buf[8] = {0};
    // A return above 1 means at least one character plus its terminator; only the first byte of
    // the separator is used.
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, type, buf, sizeof buf) > 1 && buf[0] != 0) return buf[0];
    return fallback;
}

}  // namespace

// --- operating system -----------------------------------------------------

bool IsWinNT() { return ReadVersion().ex.dwPlatformId == VER_PLATFORM_WIN32_NT; }

bool IsWinXP() {
    // Computed on the first call and cached: an NT platform reporting version "5.1".
    if (g_isXP < 0) {
        VersionInfo v = ReadVersion();
        g_isXP = (v.ex.dwPlatformId == VER_PLATFORM_WIN32_NT && VersionText(v.ex) == "5.1") ? 1 : 0;
    }
    return g_isXP == 1;
}

bool IsWin8OrLater() {
    VersionInfo v = ReadVersion();
    // True from version 6.2 upward on NT; not cached, so each call reads the version again.
    if (v.ex.dwPlatformId != VER_PLATFORM_WIN32_NT) return false;
    return v.ex.dwMajorVersion > 6 || (v.ex.dwMajorVersion == 6 && v.ex.dwMinorVersion >= 2);
}

bool Is64BitWindows() {
    if (g_is64 >= 0) return g_is64 == 1;
    // Set to 0 before testing, so every path that fails the checks leaves the cached answer false.
    g_is64 = 0;
    typedef BOOL(WINAPI * IsWow64Fn)(HANDLE, PBOOL);
    IsWow64Fn isWow64 = reinterpret_cast<IsWow64Fn>(SystemProc("kernel32.dll", "IsWow64Process"));
    if (SystemProc("kernel32.dll", "GetNativeSystemInfo") && isWow64 &&
        SystemProc("kernel32.dll", "Wow64DisableWow64FsRedirection") &&
        SystemProc("kernel32.dll", "Wow64RevertWow64FsRedirection")) {
        BOOL wow = FALSE;
        // True only when every listed export exists and IsWow64Process reports this process as
        // running under WOW64, so it answers for a 32-bit process.
        if (isWow64(GetCurrentProcess(), &wow) && wow && SystemProc("kernel32.dll", "GetSystemWow64DirectoryA") &&
            SystemProc("advapi32.dll", "RegDeleteKeyExA"))
            g_is64 = 1;
    }
    return g_is64 == 1;
}

bool IsServer() {
    if (GetSystemMetrics(SM_SERVERR2) != 0) return true;
    VersionInfo v = ReadVersion();
    // Without the extended fields the product type is unknown and the answer is false.
    return v.hasEx && (v.ex.wProductType == VER_NT_DOMAIN_CONTROLLER || v.ex.wProductType == VER_NT_SERVER);
}

void GetOSInfo(std::string& version, std::string& name, std::string& servicePack, int& build, uint32_t& osMask) {
    VersionInfo vi = ReadVersion();
    const OSVERSIONINFOEXA& v = vi.ex;
    version = VersionText(v);
    servicePack = Trim(v.szCSDVersion);
    // Outside NT, only the low word of the build number is kept.
    build = static_cast<int>(v.dwPlatformId == VER_PLATFORM_WIN32_NT ? v.dwBuildNumber : (v.dwBuildNumber & 0xFFFF));
    name.clear();
    osMask = 0;
    struct Row {
        const char* version;
        const char* name;
        uint32_t mask;
    };
    // Takes the first row whose version equals version and sets name and osMask from it; when no
    // row matches, both are left as they are.
    auto pick = [&](const Row* rows, size_t n) {
        for (size_t i = 0; i < n; ++i)
            if (version == rows[i].version) {
                name = rows[i].name;
                osMask = rows[i].mask;
                return true;
            }
        return false;
    };
    switch (v.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
        name = "32S";
        osMask = 0;
        break;
    case VER_PLATFORM_WIN32_WINDOWS: {
        // Version 4.10 with build 3000 is counted as 4.90, so it takes the "ME" row.
        if (version == "4.10" && build == 3000) version = "4.90";
        static const Row k9x[] = {{"4.0", "95", 1}, {"4.10", "98", 2}, {"4.90", "ME", 4}};
        if (!pick(k9x, 3)) {
            name = "9x";
            osMask = 1;
        }
        break;
    }
    case VER_PLATFORM_WIN32_NT: {
        static const Row kNT[] = {{"4.0", "NT", 8},         {"5.0", "2000", 16},    {"5.1", "XP", 32},
                                  {"5.2", "2003", 64},      {"6.0", "Vista", 128},  {"6.1", "7", 1024},
                                  {"6.2", "8", 0x8000},     {"6.3", "8.1", 0x40000}};
        if (!pick(kNT, 8)) {
            name = "NTx";
            // An NT version missing from the table gets "NTx" and the same mask as the "4.0" row.
            osMask = 8;
        }
        const bool is64 = Is64BitWindows();
        if (is64) {
            static const Row k64[] = {{"5.2", "XP.64", 256},   {"6.0", "Vista.64", 512}, {"6.1", "7.64", 2048},
                                      {"6.2", "8.64", 0x10000}, {"6.3", "8.1.64", 0x80000}};
            // A 64-bit system overrides the name and mask picked above for the versions it lists;
            // "5.2" becomes "XP.64" in place of "2003".
            pick(k64, 5);
        }
        // Server rows exist only for 6.0 to 6.3 and override every earlier pick; on a 32-bit
        // server only 6.0 has a row, so other versions keep the names picked above.
        const bool server = (version == "6.0" || version == "6.1" || version == "6.2" || version == "6.3") && IsServer();
        if (server && is64) {
            static const Row kServer64[] = {{"6.0", "2008.64", 8192},
                                            {"6.1", "2008R2.64", 0x4000},
                                            {"6.2", "2012.64", 0x20000},
                                            {"6.3", "2012R2.64", 0x100000}};
            pick(kServer64, 4);
        } else if (server) {
            static const Row kServer32[] = {{"6.0", "2008", 4096}};
            pick(kServer32, 1);
        }
        break;
    }
    default:
        break;
    }
}

uint32_t OSMask() {
    std::string version, name, sp;
    int build = 0;
    uint32_t mask = 0;
    // Runs the whole GetOSInfo on each call; nothing is cached apart from what Is64BitWindows
    // keeps.
    GetOSInfo(version, name, sp, build, mask);
    return mask;
}

// --- folders and the executable -------------------------------------------

std::string WithBackslash(const std::string& path, bool add) {
    // An empty path stays empty: "\" alone would name the root of the current drive.
    if (path.empty()) return path;
    std::string p = path;
    // Paths of one or two bytes keep their backslash; longer ones lose it first, so ("C:\\Temp\\",
    // false) gives "C:\\Temp" and ("C:\\Temp", true) gives "C:\\Temp\\".
    if (p.size() > 2 && EndsWithRealBackslash(p)) p.pop_back();
    if (add && !EndsWithRealBackslash(p)) p += '\\';
    return p;
}

std::string WithoutBackslash(const std::string& path) {
    // A lone "\" is kept.
    if (path.size() > 1 && EndsWithRealBackslash(path)) return path.substr(0, path.size() - 1);
    return path;
}

std::string ExePath(bool nameOnly) {
    std::vector<char> buf(MAX_PATH + 1);
    DWORD n;
    // The call returns the full buffer size when it has truncated the name, so the buffer is
    // doubled until the name fits or the size passes 32768.
    while ((n = GetModuleFileNameA(nullptr, buf.data(), static_cast<DWORD>(buf.size()))) >= buf.size() &&
           buf.size() < 32768)
        buf.resize(buf.size() * 2);
    // A name that was still truncated gives an empty path.
    std::string path(buf.data(), n < buf.size() ? n : 0);
    if (!nameOnly) return path;
    size_t d = LastPathDelimiter(path);
    std::string name = d == std::string::npos ? path : path.substr(d + 1);
    // Only the last extension is removed: "app.v2.exe" gives "app.v2".
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string ExeDir(bool withBackslash) {
    std::string path = ExePath(false);
    size_t d = LastPathDelimiter(path);
    // The prefix up to and including the delimiter is normalised by WithBackslash; a path without
    // a delimiter gives an empty text.
    return WithBackslash(d == std::string::npos ? std::string() : path.substr(0, d + 1), withBackslash);
}

std::string WindowsDir(bool withBackslash) { return FolderOf(GetWindowsDirectoryA, withBackslash); }

std::string SystemDir(bool withBackslash) { return FolderOf(GetSystemDirectoryA, withBackslash); }

std::string TempDir(bool withBackslash) {
    char buf[261] = {0};
    DWORD n = GetTempPathA(sizeof buf, buf);
    // The same failure and too-small rule as FolderOf.
    if (n == 0 || n >= sizeof buf) return "";
    return WithBackslash(buf, withBackslash);
}

std::string GetExeVersion(const std::string& fileName, int width, int parts) {
    try {
        typedef DWORD(WINAPI * SizeFn)(LPCSTR, LPDWORD);
        typedef BOOL(WINAPI * InfoFn)(LPCSTR, DWORD, DWORD, LPVOID);
        typedef BOOL(WINAPI * QueryFn)(LPCVOID, LPCSTR, LPVOID*, PUINT);
        // The version functions are looked up at run time; if any one is missing, the result is
        // empty.
        SizeFn sizeFn = reinterpret_cast<SizeFn>(SystemProc("version.dll", "GetFileVersionInfoSizeA"));
        InfoFn infoFn = reinterpret_cast<InfoFn>(SystemProc("version.dll", "GetFileVersionInfoA"));
        QueryFn queryFn = reinterpret_cast<QueryFn>(SystemProc("version.dll", "VerQueryValueA"));
        if (!sizeFn || !infoFn || !queryFn) return "";
        const std::string file = fileName.empty() ? ExePath(false) : fileName;
        DWORD handle = 0;
        DWORD size = sizeFn(file.c_str(), &handle);
        if (size == 0) return "";
        // The buffer is at least 16384 bytes, or the reported size plus 16.
        std::vector<char> buf(size < 16384 ? 16384 : size + 16);
        if (!infoFn(file.c_str(), 0, static_cast<DWORD>(buf.size()), buf.data())) return "";
        VS_FIXEDFILEINFO* fi = nullptr;
        UINT len = 0;
        // The "\" query returns the fixed block, which must be complete and carry the signature
        // its structure defines.
        if (!queryFn(buf.data(), "\\", reinterpret_cast<LPVOID*>(&fi), &len) || !fi || len < sizeof(VS_FIXEDFILEINFO) ||
            fi->dwSignature != 0xFEEF04BD)
            return "";
        std::string result = std::to_string(HIWORD(fi->dwFileVersionMS)) + "." +
                             std::to_string(LOWORD(fi->dwFileVersionMS)) + "." +
                             std::to_string(HIWORD(fi->dwFileVersionLS)) + "." +
                             std::to_string(LOWORD(fi->dwFileVersionLS));
        // FormatVersion runs only when padding or fewer parts are asked for: width 2 with 3 parts
        // gives "01.02.03".
        if (width > 1 || parts < 4) result = FormatVersion(result, width, parts);
        return result;
    } catch (const std::exception& e) {
        LogException(e, "Utils.GetExeVersion()");
        return "";
    }
}

std::string LogStampNow() { return LogStamp(-1, LocaleDateSeparator(), LocaleTimeSeparator()); }

char LocaleDateSeparator() { return LocaleSeparator(LOCALE_SDATE, '/'); }

char LocaleTimeSeparator() { return LocaleSeparator(LOCALE_STIME, ':'); }

// --- clock and message pumping --------------------------------------------

int64_t MilliTicks() {
    if (g_tickScale < 0) {
        LARGE_INTEGER f;
        // Computed once: a frequency of 10,000,000 gives 0.0001 milliseconds per count.
        g_tickScale = (QueryPerformanceFrequency(&f) && f.QuadPart > 0) ? 1000.0 / static_cast<double>(f.QuadPart) : 0;
    }
    LARGE_INTEGER c;
    if (g_tickScale > 0 && QueryPerformanceCounter(&c)) return static_cast<int64_t>(static_cast<double>(c.QuadPart) * g_tickScale);
    // Without a counter, the 32-bit tick count is used, which wraps after about 49.7 days.
    return static_cast<int64_t>(GetTickCount());
}

void YieldX(DWORD sleepMs) {
    try {
        MSG msg;
        // Removes every pending message for any window of this thread, not only for one window.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT && msg.hwnd == nullptr) {
                // The thread's quit request belongs to the message loop that runs this
                // wait: put it back so that loop still ends.
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // A pass without a pause (0) only processes what is pending: long
        // loops service their windows this way without paying for a sleep.
        if (sleepMs > 0) Sleep(sleepMs);
    } catch (const std::exception& e) {
        LogException(e, "YieldX");
    }
}

void YieldFor(DWORD durationMs, DWORD stepMs) {
    if (stepMs == 0) {
        // The default step is a tenth of the duration, clamped to 1 to 25 ms: 100 gives 10 and
        // 1000 gives 25.
        stepMs = durationMs / 10;
        if (stepMs < 1) stepMs = 1;
        if (stepMs > 25) stepMs = 25;
    }
    const int64_t end = MilliTicks() + durationMs;
    // The loop runs at least once, so a duration of 0 still pumps once and sleeps 1 ms.
    do {
        YieldX(stepMs);
    } while (MilliTicks() < end);
}

// Registering the same string returns the same id each time, so turning this off and on again
// restores the same message.
void SetAutoPlayCancel(bool on) { g_autoPlayMsg = on ? RegisterWindowMessageA("QueryCancelAutoPlay") : 0; }

UINT AutoPlayCancelMessage() { return g_autoPlayMsg; }

}  // namespace kx
