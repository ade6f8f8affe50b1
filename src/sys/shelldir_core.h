// Path arithmetic and fallback rules of the special-folder operations,
// portable. Paths are single-byte texts in the system code page; `isLeadByte`
// (may be empty) tells which bytes start a double-byte character, whose second
// byte is never taken for a "\".
#pragma once
#include <functional>
#include <string>

namespace kx {

using LeadByteTest = std::function<bool(unsigned char)>;

// The path up to and including its last "\" or ":" ("C:\Dir\" for
// "C:\Dir\File.txt", "C:" for "C:File"); empty when it has neither.
std::string PathFolderPart(const std::string& path, const LeadByteTest& isLeadByte = {});
// The trailing backslash set as asked: one is removed when the path is longer
// than 2 characters and ends with a real "\", then one is added with `add`.
// An empty path stays empty.
std::string PathWithBackslash(const std::string& path, bool add, const LeadByteTest& isLeadByte = {});
// The folder holding a file, without a trailing backslash: "C:\Dir" for
// "C:\Dir\File.txt", "C:" for "C:\File.txt".
std::string FolderOfFile(const std::string& path, const LeadByteTest& isLeadByte = {});
// The parent of a folder (a trailing backslash of `folder` is ignored), with
// its trailing backslash: "C:\Users\" for "C:\Users\user1", "C:\" for
// "C:\ProgramData"; empty when the folder has no parent in its text.
std::string ParentFolderOf(const std::string& folder, const LeadByteTest& isLeadByte = {});
// The 16-bit system folder that goes with a system folder: its last "32"
// removed ("C:\WINDOWS\SYSTEM32" gives "C:\WINDOWS\SYSTEM"); the folder
// itself when it holds no "32".
std::string System16Candidate(const std::string& systemDir);

// --- special folders ---------------------------------------------------------

// Folder ids of the shell (0x8000 added: create the folder when missing).
constexpr int kCsidlPrograms = 2;
constexpr int kCsidlStartMenu = 11;
constexpr int kCsidlDesktopDirectory = 16;
constexpr int kCsidlCommonStartMenu = 22;
constexpr int kCsidlCommonPrograms = 23;
constexpr int kCsidlCommonDesktopDirectory = 25;
constexpr int kCsidlPersonalCreate = 0x8005;
constexpr int kCsidlAppDataCreate = 0x801A;
constexpr int kCsidlLocalAppDataCreate = 0x801C;
constexpr int kCsidlCommonAppDataCreate = 0x8023;
constexpr int kCsidlCommonDocumentsCreate = 0x802E;

// Registry places of the registered folders.
extern const char kShellFoldersKey[];    // HKCU ...\Explorer\Shell Folders
extern const char kWindowsVersionKey[];  // HKLM ...\Windows\CurrentVersion

// Where the special folders come from. A missing member gives empty text
// (or false); the folder operations then take their fallbacks.
struct ShellFolderSource {
    // The two shell queries: folder path by id ("SHGetFolderPathA", ids with
    // 0x8000 create the folder) and special folder path by id
    // ("SHGetSpecialFolderPathA", never creating); empty when unavailable.
    std::function<std::string(int folderId)> folderPath;
    std::function<std::string(int folderId)> specialFolderPath;
    // The Windows and the system folder, without a trailing backslash.
    std::function<std::string()> windowsDir;
    std::function<std::string()> systemDir;
    // The registered owner of the machine (the "<UserName>" value).
    std::function<std::string()> registeredOwner;
    // Value `name` of the registry key `key` (normal view); empty when missing.
    std::function<std::string(const std::string& key, const std::string& name)> registryValue;
    std::function<bool(const std::string& path)> folderExists;
    LeadByteTest isLeadByte;
};

// Each operation returns its folder with or without one trailing backslash
// as asked. A source gives way to the fallback when its text is empty or the
// folder does not exist.
class ShellFolders {
public:
    explicit ShellFolders(const ShellFolderSource& source) : s_(source) {}

    // The documents folder; the profile folder's "My Documents".
    std::string MyDocumentsDir(bool withBackslash) const;
    // The parent of the documents folder; the profile folder.
    std::string UserDir(bool withBackslash) const;
    // Two levels above the documents folder, each step taken while the folder
    // exists; the profile folder.
    std::string DocumentsAndSettingsDir(bool withBackslash) const;
    // Application data (roaming, local); the profile folder's "Application Data".
    std::string UserAppDataDir(bool withBackslash) const;
    std::string UserLocalAppDataDir(bool withBackslash) const;
    // Start menu, its programs and the desktop of the user: the shell's
    // folder, else the folder under the user's folder, else under the
    // all-users folder.
    std::string UserStartMenuDir(bool withBackslash) const;
    std::string UserStartProgramMenuDir(bool withBackslash) const;
    std::string UserDesktopDir(bool withBackslash) const;
    // The Windows folder's "Profiles\" + the registered owner; the Windows folder.
    std::string ProfileDir(bool withBackslash) const;

    // The parent of the all-users application data; the Windows folder.
    std::string AllUsersDir(bool withBackslash) const;
    // All-users application data and documents; "Application Data" and
    // "Documents" in the Windows folder.
    std::string AllUsersAppDataDir(bool withBackslash) const;
    std::string AllUsersDocumentsDir(bool withBackslash) const;
    // All-users start menu, its programs and desktop: the shell's folder,
    // else the folder under the all-users folder.
    std::string AllUsersStartMenuDir(bool withBackslash) const;
    std::string AllUsersStartProgramMenuDir(bool withBackslash) const;
    std::string AllUsersDesktopDir(bool withBackslash) const;

    // Registered folders as the registry holds them; empty when missing.
    std::string StartMenuDir() const;
    std::string ProgramFilesDir() const;
    std::string CommonFilesDir() const;
    // The user's registered fonts folder when it exists; the Windows folder's "Fonts".
    std::string FontDir() const;
    // The system folder without its last "32" when that exists, else the
    // Windows folder's "System" when that exists, else the system folder.
    std::string System16Dir() const;

private:
    bool Usable(const std::string& folder) const;
    std::string Or(const std::string& folder, const std::function<std::string()>& fallback) const;
    std::string Parent(const std::string& folder) const;
    std::string Slash(const std::string& path, bool add) const;
    std::string Call(const std::function<std::string()>& f) const { return f ? f() : std::string(); }
    std::string Shell(int id) const { return s_.folderPath ? s_.folderPath(id) : std::string(); }
    std::string Special(int id) const { return s_.specialFolderPath ? s_.specialFolderPath(id) : std::string(); }
    std::string WindowsWith() const { return Slash(Call(s_.windowsDir), true); }
    std::string Registry(const char* key, const char* name) const {
        return s_.registryValue ? s_.registryValue(key, name) : std::string();
    }
    std::string UserThenAllUsers(int specialId, const std::string& leaf) const;

    const ShellFolderSource& s_;
};

}  // namespace kx
