// Special folders of the system and the folder of the program the user started.
#include <windows.h>

#include "sys/files.h"
#include "sys/registry.h"
#include "sys/shelldir.h"
#include "sys/syslib.h"
#include "util/switches.h"
#include "util/winutils.h"

namespace kx {

namespace {

// The last byte is set to zero after each call, so the text read is at most 1024 bytes.
constexpr DWORD kShellBufferSize = 1025;

bool SystemLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

// The folders of the running system: the shell queries, the platform's
// Windows and system folders and the normal registry view.
const ShellFolderSource& SystemSource() {
    // Built once on the first call; its members query the system again on every use, so folder
    // answers are not cached here.
    static const ShellFolderSource source = [] {
        ShellFolderSource s;
        s.folderPath = GetFolderPath;
        s.specialFolderPath = GetSpecialFolderPath;
        s.windowsDir = [] { return WindowsDir(false); };
        s.systemDir = [] { return SystemDir(false); };
        s.registeredOwner = GetRegisteredOwner;
        s.registryValue = [](const std::string& key, const std::string& name) {
            // Every registry read uses the default view chosen for the process.
            return ReadRegistryValue(key, name, "", DefaultRegistryView64);
        };
        s.folderExists = [](const std::string& path) { return FolderExists(path); };
        s.isLeadByte = SystemLeadByte;
        return s;
    }();
    return source;
}

// A fresh ShellFolders per call, holding a reference to the static source, which outlives it.
ShellFolders System() { return ShellFolders(SystemSource()); }

// The flags are set only when a value was found worth keeping; otherwise each call computes again.
bool g_originExeKnown = false;
std::string g_originExe;
bool g_originDirKnown = false;
std::string g_originDir;

}  // namespace

std::string GetFolderPath(int folderId) {
    typedef HRESULT(WINAPI * Fn)(HWND, int, HANDLE, DWORD, LPSTR);
    // SystemProc loads SHFolder.dll from the system folder and caches the lookup, so later calls
    // cost no new load.
    Fn fn = reinterpret_cast<Fn>(SystemProc("SHFolder.dll", "SHGetFolderPathA"));
    if (!fn) return "";
    char buf[kShellBufferSize] = {0};
    // Any result other than S_OK, S_FALSE included, gives empty text.
    if (fn(nullptr, folderId, nullptr, 0, buf) != 0) return "";
    buf[kShellBufferSize - 1] = 0;
    return buf;
}

std::string GetSpecialFolderPath(int folderId) {
    typedef BOOL(WINAPI * Fn)(HWND, LPSTR, int, BOOL);
    Fn fn = reinterpret_cast<Fn>(SystemProc("shell32.dll", "SHGetSpecialFolderPathA"));
    if (!fn) return "";
    char buf[kShellBufferSize] = {0};
    // FALSE asks the shell not to create the folder.
    if (!fn(nullptr, buf, folderId, FALSE)) return "";
    buf[kShellBufferSize - 1] = 0;
    return buf;
}

std::string GetMyDocumentsDir(bool withBackslash) { return System().MyDocumentsDir(withBackslash); }
std::string GetUserDir(bool withBackslash) { return System().UserDir(withBackslash); }
std::string GetDocumentsAndSettingsDir(bool withBackslash) { return System().DocumentsAndSettingsDir(withBackslash); }
std::string GetUserAppDataDir(bool withBackslash) { return System().UserAppDataDir(withBackslash); }
std::string GetUserLocalAppDataDir(bool withBackslash) { return System().UserLocalAppDataDir(withBackslash); }
std::string GetUserStartMenuDir(bool withBackslash) { return System().UserStartMenuDir(withBackslash); }
std::string GetUserStartProgramMenuDir(bool withBackslash) { return System().UserStartProgramMenuDir(withBackslash); }
std::string GetUserDesktopDir(bool withBackslash) { return System().UserDesktopDir(withBackslash); }
std::string GetProfileDir(bool withBackslash) { return System().ProfileDir(withBackslash); }
std::string GetAllUsersDir(bool withBackslash) { return System().AllUsersDir(withBackslash); }
std::string GetAllUsersAppDataDir(bool withBackslash) { return System().AllUsersAppDataDir(withBackslash); }
std::string GetAllUsersDocumentsDir(bool withBackslash) { return System().AllUsersDocumentsDir(withBackslash); }
std::string GetAllUsersStartMenuDir(bool withBackslash) { return System().AllUsersStartMenuDir(withBackslash); }
std::string GetAllUsersStartProgramMenuDir(bool withBackslash) { return System().AllUsersStartProgramMenuDir(withBackslash); }
std::string GetAllUsersDesktopDir(bool withBackslash) { return System().AllUsersDesktopDir(withBackslash); }
std::string GetStartMenuDir() { return System().StartMenuDir(); }
std::string GetProgramFilesDir() { return System().ProgramFilesDir(); }
std::string GetCommonFilesDir() { return System().CommonFilesDir(); }
std::string GetFontDir() { return System().FontDir(); }
std::string GetSystem16Dir() { return System().System16Dir(); }

std::string GetOriginExe() {
    if (g_originExeKnown) return g_originExe;
    const std::string fromSwitch = GetSwitchStr("/OriginExe=", "");
    // Without the switch nothing is cached, so the switch is read again on every call.
    if (fromSwitch.empty()) return ExePath(false);
    g_originExe = fromSwitch;
    g_originExeKnown = true;
    return g_originExe;
}

std::string GetOriginDir() {
    if (g_originDirKnown) return g_originDir;
    // "C:\App\setup.exe" gives "C:\App\" and then "C:\App"; an origin without "\" or ":" gives
    // empty text and the running program's folder, uncached.
    const std::string dir = WithBackslash(PathFolderPart(GetOriginExe(), SystemLeadByte), false);
    if (dir.empty()) return ExeDir(false);
    g_originDir = dir;
    g_originDirKnown = true;
    return g_originDir;
}

}  // namespace kx
