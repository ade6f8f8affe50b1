// Directory variables with the values of the test prefix: account and
// machine names, folders, the locale's date parts, full paths and the clock.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "sys/dirvars.h"
#include "sys/files.h"
#include "sys/registry.h"
#include "sys/shelldir.h"
#include "util/utils.h"
#include "util/winutils.h"

using namespace kx;

namespace {

// Returns the variable's value, or an empty string when it is unset or longer than the buffer. On
// success GetEnvironmentVariableA returns the length without the terminator. When the value does
// not fit, it returns the size needed, which is at least sizeof buf, so the check rejects it.
std::string EnvFolder(const char* name) {
    char buf[MAX_PATH + 1] = {0};
    const DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
    return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

// ClearExpansionInputs runs before and after every test, so each test starts from the same inputs
// whatever order the tests run in.
class DirVarsWinTest : public ::testing::Test {
protected:
    void SetUp() override { ClearExpansionInputs(); }
    void TearDown() override { ClearExpansionInputs(); }
};

TEST_F(DirVarsWinTest, AccountAndMachineValues) {
    char user[257] = {0};
    DWORD n = sizeof user;
    ASSERT_TRUE(GetUserNameA(user, &n));
    char computer[MAX_COMPUTERNAME_LENGTH + 1] = {0};
    // GetUserNameA overwrote n with the length it wrote, so n is reset to this buffer's size
    // before it is reused as the in/out size.
    n = sizeof computer;
    ASSERT_TRUE(GetComputerNameA(computer, &n));
    EXPECT_EQ(ExpandVariables("<LoggedUserName>", "\\", false, false, false), user);
    EXPECT_EQ(ExpandVariables("<ComputerName>", "\\", false, false, false), computer);
    // Three variables in one text expand where they stand, and the separators between them stay
    // unchanged.
    EXPECT_EQ(ExpandVariables("<UserName>|<CompanyName>|<CurrentDomainName>", "\\", false, false, false),
              GetRegisteredOwner() + "|" + GetRegisteredOrganization() + "|" + GetCurrentDomainName());
}

TEST_F(DirVarsWinTest, FoldersOfThePrefix) {
    // This gives <InstallDir> the value C:\Prog. The last case then shows that sub\.. is folded
    // away, giving C:\Prog\App.exe.
    SetInstallDirs("C:\\Prog", "", "");
    const std::string windows = WindowsDir(false);
    const std::string system = SystemDir(false);
    ASSERT_TRUE(FolderExists(windows));
    struct Case {
        const char* text;
        std::string expected;
    };
    // Expectations built from a call with true get "x" or "a" appended with no backslash of their
    // own. The text's backslash after the variable must therefore not appear twice. For WinDir
    // "C:\Windows", <WinDrive> is "C:\" and <WinDisk> is "C:".
    const Case cases[] = {
        {"<WinDir>\\notepad.exe", windows + "\\notepad.exe"},
        {"<WinSysDir>\\kernel32.dll", system + "\\kernel32.dll"},
        {"<WinSys32Dir>", system},
        {"<System16 Directory>", GetSystem16Dir()},
        {"<TempDir>\\x", TempDir(true) + "x"},
        {"<SrcDir>\\a", ExeDir(true) + "a"},
        {"<OriginDir>\\a", ExeDir(true) + "a"},
        {"<WinDrive>|<WinDisk>", windows.substr(0, 3) + "|" + windows.substr(0, 2)},
        {"<ProgramFilesDir>", EnvFolder("ProgramFiles")},
        {"<CommonFilesDir>", EnvFolder("CommonProgramFiles")},
        {"<FontDir>", windows + "\\Fonts"},
        {"<UserAppDataDir>", GetFolderPath(kCsidlAppDataCreate)},
        {"<AllUsersAppDataDir>", GetFolderPath(kCsidlCommonAppDataCreate)},
        {"<MyDocumentsDir>\\x.txt", GetMyDocumentsDir(true) + "x.txt"},
        {"\"<UserDesktopDir>\"", "\"" + GetUserDesktopDir(false) + "\""},
        {"<InstallDir>\\sub\\..\\App.exe", "C:\\Prog\\App.exe"},
    };
    for (const Case& c : cases) {
        // An empty expectation fails here, so a folder the system cannot supply is not taken as a
        // match of two empty strings.
        EXPECT_FALSE(c.expected.empty()) << c.text;
        EXPECT_EQ(ExpandVariables(c.text, "\\", true, true, true), c.expected) << c.text;
    }
}

// Every folder variable of the user and all-users group, and the registered
// ones, reach their folder operation through the system's provider.
TEST_F(DirVarsWinTest, EveryFolderVariableReachesItsOperation) {
    struct Case {
        const char* name;
        std::string folder;
    };
    const Case cases[] = {
        {"<UserDir>", GetUserDir(false)},
        {"<UserAppDataDir>", GetUserAppDataDir(false)},
        {"<UserLocalAppDataDir>", GetUserLocalAppDataDir(false)},
        {"<MyDocumentsDir>", GetMyDocumentsDir(false)},
        {"<UserStartMenuDir>", GetUserStartMenuDir(false)},
        {"<UserStartProgramMenuDir>", GetUserStartProgramMenuDir(false)},
        {"<UserDesktopDir>", GetUserDesktopDir(false)},
        {"<DocumentsAndSettingsDir>", GetDocumentsAndSettingsDir(false)},
        {"<AllUsersDir>", GetAllUsersDir(false)},
        {"<AllUsersAppDataDir>", GetAllUsersAppDataDir(false)},
        {"<AllUsersDocumentsDir>", GetAllUsersDocumentsDir(false)},
        {"<AllUsersStartMenuDir>", GetAllUsersStartMenuDir(false)},
        {"<AllUsersStartProgramMenuDir>", GetAllUsersStartProgramMenuDir(false)},
        {"<AllUsersDesktopDir>", GetAllUsersDesktopDir(false)},
        {"<StartMenuDir>", GetStartMenuDir()},
        {"<ProgramFilesDir>", GetProgramFilesDir()},
        {"<CommonFilesDir>", GetCommonFilesDir()},
        {"<FontDir>", GetFontDir()},
        {"<WinSys16Dir>", GetSystem16Dir()},
        {"<OriginDir>", GetOriginDir()},
    };
    for (const Case& c : cases) {
        // Each folder must exist before its expansion is compared, so a wrong but well-formed path
        // from the provider is caught too.
        EXPECT_TRUE(FolderExists(c.folder)) << c.name << ": " << c.folder;
        // "C:" (all users) is followed by its suffix; every other folder by one backslash.
        EXPECT_EQ(ExpandVariables(std::string(c.name) + "\\f.txt", "\\", false, true, true),
                  WithBackslash(c.folder, true) + "f.txt")
            << c.name;
    }
}

TEST_F(DirVarsWinTest, DatesInTheLocaleOfTheUser) {
    // The clock is read before and after both expansions. If the day changed between the reads,
    // the expansions may belong to either day, so the test is skipped rather than built from
    // before.
    SYSTEMTIME before, after;
    GetLocalTime(&before);
    const std::string date = ExpandVariables("<Date=6>|", "\\", false, false, false) +
                             ExpandVariables("<Date=#>", "\\", false, false, false);
    GetLocalTime(&after);
    if (before.wDay != after.wDay) GTEST_SKIP() << "the day changed during the test";
    char month[96] = {0};
    // LOCALE_SMONTHNAME1 to LOCALE_SMONTHNAME12 are consecutive constants, so for month 3 this
    // asks for LOCALE_SMONTHNAME3, the month's full name in the user's locale.
    ASSERT_GT(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SMONTHNAME1 + before.wMonth - 1, month, sizeof month), 0);
    const std::string sep(1, LocaleDateSeparator());
    // <Date=6> must give year-month-day with fixed widths, e.g. day 5 as "05". <Date=#> gives day,
    // month name and year joined by the locale's date separator.
    EXPECT_EQ(date, ZeroPad(before.wYear, 4) + "-" + ZeroPad(before.wMonth, 2) + "-" + ZeroPad(before.wDay, 2) + "|" +
                        ZeroPad(before.wDay, 2) + sep + month + sep + ZeroPad(before.wYear, 4));
}

TEST_F(DirVarsWinTest, DotDotsRelativeToTheCurrentFolder) {
    char saved[MAX_PATH + 1] = {0};
    GetCurrentDirectoryA(sizeof saved, saved);
    // Relative paths resolve against the current folder. Making it the Windows folder lets
    // "..\x.txt" from "C:\Windows" become "C:\x.txt".
    ASSERT_TRUE(SetCurrentDirectoryA(WindowsDir(false).c_str()));
    const std::string windows = WindowsDir(false);
    EXPECT_EQ(ExpandVariables("..\\x.txt", "\\", true, true, true), windows.substr(0, 3) + "x.txt");
    // Only the part containing system32\.. is resolved; the empty first and last parts and "b"
    // between the bars stay as written.
    EXPECT_EQ(ExpandVariables("|system32\\..\\a|b|", "\\", true, true, true), "|" + windows + "\\a|b|");
    // The saved folder is restored even if an EXPECT failed, since EXPECT does not leave the test.
    SetCurrentDirectoryA(saved);
}

TEST_F(DirVarsWinTest, NowInSecondsIsLocalTime) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    const int64_t now = NowInSeconds();
    const int64_t expected =
        DateTimeToSeconds(EncodeDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond));
    // NowInSeconds is read after GetLocalTime, so it is never earlier than the encoded time. A
    // second boundary plus some slack allows it to be up to 2 seconds later.
    EXPECT_GE(now, expected);
    EXPECT_LE(now, expected + 2);
}

}  // namespace
