// Path arithmetic and the fallback rules of the special folders, against
// small worlds of existing folders, shell answers and registry values.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "sys/shelldir_core.h"
#include "util/utils.h"

using namespace kx;

namespace {

// Byte 0x81 starts a double-byte character (as in the Japanese code page).
const LeadByteTest kLead = [](unsigned char c) { return c == 0x81; };

TEST(ShellDirPath, FolderPartsParentsAndBackslashes) {
    struct Case {
        std::string path, folderPart, folderOfFile, parent;
    };
    const Case cases[] = {
        {"C:\\Dir\\File.txt", "C:\\Dir\\", "C:\\Dir", "C:\\Dir\\"},
        {"C:\\File.txt", "C:\\", "C:", "C:\\"},
        {"C:File", "C:", "C:", "C:"},
        {"File", "", "", ""},
        {"", "", "", ""},
        {"C:\\Users\\user1", "C:\\Users\\", "C:\\Users", "C:\\Users\\"},
        {"C:\\Users\\user1\\", "C:\\Users\\user1\\", "C:\\Users\\user1", "C:\\Users\\"},
        {"\\\\server\\share\\x", "\\\\server\\share\\", "\\\\server\\share", "\\\\server\\share\\"},
        // The second byte of a double-byte character is not a "\".
        {"C:\\A\\\x81\\", "C:\\A\\", "C:\\A", "C:\\A\\"},
        {"C:\\\x81\\B", "C:\\", "C:", "C:\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PathFolderPart(c.path, kLead), c.folderPart) << c.path;
        EXPECT_EQ(FolderOfFile(c.path, kLead), c.folderOfFile) << c.path;
        EXPECT_EQ(ParentFolderOf(c.path, kLead), c.parent) << c.path;
    }
    // "C:\ProgramData" has the parent "C:\", which loses its backslash when asked.
    EXPECT_EQ(PathWithBackslash(ParentFolderOf("C:\\ProgramData"), false), "C:");
    struct Slash {
        std::string path;
        bool add;
        std::string expected;
    };
    const Slash slashes[] = {
        {"C:\\Dir", true, "C:\\Dir\\"}, {"C:\\Dir\\", true, "C:\\Dir\\"}, {"C:\\Dir\\", false, "C:\\Dir"},
        {"C:\\", false, "C:"},          {"C:", true, "C:\\"},             {"\\\\", false, "\\\\"},
        {"", true, ""},                 {"C:\\\x81\\", false, "C:\\\x81\\"}, {"C:\\\x81\\", true, "C:\\\x81\\\\"},
    };
    for (const Slash& s : slashes)
        EXPECT_EQ(PathWithBackslash(s.path, s.add, kLead), s.expected) << s.path << " " << s.add;
    EXPECT_EQ(System16Candidate("C:\\WINDOWS\\SYSTEM32"), "C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(System16Candidate("C:\\W32\\SYS32"), "C:\\W32\\SYS");  // the last "32" only
    EXPECT_EQ(System16Candidate("C:\\WINDOWS\\SYSTEM"), "C:\\WINDOWS\\SYSTEM");
}

// A machine: the folders that exist, the answers of the two shell queries and
// registry values.
struct World {
    std::set<std::string> folders;  // upper case
    std::map<int, std::string> shell, special;
    std::map<std::string, std::string> registry;  // "key|name"
    std::string windows = "C:\\WINDOWS", system = "C:\\WINDOWS\\SYSTEM32", owner = "Ann";

    void Add(const std::string& folder) { folders.insert(UpperCase(PathWithBackslash(folder, false))); }
    ShellFolderSource Source() const {
        ShellFolderSource s;
        s.folderPath = [this](int id) { return shell.count(id) ? shell.at(id) : std::string(); };
        s.specialFolderPath = [this](int id) { return special.count(id) ? special.at(id) : std::string(); };
        s.windowsDir = [this] { return windows; };
        s.systemDir = [this] { return system; };
        s.registeredOwner = [this] { return owner; };
        s.registryValue = [this](const std::string& key, const std::string& name) {
            const auto it = registry.find(key + "|" + name);
            return it == registry.end() ? std::string() : it->second;
        };
        s.folderExists = [this](const std::string& p) {
            return folders.count(UpperCase(PathWithBackslash(p, false))) > 0;
        };
        return s;
    }
};

using Operation = std::function<std::string(const ShellFolders&)>;
struct Expect {
    const char* name;
    Operation op;
    std::string expected;
};

void Check(const World& w, const std::vector<Expect>& table) {
    const ShellFolderSource source = w.Source();
    const ShellFolders folders(source);
    for (const Expect& e : table) EXPECT_EQ(e.op(folders), e.expected) << e.name;
}

#define OP(method, slash) #method "(" #slash ")", [](const ShellFolders& f) { return f.method(slash); }
#define OP0(method) #method, [](const ShellFolders& f) { return f.method(); }

// A current system where every shell folder exists.
World ModernWorld() {
    World w;
    for (const char* f : {"C:\\", "C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM32", "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\Fonts",
                          "C:\\Users", "C:\\Users\\user1", "C:\\Users\\user1\\Documents", "C:\\ProgramData",
                          "C:\\Users\\user1\\AppData\\Roaming", "C:\\Users\\user1\\AppData\\Local", "C:\\Users\\Public\\Documents",
                          "C:\\SM", "C:\\SM\\Programs", "C:\\Desk", "C:\\ASM", "C:\\ASM\\Programs", "C:\\ADesk", "D:\\Fonts"})
        w.Add(f);
    w.shell = {{kCsidlPersonalCreate, "C:\\Users\\user1\\Documents"},
               {kCsidlAppDataCreate, "C:\\Users\\user1\\AppData\\Roaming"},
               {kCsidlLocalAppDataCreate, "C:\\Users\\user1\\AppData\\Local"},
               {kCsidlCommonAppDataCreate, "C:\\ProgramData"},
               {kCsidlCommonDocumentsCreate, "C:\\Users\\Public\\Documents"}};
    w.special = {{kCsidlStartMenu, "C:\\SM"},   {kCsidlPrograms, "C:\\SM\\Programs"},
                 {kCsidlDesktopDirectory, "C:\\Desk"}, {kCsidlCommonStartMenu, "C:\\ASM"},
                 {kCsidlCommonPrograms, "C:\\ASM\\Programs"}, {kCsidlCommonDesktopDirectory, "C:\\ADesk"}};
    w.registry = {{std::string(kShellFoldersKey) + "|Start Menu", "C:\\Reg\\Start Menu"},
                  {std::string(kShellFoldersKey) + "|Fonts", "D:\\Fonts"},
                  {std::string(kWindowsVersionKey) + "|ProgramFilesDir", "C:\\Program Files"},
                  {std::string(kWindowsVersionKey) + "|CommonFilesDir", "C:\\Program Files\\Common Files"}};
    return w;
}

TEST(ShellFolders, EveryFolderOfACurrentSystem) {
    Check(ModernWorld(),
          {
              {OP(MyDocumentsDir, false), "C:\\Users\\user1\\Documents"},
              {OP(MyDocumentsDir, true), "C:\\Users\\user1\\Documents\\"},
              {OP(UserDir, false), "C:\\Users\\user1"},
              {OP(UserDir, true), "C:\\Users\\user1\\"},
              {OP(DocumentsAndSettingsDir, false), "C:\\Users"},
              {OP(UserAppDataDir, false), "C:\\Users\\user1\\AppData\\Roaming"},
              {OP(UserLocalAppDataDir, true), "C:\\Users\\user1\\AppData\\Local\\"},
              {OP(UserStartMenuDir, false), "C:\\SM"},
              {OP(UserStartProgramMenuDir, false), "C:\\SM\\Programs"},
              {OP(UserDesktopDir, true), "C:\\Desk\\"},
              {OP(AllUsersDir, false), "C:"},
              {OP(AllUsersDir, true), "C:\\"},
              {OP(AllUsersAppDataDir, false), "C:\\ProgramData"},
              {OP(AllUsersDocumentsDir, false), "C:\\Users\\Public\\Documents"},
              {OP(AllUsersStartMenuDir, false), "C:\\ASM"},
              {OP(AllUsersStartProgramMenuDir, false), "C:\\ASM\\Programs"},
              {OP(AllUsersDesktopDir, false), "C:\\ADesk"},
              {OP(ProfileDir, false), "C:\\WINDOWS"},  // no "Profiles\Ann" here
              {OP0(StartMenuDir), "C:\\Reg\\Start Menu"},  // as registered, existing or not
              {OP0(ProgramFilesDir), "C:\\Program Files"},
              {OP0(CommonFilesDir), "C:\\Program Files\\Common Files"},
              {OP0(FontDir), "D:\\Fonts"},
              {OP0(System16Dir), "C:\\WINDOWS\\SYSTEM"},
          });
}

// An old system: no shell answers, no registry values; the profile folder
// of the registered owner exists with a few folders in it.
TEST(ShellFolders, FallbacksWithoutShellAnswers) {
    World w;
    for (const char* f : {"C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM32", "C:\\WINDOWS\\Profiles\\Ann",
                          "C:\\WINDOWS\\Profiles\\Ann\\Start Menu", "C:\\WINDOWS\\Desktop"})
        w.Add(f);
    Check(w, {
                 {OP(ProfileDir, false), "C:\\WINDOWS\\Profiles\\Ann"},
                 {OP(ProfileDir, true), "C:\\WINDOWS\\Profiles\\Ann\\"},
                 {OP(MyDocumentsDir, false), "C:\\WINDOWS\\Profiles\\Ann\\My Documents"},
                 {OP(UserDir, false), "C:\\WINDOWS\\Profiles\\Ann"},
                 {OP(DocumentsAndSettingsDir, false), "C:\\WINDOWS\\Profiles\\Ann"},
                 {OP(UserAppDataDir, false), "C:\\WINDOWS\\Profiles\\Ann\\Application Data"},
                 {OP(UserLocalAppDataDir, false), "C:\\WINDOWS\\Profiles\\Ann\\Application Data"},
                 {OP(AllUsersDir, false), "C:\\WINDOWS"},
                 {OP(AllUsersAppDataDir, true), "C:\\WINDOWS\\Application Data\\"},
                 {OP(AllUsersDocumentsDir, false), "C:\\WINDOWS\\Documents"},
                 // The user's start menu exists under the profile ...
                 {OP(UserStartMenuDir, false), "C:\\WINDOWS\\Profiles\\Ann\\Start Menu"},
                 // ... its programs do not: the all-users place, existing or not.
                 {OP(UserStartProgramMenuDir, false), "C:\\WINDOWS\\Start Menu\\Programs"},
                 // No desktop in the profile: the Windows folder's one.
                 {OP(UserDesktopDir, false), "C:\\WINDOWS\\Desktop"},
                 {OP(AllUsersStartMenuDir, false), "C:\\WINDOWS\\Start Menu"},
                 {OP(AllUsersStartProgramMenuDir, false), "C:\\WINDOWS\\Start Menu\\Programs"},
                 {OP(AllUsersDesktopDir, false), "C:\\WINDOWS\\Desktop"},
                 {OP0(StartMenuDir), ""},
                 {OP0(ProgramFilesDir), ""},
                 {OP0(CommonFilesDir), ""},
                 {OP0(FontDir), "C:\\WINDOWS\\Fonts"},
                 // Neither "SYSTEM" nor "System" exists: the system folder.
                 {OP0(System16Dir), "C:\\WINDOWS\\SYSTEM32"},
             });
}

// Shell answers and registered folders that name missing folders give way
// to the fallbacks exactly like empty answers.
TEST(ShellFolders, MissingFoldersGiveWayLikeEmptyAnswers) {
    World w = ModernWorld();
    w.folders.clear();
    for (const char* f : {"C:\\WINDOWS", "C:\\WINDOWS\\System", "D:\\Sys32"}) w.Add(f);
    w.system = "D:\\Sys32";
    w.owner = "Nobody";
    Check(w, {
                 {OP(MyDocumentsDir, false), "C:\\WINDOWS\\My Documents"},  // no profile: the Windows folder
                 {OP(UserDir, true), "C:\\WINDOWS\\"},
                 {OP(DocumentsAndSettingsDir, false), "C:\\WINDOWS"},
                 {OP(UserAppDataDir, false), "C:\\WINDOWS\\Application Data"},
                 {OP(AllUsersDir, false), "C:\\WINDOWS"},
                 {OP(AllUsersDocumentsDir, false), "C:\\WINDOWS\\Documents"},
                 {OP(UserStartMenuDir, false), "C:\\WINDOWS\\Start Menu"},
                 {OP(AllUsersDesktopDir, false), "C:\\WINDOWS\\Desktop"},
                 {OP0(FontDir), "C:\\WINDOWS\\Fonts"},
                 // "D:\Sys" is missing, the Windows folder's "System" exists.
                 {OP0(System16Dir), "C:\\WINDOWS\\System"},
             });
}

// The documents folder exists but its parents do not (a folder mapped onto
// a drive root): each step up is taken only while the folder exists.
TEST(ShellFolders, ParentsOfTheDocumentsFolder) {
    World w;
    for (const char* f : {"C:\\WINDOWS", "P:\\Docs"}) w.Add(f);
    w.shell = {{kCsidlPersonalCreate, "P:\\Docs"}};
    Check(w, {
                 {OP(UserDir, false), "C:\\WINDOWS"},  // the parent "P:\" does not exist
                 {OP(DocumentsAndSettingsDir, false), "C:\\WINDOWS"},
             });
    w.Add("P:\\");
    Check(w, {
                 {OP(UserDir, false), "P:"},
                 {OP(DocumentsAndSettingsDir, false), "P:"},
             });
}

}  // namespace

namespace {

// Without a registered owner the "Profiles" folder itself is nobody's profile.
TEST(ShellFolders, NoOwnerNoProfile) {
    World w;
    for (const char* f : {"C:\\WINDOWS", "C:\\WINDOWS\\Profiles"}) w.Add(f);
    w.owner = "";
    Check(w, {
                 {OP(ProfileDir, false), "C:\\WINDOWS"},
                 {OP(UserDir, false), "C:\\WINDOWS"},
             });
    w.owner = "Ann";
    w.Add("C:\\WINDOWS\\Profiles\\Ann");
    Check(w, {{OP(ProfileDir, false), "C:\\WINDOWS\\Profiles\\Ann"}});
}

}  // namespace
