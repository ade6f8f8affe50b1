// Directory-variable expansion with a provider of fixed values: every form of
// variable, the directory suffix rule, the date selectors, user variables,
// the backslash clean-up and the dot-dot resolution.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sys/dirvars.h"
#include "util/utils.h"

namespace kx {
namespace {

// A small path resolver for the fake provider: "." and ".." steps removed,
// relative paths taken from "C:\Cur".
std::string ResolveFake(const std::string& path) {
    std::string p = path;
    if (p.size() < 2 || p[1] != ':') p = "C:\\Cur\\" + p;
    std::vector<std::string> parts;
    // Index 3 skips the three-character root such as "C:\". A bare "C:" makes the loop run zero
    // times and comes back unchanged.
    size_t start = 3;
    // The "<=" lets the last segment, which has no backslash after it, be taken. Empty segments
    // from doubled or trailing backslashes are skipped below.
    while (start <= p.size()) {
        size_t end = p.find('\\', start);
        if (end == std::string::npos) end = p.size();
        const std::string part = p.substr(start, end - start);
        if (part == "..") {
            // A ".." at the root is dropped rather than climbing above the drive.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    // The root is copied back and the kept steps are joined with single backslashes. For example,
    // "C:\A\..\B" keeps only "B" and gives "C:\B".
    std::string out = p.substr(0, 3);
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? "\\" : "") + parts[i];
    return out;
}

// Each test gets a fresh fake provider whose callbacks return fixed strings and count or record
// every lookup, so tests can check both the result and which lookups happened.
class DirVarsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Install dirs, user variables, the value provider, the service list, the exit code and
        // the free space are all set through global setters. Clearing in both SetUp and TearDown
        // keeps one test's inputs out of the next.
        ClearExpansionInputs();
        // The three directory values are what the install-folder variables expand to, and the
        // Application, Common and Auxiliary Folder names expand to them too; tests that need empty
        // values call this again with "".
        SetInstallDirs(R"(C:\Prog)", R"(C:\Common)", R"(E:\Aux)");
        // Each call is counted. LookupsHappenOnEveryCallWithAVariable expects exactly 5 calls for
        // one expansion that contains a variable.
        p_.account = [this](DirAccount a) {
            ++accountCalls_;
            switch (a) {
            case DirAccount::LoggedUserName: return std::string("logged");
            case DirAccount::UserName: return std::string("Owner");
            case DirAccount::CompanyName: return std::string("Acme");
            case DirAccount::ComputerName: return std::string("PC1");
            case DirAccount::CurrentDomainName: return std::string("DOM");
            }
            return std::string();
        };
        p_.folder = [this](DirFolder f) {
            // The counter is keyed by the enum's integer value so the test can loop over a numeric
            // range.
            ++folderCalls_[static_cast<int>(f)];
            // operator[] gives an empty string for any folder missing from the map. Tests blank a
            // folder by assigning "" to it.
            return folders_[f];
        };
        // Each requested number is recorded, so a test can check that only the numbers it used,
        // and only once each, were asked for.
        p_.runTimeDir = [this](int n) {
            runTimeAsked_.push_back(n);
            return R"(R:\rt)" + IntToStr(n);
        };
        // The lambda reads now_ through this at call time, so a test can change now_ between
        // expansions.
        p_.now = [this] { return now_; };
        // Only December has a real name; other months give "M" plus the number. This makes the
        // "<Date=#>" output easy to check.
        p_.longMonthName = [](int m) { return m == 12 ? std::string("Dezember") : "M" + IntToStr(m); };
        p_.dateSeparator = ".";
        p_.timeSeparator = "h";
        // Bytes 0x81 to 0x9F count as lead bytes, so the byte after one, even a backslash, belongs
        // to the same character during the backslash clean-up.
        p_.isLeadByte = [](unsigned char c) { return c >= 0x81 && c <= 0x9F; };
        p_.fullPath = ResolveFake;
    }
    void TearDown() override { ClearExpansionInputs(); }

    // The defaults turn on the dot-dot step, the user-variable pass and the folder pass, with a
    // backslash as the suffix. Note that the provider call takes the suffix before the three
    // flags.
    std::string Expand(const std::string& text, bool dd = true, bool user = true, bool folders = true,
                       const std::string& suffix = "\\") {
        return ExpandVariablesWith(p_, text, suffix, dd, user, folders);
    }

    DirVarsProvider p_;
    // 6 December 2026 09:05:03 is the fixed "now" behind every date selector result below.
    double now_ = EncodeDateTime(2026, 12, 6, 9, 5, 3);
    int accountCalls_ = 0;
    std::map<int, int> folderCalls_;
    std::vector<int> runTimeAsked_;
    // AllUsers is a bare "C:" with no backslash, so it shows a value that is already only a drive.
    std::map<DirFolder, std::string> folders_ = {
        {DirFolder::Windows, R"(C:\WINDOWS)"},
        {DirFolder::System, R"(C:\WINDOWS\SYSTEM32)"},
        {DirFolder::System16, R"(C:\WINDOWS\SYSTEM)"},
        {DirFolder::StartMenu, R"(C:\SM)"},
        {DirFolder::ProgramFiles, R"(C:\Program Files)"},
        {DirFolder::CommonFiles, R"(C:\Program Files\Common Files)"},
        {DirFolder::Font, R"(C:\WINDOWS\Fonts)"},
        {DirFolder::Src, R"(C:\Src)"},
        {DirFolder::Origin, R"(D:\Origin)"},
        {DirFolder::Temp, R"(C:\Temp)"},
        {DirFolder::User, R"(C:\Users\u1)"},
        {DirFolder::UserAppData, R"(C:\Users\u1\AppData\Roaming)"},
        {DirFolder::UserLocalAppData, R"(C:\Users\u1\AppData\Local)"},
        {DirFolder::MyDocuments, R"(C:\Users\u1\Documents)"},
        {DirFolder::UserStartMenu, R"(C:\Users\u1\Start Menu)"},
        {DirFolder::UserStartProgramMenu, R"(C:\Users\u1\Start Menu\Programs)"},
        {DirFolder::UserDesktop, R"(C:\Users\u1\Desktop)"},
        {DirFolder::DocumentsAndSettings, R"(C:\Users)"},
        {DirFolder::AllUsers, R"(C:)"},
        {DirFolder::AllUsersAppData, R"(C:\ProgramData)"},
        {DirFolder::AllUsersDocuments, R"(C:\Users\Public\Documents)"},
        {DirFolder::AllUsersStartMenu, R"(C:\ProgramData\Start Menu)"},
        {DirFolder::AllUsersStartProgramMenu, R"(C:\ProgramData\Start Menu\Programs)"},
        {DirFolder::AllUsersDesktop, R"(C:\Users\Public\Desktop)"},
    };
};

// One input text and its expected full expansion; the tests loop over arrays of these.
struct Case {
    const char* text;
    const char* expected;
};

TEST_F(DirVarsTest, EveryVariableOfTheTable) {
    const Case cases[] = {
        {"<LoggedUserName>", "logged"},
        {"<UserName>", "Owner"},
        {"<CompanyName>", "Acme"},
        {"<ComputerName>", "PC1"},
        {"<CurrentDomainName>", "DOM"},
        {"<LastExecutableExitCode>", "0"},
        {"<ReqFreeDiskSpaceMB>", "0"},
        {"<Application Folder>", R"(C:\Prog)"},
        {"<Common Folder>", R"(C:\Common)"},
        {"<Auxiliary Folder>", R"(E:\Aux)"},
        {"<Windows Directory>", R"(C:\WINDOWS)"},
        {"<System Directory>", R"(C:\WINDOWS\SYSTEM32)"},
        {"<System16 Directory>", R"(C:\WINDOWS\SYSTEM)"},
        {"<AbsoluteDir>", ""},
        {"<InstallDir>", R"(C:\Prog)"},
        {"<InstallCommonDir>", R"(C:\Common)"},
        {"<InstallAuxDir>", R"(E:\Aux)"},
        {"<WinDir>", R"(C:\WINDOWS)"},
        {"<WinSysDir>", R"(C:\WINDOWS\SYSTEM32)"},
        {"<WinSys32Dir>", R"(C:\WINDOWS\SYSTEM32)"},
        {"<WinSys16Dir>", R"(C:\WINDOWS\SYSTEM)"},
        {"<InstallDrive>", R"(C:\)"},
        {"<WinDrive>", R"(C:\)"},
        {"<WinSysDrive>", R"(C:\)"},
        {"<OriginDrive>", R"(D:\)"},
        {"<InstallDisk>", "C:"},
        {"<WinDisk>", "C:"},
        {"<WinSysDisk>", "C:"},
        {"<OriginDisk>", "D:"},
        {"<StartMenuDir>", R"(C:\SM)"},
        {"<ProgramFilesDir>", R"(C:\Program Files)"},
        {"<CommonFilesDir>", R"(C:\Program Files\Common Files)"},
        {"<FontDir>", R"(C:\WINDOWS\Fonts)"},
        {"<SrcDir>", R"(C:\Src)"},
        {"<OriginDir>", R"(D:\Origin)"},
        {"<TempDir>", R"(C:\Temp)"},
        {"<ServiceDir>", R"(C:\Src)"},
        {"<UserDir>", R"(C:\Users\u1)"},
        {"<UserAppDataDir>", R"(C:\Users\u1\AppData\Roaming)"},
        {"<UserLocalAppDataDir>", R"(C:\Users\u1\AppData\Local)"},
        {"<MyDocumentsDir>", R"(C:\Users\u1\Documents)"},
        {"<UserStartMenuDir>", R"(C:\Users\u1\Start Menu)"},
        {"<UserStartProgramMenuDir>", R"(C:\Users\u1\Start Menu\Programs)"},
        {"<UserDesktopDir>", R"(C:\Users\u1\Desktop)"},
        {"<DocumentsAndSettingsDir>", R"(C:\Users)"},
        {"<AllUsersDir>", "C:"},
        {"<AllUsersAppDataDir>", R"(C:\ProgramData)"},
        {"<AllUsersDocumentsDir>", R"(C:\Users\Public\Documents)"},
        {"<AllUsersStartMenuDir>", R"(C:\ProgramData\Start Menu)"},
        {"<AllUsersStartProgramMenuDir>", R"(C:\ProgramData\Start Menu\Programs)"},
        {"<AllUsersDesktopDir>", R"(C:\Users\Public\Desktop)"},
        {"<RunTimeDir_1>", R"(R:\rt1)"},
        {"<RunTimeDir_8>", R"(R:\rt8)"},
        // Provider-fed values without a provider.
        {"<EnteredUserName>", ""},
        {"<EnteredCompanyName>", ""},
        {"<EnteredStartProgramMenu>", ""},
        {"<VendorCompanyName>", ""},
        {"<ProjectName>", ""},
        {"<ProgramDescriptiveName>", ""},
        {"<ProgramVersion>", ""},
        {"<SelectedLanguage>", ""},
        {"<UnInstallExePath>", ""},
    };
    for (const Case& c : cases) {
        // Only the folder pass is on here, so the cases check the variable table by itself,
        // without the dot-dot step or user variables.
        EXPECT_EQ(Expand(c.text, false, false, true), c.expected) << c.text;
        // Before a backslash the folder gets the suffix; the clean-up then
        // leaves a single backslash. Names match in any case.
        const std::string lower = LowerCase(c.text);
        // A lower-cased name must give the same value as the mixed-case name.
        EXPECT_EQ(Expand(lower, false, false, true), c.expected) << lower;
    }
}

TEST_F(DirVarsTest, DirectorySuffixRule) {
    const Case cases[] = {
        {R"(<InstallDir>\App.exe)", R"(C:\Prog\App.exe)"},
        {"<InstallDir>", R"(C:\Prog)"},
        {"<InstallDir> -x", R"(C:\Prog -x)"},
        {"\"<InstallDir>\"", "\"C:\\Prog\""},
        {"'<InstallDir>'", R"('C:\Prog')"},
        {"<installdir>\\a.exe", R"(C:\Prog\a.exe)"},
        {"<InstallDir>App.exe", R"(C:\Prog\App.exe)"},
        // Same first and last character, but a letter: the suffix stays.
        {"x<InstallDir>x", R"(xC:\Prog\x)"},
        // The closing quote is not the text's last character: the suffix stays.
        {"\"<InstallDir>\" -a", "\"C:\\Prog\\\" -a"},
        // Taken once from the first occurrence for all of them.
        {R"(<WinDir> <WinDir>\x)", R"(C:\WINDOWS C:\WINDOWS\x)"},
        {R"(<WinDir>\x;<WinDir>)", R"(C:\WINDOWS\x;C:\WINDOWS\)"},
        // Nested brackets: only the real name is replaced.
        {"<<WinDir>>", R"(<C:\WINDOWS\>)"},
        // Drive and disk variables never get the suffix.
        {"<WinDrive>x", R"(C:\x)"},
        {"<WinDisk>x", "C:x"},
        {"<OriginDisk>\\", "D:\\"},
        // "<Application Folder>" makes the text lose the short-named folders.
        {R"(<Application Folder>\<InstallDir>\a.exe)", R"(C:\Prog\a.exe)"},
        {R"(<Common Folder>\<InstallCommonDir><InstallAuxDir>\a.exe)", R"(C:\Common\a.exe)"},
        {R"(<RunTimeDir_2>\<InstallDir>\a.exe)", R"(R:\rt2\a.exe)"},
        {R"(<WinDir>\<InstallDir>\a.exe)", R"(C:\WINDOWS\C:\Prog\a.exe)"},
    };
    // The first-pass and folder-pass variables are tested with dot-dot resolution and user
    // variables off.
    for (const Case& c : cases) EXPECT_EQ(Expand(c.text, false, false, true), c.expected) << c.text;
    // With "/" as the suffix it is added before the existing backslash. The backslash stays,
    // giving "C:\Prog/\x".
    EXPECT_EQ(Expand("<InstallDir>\\x", false, false, true, "/"), R"(C:\Prog/\x)");
    // With an empty suffix the value runs straight into the following text.
    EXPECT_EQ(Expand("<InstallDir>x", false, false, true, ""), R"(C:\Progx)");
}

TEST_F(DirVarsTest, EmptyValuesStillGetTheSuffix) {
    SetInstallDirs("", "", "");
    folders_[DirFolder::Temp] = "";
    EXPECT_EQ(Expand("<InstallDir>", false, false, true), "");
    // An empty folder still gets the suffix before a letter, so only "\" is left in front of the
    // "x".
    EXPECT_EQ(Expand("<InstallDir>x", false, false, true), "\\x");
    EXPECT_EQ(Expand("a<TempDir>b", false, false, true), "a\\b");
    // Drive and disk of an empty install dir are both empty, so only the "|" remains.
    EXPECT_EQ(Expand("<InstallDrive>|<InstallDisk>", false, false, true), "|");
}

TEST_F(DirVarsTest, UnknownAndMalformedNamesStay) {
    const Case cases[] = {
        {"<Foo>", "<Foo>"},
        {R"(<Foo>\<WinDir>)", R"(<Foo>\C:\WINDOWS)"},
        {"<WinDir", "<WinDir"},
        {"WinDir>", "WinDir>"},
        {"<", "<"},
        {">", ">"},
        {"<>", "<>"},
        {"", ""},
        {"< WinDir>", "< WinDir>"},
        {"<RunTimeDir_9>", "<RunTimeDir_9>"},
        {"<RunTimeDir_0>", "<RunTimeDir_0>"},
        {"a<b<c>d>e", "a<b<c>d>e"},
        {"No variable here", "No variable here"},
    };
    for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;
    // RunTimeDir_0 and RunTimeDir_9 are rejected before any lookup. Only the digits 1 to 8 reach
    // the provider, as the table test shows for 1 and 8.
    EXPECT_TRUE(runTimeAsked_.empty());
}

TEST_F(DirVarsTest, ValuesAreNotRescannedByTheirOwnReplacement) {
    p_.account = [](DirAccount a) {
        return a == DirAccount::ComputerName ? std::string("<ComputerName><ComputerName>") : std::string();
    };
    // The value contains the same variable twice but is inserted as it is, not expanded again.
    EXPECT_EQ(Expand("<ComputerName>", false, false, false), "<ComputerName><ComputerName>");
    // A value is scanned again by the later variables.
    SetInstallDirs(R"(<WinDir>\App)", "", "");
    // The install-dir value holds "<WinDir>", which the later folder replacement still expands.
    EXPECT_EQ(Expand(R"(<InstallDir>\a.exe)", false, false, true), R"(C:\WINDOWS\App\a.exe)");
    // An earlier variable never sees a later value.
    SetInstallDirs(R"(<Application Folder>)", "", "");
    // "<Application Folder>" inside the inserted value stays literal, because that name was looked
    // for before InstallDir's value was inserted.
    EXPECT_EQ(Expand(R"(<InstallDir>\a)", false, false, true), R"(<Application Folder>\a)");
}

TEST_F(DirVarsTest, DateSelectors) {
    // 6 December 2026 09:05:03 is 9836 whole days after 1 January 2000.
    const Case cases[] = {
        {"<Date=#>", "06.Dezember.2026"},
        {"<Date=0>", "9836"},
        {"<Date=1>", "06-12-26"},
        {"<Date=2>", "12-06-26"},
        {"<Date=3>", "26-12-06"},
        {"<Date=4>", "06-12-2026"},
        {"<Date=5>", "12-06-2026"},
        {"<Date=6>", "2026-12-06"},
        {"<Date=7>", "2026-12-06 09h05h03"},
        {"<date=6>", "2026-12-06"},
        {"Log_<DATE=6>.txt", "Log_2026-12-06.txt"},
        {"<Date=9>", "<Date=9>"},
        {"<Date=>", "<Date=>"},
        {"<Date=6", "<Date=6"},
        {"<Date=", "<Date="},
        // Only the first date variable is handled.
        {"<Date=6>_<Date=1>", "2026-12-06_<Date=1>"},
        {"<Date=9>_<Date=6>", "<Date=9>_<Date=6>"},
        // The character after the selector is dropped whatever it is.
        {"<Date=6x>", "2026-12-06>"},
    };
    // Every date case runs with all three passes on.
    for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;

    now_ = EncodeDateTime(1999, 12, 31, 12, 0, 0);
    // Half a day before 1 January 2000 gives 0: the day count is truncated.
    EXPECT_EQ(Expand("<Date=0>"), "0");
    now_ = EncodeDateTime(1999, 12, 30, 0, 0, 0);
    // Two days before 2000 gives "2", not "-2". Dates before 2000 come out without a minus sign.
    EXPECT_EQ(Expand("<Date=0>"), "2");
    now_ = EncodeDateTime(2000, 1, 2, 23, 59, 59);
    // Almost two whole days after gives 1, again truncated.
    EXPECT_EQ(Expand("<Date=0>"), "1");
    now_ = EncodeDateTime(2005, 3, 4, 0, 0, 0);
    // Selector 3 pads each two-digit part, so the year 2005 becomes "05".
    EXPECT_EQ(Expand("<Date=3>"), "05-03-04");
}

TEST_F(DirVarsTest, EnteredValuesComeFromTheValueProvider) {
    std::vector<std::string> asked;
    // The provider records every key it is asked for and wraps it in brackets. The brackets show
    // that EnteredUserName and EnteredCompanyName ask for "UserName" and "CompanyName", while the
    // other variables ask for their own names.
    SetValueProvider([&asked](const std::string& key) {
        asked.push_back(key);
        return "[" + key + "]";
    });
    const Case cases[] = {
        {"<EnteredUserName>", "[UserName]"},
        {"<EnteredCompanyName>", "[CompanyName]"},
        {"<EnteredStartProgramMenu>", "[EnteredStartProgramMenu]"},
        {"<VendorCompanyName>", "[VendorCompanyName]"},
        {"<ProjectName>", "[ProjectName]"},
        {"<ProgramDescriptiveName>", "[ProgramDescriptiveName]"},
        {"<ProgramVersion>", "[ProgramVersion]"},
        {"<SelectedLanguage>", "[SelectedLanguage]"},
        {"<UnInstallExePath>", "[UnInstallExePath]"},
        {"<projectname>/<ProjectName>", "[ProjectName]/[ProjectName]"},
    };
    for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;
    // Only the variables that occur are asked for, one question per variable.
    EXPECT_EQ(asked.size(), 10u);
    asked.clear();
    // With all three passes off, the provider-fed variable stays as written and the provider is
    // not asked.
    EXPECT_EQ(Expand("<UnInstallExePath>", false, false, false), "<UnInstallExePath>");
    // Text with no provider-fed variable makes no question either.
    EXPECT_EQ(Expand("<WinDir>"), R"(C:\WINDOWS)");
    EXPECT_TRUE(asked.empty());
}

TEST_F(DirVarsTest, ExitCodeAndFreeSpace) {
    // A negative exit code keeps its sign in the output.
    SetLastExitCode(-3);
    // Bytes are turned into megabytes and rounded to the nearest whole number: 5.5 MB gives 6,
    // 1048575 bytes gives 1, and 1000 bytes gives 0.
    SetRequiredFreeSpace(5.5 * 1048576);
    EXPECT_EQ(Expand("<LastExecutableExitCode>/<ReqFreeDiskSpaceMB>"), "-3/6");
    SetRequiredFreeSpace(1048575);
    EXPECT_EQ(Expand("<ReqFreeDiskSpaceMB>"), "1");
    SetRequiredFreeSpace(1000);
    EXPECT_EQ(Expand("<ReqFreeDiskSpaceMB>"), "0");
}

TEST_F(DirVarsTest, UserVariables) {
    // Entries are separated by "|" and have the form "<Name>=value". "Plain=no" has no angle
    // brackets, so it defines no "<Plain>".
    SetUserVariables(R"(|<Foo>=bar|<Dir>=<WinDir>\Sub|<A>=<B>|<B>=x|Plain=no|)");
    const Case cases[] = {
        {"<Foo>", "bar"},
        {"<foo>-<FOO>", "bar-bar"},
        {R"(<Dir>\a.exe)", R"(C:\WINDOWS\Sub\a.exe)"},
        // A value is not scanned again by the user-variable pass.
        {"<A>", "<B>"},
        {"<Plain>", "<Plain>"},
        {"<Missing>", "<Missing>"},
        {"<Foo", "<Foo"},
        {"<<Foo>", "<<Foo>"},
        {"x<Foo>y<Foo", "xbary<Foo"},
    };
    // "<Dir>" becomes "<WinDir>\Sub" and then "C:\WINDOWS\Sub". This shows that the folder pass
    // runs after the user-variable pass and sees its output.
    for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;
    // The third argument turns the user-variable pass off, so "<Foo>" stays.
    EXPECT_EQ(Expand("<Foo>", true, false, true), "<Foo>");
}

TEST_F(DirVarsTest, WithoutFoldersOnlyTheFirstPassRuns) {
    // With folders off, "<WinDir>" stays literal; only account-style names such as ComputerName
    // are replaced.
    EXPECT_EQ(Expand(R"(<ComputerName>\<WinDir>)", false, false, false), R"(PC1\<WinDir>)");
    EXPECT_EQ(Expand(R"(<ComputerName>\\x)", false, false, false), R"(PC1\\x)");
    // No folder lookup happens at all when the folder pass is off.
    EXPECT_TRUE(folderCalls_.empty());
    // The folder pass changes nothing: the first-pass result is kept without
    // clean-up.
    EXPECT_EQ(Expand(R"(<ComputerName>\\x)", false, false, true), R"(PC1\\x)");
    // When the folder pass does replace something, the clean-up collapses the doubled backslash
    // after "PC1".
    EXPECT_EQ(Expand(R"(<ComputerName>\\<WinDir>)", false, false, true), R"(PC1\C:\WINDOWS)");
}

TEST_F(DirVarsTest, LookupsHappenOnEveryCallWithAVariable) {
    // Text without any "<...>" makes no lookups at all.
    EXPECT_EQ(Expand("plain", false, true, true), "plain");
    EXPECT_EQ(accountCalls_, 0);
    EXPECT_TRUE(folderCalls_.empty());

    EXPECT_EQ(Expand("<Foo>", false, true, true), "<Foo>");
    // One account lookup per account kind, even though "<Foo>" matches none of them.
    EXPECT_EQ(accountCalls_, 5);
    // Every folder of the second pass was asked, also the ones that create a
    // missing standard folder; run-time folders only when they occur.
    for (int f = static_cast<int>(DirFolder::Windows); f <= static_cast<int>(DirFolder::AllUsersDesktop); ++f)
        EXPECT_GE(folderCalls_[f], 1) << f;
    EXPECT_TRUE(runTimeAsked_.empty());
    // Both occurrences take the suffix chosen for the first one, which is followed by a backslash.
    // The doubled backslash is then collapsed, and the trailing one stays because the last two
    // characters are not examined.
    EXPECT_EQ(Expand("<RunTimeDir_3>\\x <RunTimeDir_3>", false, true, true), R"(R:\rt3\x R:\rt3\)");
    // The run-time folder is asked for once, although it occurs twice.
    EXPECT_EQ(runTimeAsked_, std::vector<int>{3});
}

TEST_F(DirVarsTest, ServiceDirFromTheList) {
    // The list is "|"-separated full paths. A "<ServiceDir>" followed by one of their file names
    // takes that entry's directory.
    SetServiceDirList(R"(|D:\Svc\svc.exe|C:\Src\x\tool.exe|)");
    EXPECT_EQ(Expand(R"(<ServiceDir>\tool.exe)", false, false, true), R"(C:\Src\x\tool.exe)");
    EXPECT_EQ(Expand(R"(<ServiceDir>\svc.exe)", false, false, true), R"(D:\Svc\svc.exe)");
    // A file name that is not in the list falls back to the Src folder.
    EXPECT_EQ(Expand(R"(<ServiceDir>\other.exe)", false, false, true), R"(C:\Src\other.exe)");
    // A list with no entries also falls back to Src.
    SetServiceDirList("||");
    EXPECT_EQ(Expand(R"(<ServiceDir>\svc.exe)", false, false, true), R"(C:\Src\svc.exe)");
}

TEST_F(DirVarsTest, BackslashCleanUp) {
    const Case cases[] = {
        {R"(\\server\<AbsoluteDir>share\\x.exe)", R"(\\server\share\x.exe)"},
        {R"(<AbsoluteDir>a\\\\b\c)", R"(a\b\c)"},
        {R"(<AbsoluteDir>x\\y)", R"(x\y)"},
        {R"(<AbsoluteDir>\\\server)", R"(\\server)"},
        // The last two characters are not examined.
        {R"(<AbsoluteDir>abc\\)", R"(abc\\)"},
        // A quoted argument that starts with "\\" keeps it.
        {R"("C:\a.exe" "\\<AbsoluteDir>srv\x")", R"("C:\a.exe" "\\srv\x")"},
        {R"("\\<AbsoluteDir>srv\x")", R"("\\srv\x")"},
        {R"(<AbsoluteDir>ab)", "ab"},
        {R"(<AbsoluteDir>\\)", R"(\\)"},
    };
    // "<AbsoluteDir>" expands to nothing but makes the folder pass count as changed, so the
    // clean-up runs.
    for (const Case& c : cases) EXPECT_EQ(Expand(c.text, false, false, true), c.expected) << c.text;
    // The second byte of a double-byte character may be a backslash.
    const std::string dbcs = "a\x81\\\\b";
    // After the lead byte 0x81 the first backslash is a trail byte, so only one real backslash
    // follows and nothing is collapsed.
    EXPECT_EQ(Expand(dbcs + "<AbsoluteDir>", false, false, true), dbcs);
    // A lead byte at the very start of the text is handled the same way.
    EXPECT_EQ(Expand("\x81\\\\b<AbsoluteDir>", false, false, true), "\x81\\\\b");
    // Without a lead-byte callback both backslashes count as real and are collapsed into one.
    p_.isLeadByte = nullptr;
    EXPECT_EQ(Expand(dbcs + "<AbsoluteDir>", false, false, true), "a\x81\\b");
}

TEST_F(DirVarsTest, DotDots) {
    const Case cases[] = {
        {R"(C:\A\..\B)", R"(C:\B)"},
        {R"(|C:\A\..\x|D:\y|)", R"(|C:\x|D:\y|)"},
        {R"(,C:\A\..\x,..\y,z,)", R"(,C:\x,C:\y,z,)"},
        {R"(..\up)", R"(C:\up)"},
        {R"(<InstallDir>\..\x)", R"(C:\x)"},
        {R"(C:\A..B\c)", R"(C:\A..B\c)"},
        {R"(C:\A\.hidden)", R"(C:\A\.hidden)"},
        // An unclosed list has no items to resolve.
        {R"(|C:\A\..\x)", R"(|C:\A\..\x)"},
    };
    // Only path items that contain ".." are resolved. "z" stays relative, while "..\y" is resolved
    // from the fake current directory "C:\Cur".
    for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;
    // Turning off the second argument leaves the ".." unresolved.
    EXPECT_EQ(Expand(R"(C:\A\..\B)", false), R"(C:\A\..\B)");
}

TEST_F(DirVarsTest, EmptyProviderGivesEmptyValues) {
    // A default-constructed provider has no callbacks, and every value it stands for comes out
    // empty.
    const DirVarsProvider none;
    // The empty WinDir still gets its suffix before "\x". After that the clean-up leaves a single
    // "\".
    EXPECT_EQ(ExpandVariablesWith(none, R"(<WinDir>\x|<UserName>|<RunTimeDir_1>)", "\\", true, true, true),
              R"(\\x||)");
    // Even without a clock or month names, the date selector is replaced and no "<" is left.
    EXPECT_EQ(ExpandVariablesWith(none, "<Date=#>", "\\", false, false, false).find("<"), std::string::npos);
}

TEST(DirVarsClock, SecondsSince1899) {
    EXPECT_EQ(DateTimeToSeconds(0), 0);
    // Day 1 is 31 December 1899, so day 0 is 30 December 1899. One second into day 1 gives 86400 +
    // 1.
    EXPECT_EQ(DateTimeToSeconds(EncodeDateTime(1899, 12, 31, 0, 0, 1)), 86401);
    // 6 December 2026 is day 46362, so the result is 46362 days of seconds plus 9 h 5 min 3 s.
    EXPECT_EQ(DateTimeToSeconds(EncodeDateTime(2026, 12, 6, 9, 5, 3)), 46362LL * 86400 + 9 * 3600 + 5 * 60 + 3);
    // Rounded to the nearest second.
    EXPECT_EQ(DateTimeToSeconds(1.0 + 0.6 / 86400.0), 86401);
    EXPECT_EQ(DateTimeToSeconds(1.0 + 0.4 / 86400.0), 86400);
    // NowInSeconds is bracketed by two clock reads, so the test holds without a fixed clock.
    const int64_t before = DateTimeToSeconds(NowDateTime());
    const int64_t now = NowInSeconds();
    const int64_t after = DateTimeToSeconds(NowDateTime());
    EXPECT_GE(now, before);
    EXPECT_LE(now, after);
}

}  // namespace
}  // namespace kx
