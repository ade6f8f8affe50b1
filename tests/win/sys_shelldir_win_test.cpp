// The special folders of the test prefix: every operation gives an existing
// folder (checked against the prefix's environment where it names the same
// folder), the shell functions come from the system folder, and the
// registry-fed folders take their fallbacks when the registered folder is
// missing.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sys/files.h"
#include "sys/registry.h"
#include "sys/shelldir.h"
#include "util/utils.h"
#include "util/winutils.h"

using namespace kx;

namespace {

// Returns the variable's text, or an empty string both when it is unset (the call returns 0) and
// when it does not fit the MAX_PATH+1 buffer (the call then returns a size of at least the buffer
// size).
std::string Env(const char* name) {
    char buf[MAX_PATH + 1] = {0};
    const DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

// One row of the folder table: a name used only in failure messages, the getter called with the
// trailing-backslash flag, and the path it must match case-insensitively.
struct Op {
    const char* name;
    std::function<std::string(bool)> get;
    std::string expected;  // empty: only "an existing folder"
};

// Each row must name an existing folder and match its expected path, if it has one. Without the
// flag, a result may end in a backslash only when it is a root such as "C:\" (three characters).
TEST(ShellDirWin, EveryFolderOperationGivesAnExistingFolder) {
    const std::string windows = WindowsDir(false);
    const std::string profile = Env("USERPROFILE");
    // The User and DocumentsAndSettings rows derive their expected paths from this value, so an
    // empty profile would make those checks meaningless.
    ASSERT_FALSE(profile.empty());
    // Getters that take no flag are wrapped in lambdas that ignore it, so every row has the same
    // signature. For those rows, get(true) returns the plain text.
    const Op ops[] = {
        {"MyDocuments", GetMyDocumentsDir, ""},
        {"User", GetUserDir, profile},
        {"DocumentsAndSettings", GetDocumentsAndSettingsDir, FolderOfFile(profile)},
        {"UserAppData", GetUserAppDataDir, Env("APPDATA")},
        {"UserLocalAppData", GetUserLocalAppDataDir, Env("LOCALAPPDATA")},
        {"UserStartMenu", GetUserStartMenuDir, Env("APPDATA") + "\\Microsoft\\Windows\\Start Menu"},
        {"UserStartProgramMenu", GetUserStartProgramMenuDir, Env("APPDATA") + "\\Microsoft\\Windows\\Start Menu\\Programs"},
        {"UserDesktop", GetUserDesktopDir, ""},
        {"AllUsers", GetAllUsersDir, FolderOfFile(Env("ProgramData"))},
        {"AllUsersAppData", GetAllUsersAppDataDir, Env("ProgramData")},
        {"AllUsersDocuments", GetAllUsersDocumentsDir, Env("PUBLIC") + "\\Documents"},
        {"AllUsersStartMenu", GetAllUsersStartMenuDir, Env("ProgramData") + "\\Microsoft\\Windows\\Start Menu"},
        {"AllUsersStartProgramMenu", GetAllUsersStartProgramMenuDir,
         Env("ProgramData") + "\\Microsoft\\Windows\\Start Menu\\Programs"},
        {"AllUsersDesktop", GetAllUsersDesktopDir, Env("PUBLIC") + "\\Desktop"},
        // No "Profiles\<owner>" in the prefix: the Windows folder.
        {"Profile", GetProfileDir, windows},
        {"ProgramFiles", [](bool) { return GetProgramFilesDir(); }, Env("ProgramFiles")},
        {"CommonFiles", [](bool) { return GetCommonFilesDir(); }, Env("CommonProgramFiles")},
        {"Font", [](bool) { return GetFontDir(); }, windows + "\\Fonts"},
        {"System16", [](bool) { return GetSystem16Dir(); }, ""},
        {"StartMenu", [](bool) { return GetStartMenuDir(); }, Env("APPDATA") + "\\Microsoft\\Windows\\Start Menu"},
    };
    for (const Op& op : ops) {
        const std::string plain = op.get(false);
        EXPECT_TRUE(FolderExists(plain)) << op.name << ": " << plain;
        if (!op.expected.empty()) EXPECT_TRUE(SameText(plain, op.expected)) << op.name << ": " << plain;
        // EndsWith takes the suffix first. The size test lets a three-character root keep its
        // backslash.
        EXPECT_FALSE(EndsWith("\\", plain) && plain.size() > 3) << op.name << ": " << plain;
        // The slashed form is checked only for rows without an expected path and for Profile. When
        // get(true) equals the plain text, as it does for a root or a lambda row, nothing is
        // compared. Otherwise the result must be the plain text plus exactly one backslash.
        if (op.expected.empty() || op.name == std::string("Profile")) {
            const std::string slashed = op.get(true);
            if (slashed != plain) EXPECT_EQ(slashed, plain + "\\") << op.name;
        }
    }
    // Unlike the loop, this check does not accept a slashed form equal to the plain one.
    EXPECT_EQ(GetMyDocumentsDir(true), GetMyDocumentsDir(false) + "\\");
    // AllUsers has an expected path, so the loop skips its slashed form; it is checked here
    // instead.
    EXPECT_EQ(GetAllUsersDir(true), GetAllUsersDir(false) + "\\");
    // The documents folder is the one the shell reports, and the user's folder is its parent.
    EXPECT_EQ(GetMyDocumentsDir(false), GetFolderPath(kCsidlPersonalCreate));
    // The slashed form of GetUserDir is compared, so the parent folder is expected with its
    // trailing backslash.
    EXPECT_EQ(GetUserDir(true), ParentFolderOf(GetMyDocumentsDir(false)));
    EXPECT_EQ(GetUserDesktopDir(false), GetSpecialFolderPath(kCsidlDesktopDirectory));
    // "SYSTEM32" loses its "32": the prefix has both folders.
    EXPECT_TRUE(SameText(GetSystem16Dir(), System16Candidate(SystemDir(false)))) << GetSystem16Dir();
}

TEST(ShellDirWin, ShellQueriesAnswerOnlyForKnownFolders) {
    // These are exact comparisons, unlike the SameText checks in the table test.
    EXPECT_EQ(GetFolderPath(kCsidlAppDataCreate), Env("APPDATA"));
    EXPECT_EQ(GetSpecialFolderPath(kCsidlCommonStartMenu),
              GetAllUsersStartMenuDir(false));
    // An id the shell does not know: empty text, no failure.
    EXPECT_EQ(GetFolderPath(0x7F), "");
    EXPECT_EQ(GetSpecialFolderPath(0x7F), "");
}

// Sets (or, with an empty value, removes) a value for the life of the object.
class ValueFor {
public:
    // Creates the subkey if it is absent and saves the current value's bytes and type for the
    // destructor. It then deletes the value (for an empty value) or writes it as REG_SZ, including
    // the terminating zero (size + 1). The view bits are ORed into the access mask, so
    // KEY_WOW64_64KEY reaches the 64-bit view.
    ValueFor(HKEY root, const std::string& sub, const char* name, const std::string& value, REGSAM view = 0)
        : root_(root), sub_(sub), name_(name), view_(view) {
        HKEY key = nullptr;
        RegCreateKeyExA(root_, sub_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr, &key, nullptr);
        char buf[1024] = {0};
        DWORD size = sizeof buf, type = 0;
        had_ = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) == ERROR_SUCCESS;
        // The saved bytes include whatever terminator the query returned, so the destructor writes
        // back the same byte count and type.
        if (had_) old_.assign(buf, size), oldType_ = type;
        // An empty string therefore cannot be stored through this class; it always means "no
        // value".
        if (value.empty()) RegDeleteValueA(key, name);
        else RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1));
        RegCloseKey(key);
    }
    // Restores the value as it was before the constructor ran, or deletes it if there was none. If
    // the key cannot be opened, nothing is restored.
    ~ValueFor() {
        HKEY key = nullptr;
        if (RegOpenKeyExA(root_, sub_.c_str(), 0, KEY_ALL_ACCESS | view_, &key) != ERROR_SUCCESS) return;
        if (had_) RegSetValueExA(key, name_, 0, oldType_, reinterpret_cast<const BYTE*>(old_.data()),
                                 static_cast<DWORD>(old_.size()));
        else RegDeleteValueA(key, name_);
        RegCloseKey(key);
    }

private:
    HKEY root_;
    std::string sub_;
    // Only the pointer is kept, so the name must outlive the object; every use here passes a
    // string literal.
    const char* name_;
    REGSAM view_;
    bool had_ = false;
    std::string old_;
    DWORD oldType_ = REG_SZ;
};

// Used relative to HKEY_CURRENT_USER in the test below.
const char kShellFoldersSub[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

TEST(ShellDirWin, RegisteredFoldersAndTheirFallbacks) {
    const std::string windows = WindowsDir(false);
    // TempDir(true) ends in a separator, so the folder name follows it directly. The process id
    // keeps parallel runs apart.
    const std::string mine = TempDir(true) + "kxfonts" + IntToStr(GetCurrentProcessId());
    // ASSERT stops the test if the folder already exists, so cleanup never removes a folder this
    // test did not create.
    ASSERT_TRUE(CreateDirectoryA(mine.c_str(), nullptr));
    {
        // A registered folder that exists is returned as-is.
        ValueFor fonts(HKEY_CURRENT_USER, kShellFoldersSub, "Fonts", mine);
        EXPECT_EQ(GetFontDir(), mine);
    }
    {
        // A registered folder that does not exist falls back to the Fonts folder under Windows.
        ValueFor fonts(HKEY_CURRENT_USER, kShellFoldersSub, "Fonts", mine + "\\missing");
        EXPECT_EQ(GetFontDir(), windows + "\\Fonts");
    }
    {
        // An empty value deletes the registry entry, which gives the same fallback as a missing
        // folder.
        ValueFor fonts(HKEY_CURRENT_USER, kShellFoldersSub, "Fonts", "");
        EXPECT_EQ(GetFontDir(), windows + "\\Fonts");
    }
    {
        // The start menu of the registry is taken as registered, even missing.
        ValueFor start(HKEY_CURRENT_USER, kShellFoldersSub, "Start Menu", mine + "\\missing");
        EXPECT_EQ(GetStartMenuDir(), mine + "\\missing");
    }
    // The folder is still empty here, since "missing" was never created, so removal can succeed.
    RemoveDirectoryA(mine.c_str());
}

// With a "Profiles" folder of the registered owner in the Windows folder, the
// profile folder is that one; the "Profiles" folder itself is nobody's.
TEST(ShellDirWin, ProfileFolderOfTheRegisteredOwner) {
    const std::string owner = "KxOwner" + IntToStr(GetCurrentProcessId());
    const std::string versionSub = CurrentVersionKey().substr(19);
    // On 64-bit Windows the value goes into the 64-bit view, where GetRegisteredOwner is expected
    // to read it. The old owner comes back when this object is destroyed at the end of the test.
    ValueFor registered(HKEY_LOCAL_MACHINE, versionSub, "RegisteredOwner", owner,
                        Is64BitWindows() ? KEY_WOW64_64KEY : 0);
    ASSERT_EQ(GetRegisteredOwner(), owner);
    const std::string profiles = WindowsDir(true) + "Profiles";
    const std::string profile = profiles + "\\" + owner;
    // Cleanup removes "Profiles" only if this test created it.
    const bool hadProfiles = FolderExists(profiles);
    // Ensures that the removal at the end never deletes a real profile folder.
    ASSERT_FALSE(FolderExists(profile));
    // The result is ignored because "Profiles" may already exist.
    CreateDirectoryA(profiles.c_str(), nullptr);
    ASSERT_TRUE(CreateDirectoryA(profile.c_str(), nullptr));
    EXPECT_EQ(GetProfileDir(false), profile);
    EXPECT_EQ(GetProfileDir(true), profile + "\\");
    {
        // A single space reads back as no owner, so the profile falls back to the Windows folder
        // even though the owner's folder still exists under "Profiles".
        ValueFor blank(HKEY_LOCAL_MACHINE, versionSub, "RegisteredOwner", " ", Is64BitWindows() ? KEY_WOW64_64KEY : 0);
        ASSERT_EQ(GetRegisteredOwner(), "");
        EXPECT_EQ(GetProfileDir(false), WindowsDir(false));
    }
    RemoveDirectoryA(profile.c_str());
    if (!hadProfiles) RemoveDirectoryA(profiles.c_str());
    // The owner is still registered here, but its folder is gone, so the Windows folder is
    // returned again.
    EXPECT_EQ(GetProfileDir(false), WindowsDir(false));
}

}  // namespace
