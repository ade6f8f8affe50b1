// Path arithmetic and fallback rules of the special-folder operations.
#include "sys/shelldir_core.h"

#include "util/utils.h"

namespace kx {

namespace {

// An empty test means no double-byte characters, so every byte stands alone.
bool Lead(const LeadByteTest& isLeadByte, char c) {
    return isLeadByte && isLeadByte(static_cast<unsigned char>(c));
}

// Start index of the last character (a double-byte character counts as one);
// npos for an empty text.
size_t LastCharStart(const std::string& s, const LeadByteTest& isLeadByte) {
    // A lead byte in the last position counts as one byte. Example with 0x81 a lead byte: "A",
    // 0x81, "\" gives character starts 0 and 1, so the last character starts at 1.
    size_t i = 0, last = std::string::npos;
    while (i < s.size()) {
        last = i;
        i += (Lead(isLeadByte, s[i]) && i + 1 < s.size()) ? 2 : 1;
    }
    return last;
}

bool EndsWithRealBackslash(const std::string& s, const LeadByteTest& isLeadByte) {
    const size_t last = LastCharStart(s, isLeadByte);
    // The last character must be a single byte, so a "\" that is the second byte of a double-byte
    // character is not taken; in the example above the result is false.
    return last != std::string::npos && last == s.size() - 1 && s[last] == '\\';
}

// Index of the last single-byte "\" or ":"; npos when none.
size_t LastDelimiter(const std::string& s, const LeadByteTest& isLeadByte) {
    // Same walk as LastCharStart, but a double-byte pair is skipped whole so neither of its bytes
    // is taken for a delimiter.
    size_t i = 0, found = std::string::npos;
    while (i < s.size()) {
        if (Lead(isLeadByte, s[i]) && i + 1 < s.size()) {
            i += 2;
            continue;
        }
        if (s[i] == '\\' || s[i] == ':') found = i;
        ++i;
    }
    return found;
}

}  // namespace

std::string PathFolderPart(const std::string& path, const LeadByteTest& isLeadByte) {
    const size_t d = LastDelimiter(path, isLeadByte);
    // The delimiter is kept: "C:\Dir\File.txt" has its last "\" at 6, giving "C:\Dir\"; "File.txt"
    // has none and gives empty text.
    return d == std::string::npos ? std::string() : path.substr(0, d + 1);
}

std::string PathWithBackslash(const std::string& path, bool add, const LeadByteTest& isLeadByte) {
    if (path.empty()) return path;
    std::string p = path;
    // Only paths over 2 characters lose their backslash, so "C:\" keeps it while "C:\Dir\" becomes
    // "C:\Dir"; with `add` the root stays "C:\" and nothing is doubled.
    if (p.size() > 2 && EndsWithRealBackslash(p, isLeadByte)) p.pop_back();
    if (add && !EndsWithRealBackslash(p, isLeadByte)) p += '\\';
    return p;
}

std::string FolderOfFile(const std::string& path, const LeadByteTest& isLeadByte) {
    // "C:\File.txt" gives "C:\" first, which is 3 characters long and so loses its backslash and
    // comes out as "C:".
    return PathWithBackslash(PathFolderPart(path, isLeadByte), false, isLeadByte);
}

std::string ParentFolderOf(const std::string& folder, const LeadByteTest& isLeadByte) {
    std::string f = folder;
    // A lone "\" keeps its backslash and yields "\"; "C:\ProgramData\" becomes "C:\ProgramData",
    // whose folder part is "C:\".
    if (f.size() > 1 && EndsWithRealBackslash(f, isLeadByte)) f.pop_back();
    return PathFolderPart(f, isLeadByte);
}

std::string System16Candidate(const std::string& systemDir) {
    // LastPos counts from 1 and gives 0 when absent. "C:\WINDOWS\SYSTEM32" gives 18, so two bytes
    // are erased from index 17, leaving "C:\WINDOWS\SYSTEM"; the last "32" is removed wherever it
    // sits.
    const int p = LastPos("32", systemDir);
    if (p == 0) return systemDir;
    std::string s = systemDir;
    s.erase(static_cast<size_t>(p - 1), 2);
    return s;
}

// --- special folders ---------------------------------------------------------

const char kShellFoldersKey[] =
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// Both keys are full paths with their root key's name in front, handed unchanged to registryValue.
const char kWindowsVersionKey[] = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";

bool ShellFolders::Usable(const std::string& folder) const {
    // Without a folderExists member nothing is usable, so every operation goes to its fallback.
    return !folder.empty() && s_.folderExists && s_.folderExists(folder);
}

std::string ShellFolders::Or(const std::string& folder, const std::function<std::string()>& fallback) const {
    // The fallback is only run when `folder` is not usable, so its own shell and registry calls
    // are skipped otherwise.
    return Usable(folder) ? folder : fallback();
}

// The parent of `folder` when `folder` exists; `folder` itself otherwise.
std::string ShellFolders::Parent(const std::string& folder) const {
    // A folder that does not exist comes back unchanged, so in a chain of Parent calls a failed
    // step is rejected by the Or that follows.
    return Usable(folder) ? ParentFolderOf(folder, s_.isLeadByte) : folder;
}

std::string ShellFolders::Slash(const std::string& path, bool add) const {
    return PathWithBackslash(path, add, s_.isLeadByte);
}

// The shell's special folder; else `leaf` under the user's folder when that
// exists; else `leaf` under the all-users folder.
std::string ShellFolders::UserThenAllUsers(int specialId, const std::string& leaf) const {
    // The shell is asked through the never-creating query; the user's branch is checked for
    // existence but the all-users branch is taken unchecked.
    return Or(Special(specialId), [&] {
        const std::string mine = UserDir(true) + leaf;
        return Usable(mine) ? mine : AllUsersDir(true) + leaf;
    });
}

std::string ShellFolders::MyDocumentsDir(bool withBackslash) const {
    // The shell query creates the documents folder when missing; the "My Documents" fallback is
    // not checked for existence.
    return Slash(Or(Shell(kCsidlPersonalCreate), [&] { return ProfileDir(true) + "My Documents"; }), withBackslash);
}

std::string ShellFolders::UserDir(bool withBackslash) const {
    const std::string documents = Shell(kCsidlPersonalCreate);
    // The parent is only taken when the documents folder exists, so a missing one leads to the
    // profile folder.
    const std::string parent = Usable(documents) ? ParentFolderOf(documents, s_.isLeadByte) : std::string();
    return Slash(Or(parent, [&] { return ProfileDir(false); }), withBackslash);
}

std::string ShellFolders::DocumentsAndSettingsDir(bool withBackslash) const {
    const std::string folder = Parent(Parent(Shell(kCsidlPersonalCreate)));
    return Slash(Or(folder, [&] { return ProfileDir(false); }), withBackslash);
}

std::string ShellFolders::UserAppDataDir(bool withBackslash) const {
    return Slash(Or(Shell(kCsidlAppDataCreate), [&] { return ProfileDir(true) + "Application Data"; }),
                 withBackslash);
}

std::string ShellFolders::UserLocalAppDataDir(bool withBackslash) const {
    // The local fallback is the same "Application Data" folder as the roaming one.
    return Slash(Or(Shell(kCsidlLocalAppDataCreate), [&] { return ProfileDir(true) + "Application Data"; }),
                 withBackslash);
}

std::string ShellFolders::UserStartMenuDir(bool withBackslash) const {
    return Slash(UserThenAllUsers(kCsidlStartMenu, "Start Menu"), withBackslash);
}

std::string ShellFolders::UserStartProgramMenuDir(bool withBackslash) const {
    return Slash(UserThenAllUsers(kCsidlPrograms, "Start Menu\\Programs"), withBackslash);
}

std::string ShellFolders::UserDesktopDir(bool withBackslash) const {
    return Slash(UserThenAllUsers(kCsidlDesktopDirectory, "Desktop"), withBackslash);
}

// Without an owner name the "Profiles" folder itself would come out: nobody's
// profile, so the Windows folder is taken then.
std::string ShellFolders::ProfileDir(bool withBackslash) const {
    // Neither the owner's profile text nor the Windows folder taken instead is checked beyond what
    // Or does; an empty Windows folder gives empty text.
    const std::string owner = Call(s_.registeredOwner);
    const std::string profile = owner.empty() ? std::string() : WindowsWith() + "Profiles\\" + owner;
    return Slash(Or(profile, [&] { return Call(s_.windowsDir); }), withBackslash);
}

std::string ShellFolders::AllUsersDir(bool withBackslash) const {
    const std::string data = Shell(kCsidlCommonAppDataCreate);
    // "C:\ProgramData" gives "C:\", which withBackslash false turns into "C:".
    const std::string parent = Usable(data) ? ParentFolderOf(data, s_.isLeadByte) : std::string();
    return Slash(Or(parent, [&] { return Call(s_.windowsDir); }), withBackslash);
}

std::string ShellFolders::AllUsersAppDataDir(bool withBackslash) const {
    // The fallback under the Windows folder is taken without checking that it exists.
    return Slash(Or(Shell(kCsidlCommonAppDataCreate), [&] { return WindowsWith() + "Application Data"; }),
                 withBackslash);
}

std::string ShellFolders::AllUsersDocumentsDir(bool withBackslash) const {
    return Slash(Or(Shell(kCsidlCommonDocumentsCreate), [&] { return WindowsWith() + "Documents"; }), withBackslash);
}

std::string ShellFolders::AllUsersStartMenuDir(bool withBackslash) const {
    // The all-users start menu and its siblings use the never-creating query, then a leaf under
    // AllUsersDir without an existence check.
    return Slash(Or(Special(kCsidlCommonStartMenu), [&] { return AllUsersDir(true) + "Start Menu"; }),
                 withBackslash);
}

std::string ShellFolders::AllUsersStartProgramMenuDir(bool withBackslash) const {
    return Slash(Or(Special(kCsidlCommonPrograms), [&] { return AllUsersDir(true) + "Start Menu\\Programs"; }),
                 withBackslash);
}

std::string ShellFolders::AllUsersDesktopDir(bool withBackslash) const {
    return Slash(Or(Special(kCsidlCommonDesktopDirectory), [&] { return AllUsersDir(true) + "Desktop"; }),
                 withBackslash);
}

// Registry texts come back unchecked and without backslash handling.
std::string ShellFolders::StartMenuDir() const { return Registry(kShellFoldersKey, "Start Menu"); }
std::string ShellFolders::ProgramFilesDir() const { return Registry(kWindowsVersionKey, "ProgramFilesDir"); }
std::string ShellFolders::CommonFilesDir() const { return Registry(kWindowsVersionKey, "CommonFilesDir"); }

std::string ShellFolders::FontDir() const {
    // Only the registry's text is checked for existence; the Windows folder's "Fonts" is taken
    // unchecked.
    return Or(Registry(kShellFoldersKey, "Fonts"), [&] { return WindowsWith() + "Fonts"; });
}

std::string ShellFolders::System16Dir() const {
    const std::string system = Call(s_.systemDir);
    // The candidate is checked first, then the Windows folder's "System", and the system folder is
    // taken unchecked last; a system folder without "32" is its own candidate and is returned when
    // it exists.
    return Or(System16Candidate(system), [&] { return Or(WindowsWith() + "System", [&] { return system; }); });
}

}  // namespace kx
