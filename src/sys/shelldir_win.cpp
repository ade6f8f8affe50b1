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

constexpr DWORD kShellBufferSize = 1025;

bool SystemLeadByte(unsigned char c) { return IsDBCSLeadByte(c) != 0; }

bool Usable(const std::string& folder) { return !folder.empty() && FolderExists(folder); }

// `folder` when it exists, else `fallback`.
template <typename F>
std::string Or(const std::string& folder, F fallback) {
    return Usable(folder) ? folder : fallback();
}

// The parent of `folder` when `folder` exists; `folder` itself otherwise.
std::string ParentWhileExists(const std::string& folder) {
    return Usable(folder) ? ParentFolderOf(folder, SystemLeadByte) : folder;
}

// `first` + `leaf` when that exists, else `second` + `leaf`.
std::string UnderFirstExisting(const std::string& first, const std::string& second, const std::string& leaf) {
    const std::string a = first + leaf;
    return Usable(a) ? a : second + leaf;
}

const char kShellFoldersKey[] = "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
const char kCurrentVersionKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

bool g_originExeKnown = false;
std::string g_originExe;
bool g_originDirKnown = false;
std::string g_originDir;

}  // namespace

std::string GetFolderPath(int folderId) {
    typedef HRESULT(WINAPI * Fn)(HWND, int, HANDLE, DWORD, LPSTR);
    Fn fn = reinterpret_cast<Fn>(SystemProc("SHFolder.dll", "SHGetFolderPathA"));
    if (!fn) return "";
    char buf[kShellBufferSize] = {0};
    if (fn(nullptr, folderId, nullptr, 0, buf) != 0) return "";
    buf[kShellBufferSize - 1] = 0;
    return buf;
}

std::string GetSpecialFolderPath(int folderId) {
    typedef BOOL(WINAPI * Fn)(HWND, LPSTR, int, BOOL);
    Fn fn = reinterpret_cast<Fn>(SystemProc("shell32.dll", "SHGetSpecialFolderPathA"));
    if (!fn) return "";
    char buf[kShellBufferSize] = {0};
    if (!fn(nullptr, buf, folderId, FALSE)) return "";
    buf[kShellBufferSize - 1] = 0;
    return buf;
}

// The documents folder; "My Documents" in the profile folder when it is missing.
std::string GetMyDocumentsDir(bool withBackslash) {
    return WithBackslash(
        Or(GetFolderPath(kCsidlPersonalCreate), [] { return GetProfileDir(true) + "My Documents"; }), withBackslash);
}

// The parent of the documents folder; the profile folder when that is missing.
std::string GetUserDir(bool withBackslash) {
    const std::string documents = GetFolderPath(kCsidlPersonalCreate);
    const std::string parent = Usable(documents) ? ParentFolderOf(documents, SystemLeadByte) : std::string();
    return WithBackslash(Or(parent, [] { return GetProfileDir(false); }), withBackslash);
}

// Two levels above the documents folder, each step taken while the folder
// exists; the profile folder when the result is missing.
std::string GetDocumentsAndSettingsDir(bool withBackslash) {
    const std::string folder = ParentWhileExists(ParentWhileExists(GetFolderPath(kCsidlPersonalCreate)));
    return WithBackslash(Or(folder, [] { return GetProfileDir(false); }), withBackslash);
}

std::string GetUserAppDataDir(bool withBackslash) {
    return WithBackslash(
        Or(GetFolderPath(kCsidlAppDataCreate), [] { return GetProfileDir(true) + "Application Data"; }),
        withBackslash);
}

std::string GetUserLocalAppDataDir(bool withBackslash) {
    return WithBackslash(
        Or(GetFolderPath(kCsidlLocalAppDataCreate), [] { return GetProfileDir(true) + "Application Data"; }),
        withBackslash);
}

std::string GetUserStartMenuDir(bool withBackslash) {
    return WithBackslash(Or(GetSpecialFolderPath(kCsidlStartMenu),
                            [] { return UnderFirstExisting(GetUserDir(true), GetAllUsersDir(true), "Start Menu"); }),
                         withBackslash);
}

std::string GetUserStartProgramMenuDir(bool withBackslash) {
    return WithBackslash(Or(GetSpecialFolderPath(kCsidlPrograms),
                            [] {
                                return UnderFirstExisting(GetUserDir(true), GetAllUsersDir(true),
                                                          "Start Menu\\Programs");
                            }),
                         withBackslash);
}

std::string GetUserDesktopDir(bool withBackslash) {
    return WithBackslash(Or(GetSpecialFolderPath(kCsidlDesktopDirectory),
                            [] { return UnderFirstExisting(GetUserDir(true), GetAllUsersDir(true), "Desktop"); }),
                         withBackslash);
}

// The Windows folder's "Profiles\" + the registered owner; the Windows folder
// when that is missing.
std::string GetProfileDir(bool withBackslash) {
    return WithBackslash(Or(WindowsDir(true) + "Profiles\\" + GetRegisteredOwner(), [] { return WindowsDir(false); }),
                         withBackslash);
}

// The parent of the all-users application data folder; the Windows folder
// when that is missing.
std::string GetAllUsersDir(bool withBackslash) {
    const std::string data = GetFolderPath(kCsidlCommonAppDataCreate);
    const std::string parent = Usable(data) ? ParentFolderOf(data, SystemLeadByte) : std::string();
    return WithBackslash(Or(parent, [] { return WindowsDir(false); }), withBackslash);
}

std::string GetAllUsersAppDataDir(bool withBackslash) {
    return WithBackslash(
        Or(GetFolderPath(kCsidlCommonAppDataCreate), [] { return WindowsDir(true) + "Application Data"; }),
        withBackslash);
}

std::string GetAllUsersDocumentsDir(bool withBackslash) {
    return WithBackslash(
        Or(GetFolderPath(kCsidlCommonDocumentsCreate), [] { return WindowsDir(true) + "Documents"; }),
        withBackslash);
}

std::string GetAllUsersStartMenuDir(bool withBackslash) {
    return WithBackslash(
        Or(GetSpecialFolderPath(kCsidlCommonStartMenu), [] { return GetAllUsersDir(true) + "Start Menu"; }),
        withBackslash);
}

std::string GetAllUsersStartProgramMenuDir(bool withBackslash) {
    return WithBackslash(Or(GetSpecialFolderPath(kCsidlCommonPrograms),
                            [] { return GetAllUsersDir(true) + "Start Menu\\Programs"; }),
                         withBackslash);
}

std::string GetAllUsersDesktopDir(bool withBackslash) {
    return WithBackslash(
        Or(GetSpecialFolderPath(kCsidlCommonDesktopDirectory), [] { return GetAllUsersDir(true) + "Desktop"; }),
        withBackslash);
}

std::string GetStartMenuDir() { return ReadRegistryValue(kShellFoldersKey, "Start Menu", "", DefaultRegistryView64); }

std::string GetProgramFilesDir() {
    return ReadRegistryValue(kCurrentVersionKey, "ProgramFilesDir", "", DefaultRegistryView64);
}

std::string GetCommonFilesDir() {
    return ReadRegistryValue(kCurrentVersionKey, "CommonFilesDir", "", DefaultRegistryView64);
}

std::string GetFontDir() {
    return Or(ReadRegistryValue(kShellFoldersKey, "Fonts", "", DefaultRegistryView64),
              [] { return WindowsDir(true) + "Fonts"; });
}

std::string GetSystem16Dir() {
    const std::string system = SystemDir(false);
    return Or(System16Candidate(system), [&system] { return Or(WindowsDir(true) + "System", [&system] { return system; }); });
}

std::string GetOriginExe() {
    if (g_originExeKnown) return g_originExe;
    const std::string fromSwitch = GetSwitchStr("/OriginExe=", "");
    if (fromSwitch.empty()) return ExePath(false);
    g_originExe = fromSwitch;
    g_originExeKnown = true;
    return g_originExe;
}

std::string GetOriginDir() {
    if (g_originDirKnown) return g_originDir;
    const std::string dir = WithBackslash(PathFolderPart(GetOriginExe(), SystemLeadByte), false);
    if (dir.empty()) return ExeDir(false);
    g_originDir = dir;
    g_originDirKnown = true;
    return g_originDir;
}

}  // namespace kx
