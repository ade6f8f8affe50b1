// Registry values of the test prefix, real ini files through the
// private-profile functions, account and window texts, error messages.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "sys/files.h"
#include "sys/registry.h"
#include "util/utils.h"
#include "util/winutils.h"

using namespace kx;

namespace {

// The process id keeps the keys of parallel test runs apart; process 1234 gives
// "Software\\KorvexTest_1234".
std::string TestKeyName() { return "Software\\KorvexTest_" + IntToStr(GetCurrentProcessId()); }

// The data is written byte for byte with its size taken from data.size(), so string kinds must
// carry their own terminating NULs in data. A failed ASSERT_EQ here leaves only this helper, not
// the calling test.
void SetValue(HKEY key, const char* name, DWORD type, const std::string& data) {
    ASSERT_EQ(RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()),
                             static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
}

// A key of this process under HKCU with one value of each kind.
class RegistryTest : public ::testing::Test {
protected:
    // Creates the key, or opens one left over from an earlier run, and fills it with one value of
    // each kind that the reads below turn into text.
    void SetUp() override {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, TestKeyName().c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        // The largest DWORD, so the expected text "4294967295" shows that REG_DWORD is read as
        // unsigned; a signed read would give -1.
        const DWORD max = 4294967295u;
        SetValue(key, "Max", REG_DWORD, std::string(reinterpret_cast<const char*>(&max), 4));
        // Two NUL-terminated strings plus the closing empty string make 5 bytes; the reader is
        // expected to join the parts with "<0>".
        SetValue(key, "Multi", REG_MULTI_SZ, std::string("a\0b\0\0", 5));
        // The explicit length of 12 keeps the terminating NUL, which a plain std::string literal
        // would drop.
        SetValue(key, "Name", REG_SZ, std::string("hello world\0", 12));
        // The data is stored unexpanded, and ValueKindsAsText expects "%TEMP%" back exactly as
        // written.
        SetValue(key, "Expand", REG_EXPAND_SZ, std::string("%TEMP%\\x\0", 9));
        // A null value name writes the key's default, unnamed value.
        SetValue(key, nullptr, REG_SZ, std::string("the default\0", 12));
        RegCloseKey(key);
    }
    void TearDown() override {
        HKEY key = nullptr;
        // Runs even after a failed SetUp, so a key that cannot be opened is simply skipped.
        if (RegOpenKeyExA(HKEY_CURRENT_USER, TestKeyName().c_str(), 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            for (const char* v : {"Max", "Multi", "Name", "Expand"}) RegDeleteValueA(key, v);
            // A null name removes the default value written in SetUp.
            RegDeleteValueA(key, nullptr);
            RegCloseKey(key);
        }
        // The key has no subkeys, which RegDeleteKeyA requires.
        RegDeleteKeyA(HKEY_CURRENT_USER, TestKeyName().c_str());
    }
};

TEST_F(RegistryTest, ValueKindsAsText) {
    const std::string path = "HKEY_CURRENT_USER\\" + TestKeyName();
    // "d" is the default and would show up only if the value could not be read.
    EXPECT_EQ(ReadRegistryValue(path, "Max", "d", false), "4294967295");
    EXPECT_EQ(ReadRegistryValue(path, "Multi", "d", false), "a<0>b");
    EXPECT_EQ(ReadRegistryValue(path, "Name", "d", false), "hello world");
    EXPECT_EQ(ReadRegistryValue(path, "Expand", "d", false), "%TEMP%\\x");
    // Empty value name: the key's default value.
    EXPECT_EQ(ReadRegistryValue(path, "", "d", false), "the default");
}

TEST_F(RegistryTest, PathFormsAddressTheSameKey) {
    // These expectations fix the path rules. Root names are matched case-insensitively and may be
    // abbreviated. A path with no root or an unknown root ("HKXX") falls back to
    // HKEY_CURRENT_USER. Surrounding spaces are trimmed.
    for (const std::string& path : {"HKCU\\" + TestKeyName(), "hkcu\\" + TestKeyName(), TestKeyName(),
                                    "HKXX\\" + TestKeyName(), "  HKEY_CURRENT_USER\\" + TestKeyName() + "  "}) {
        EXPECT_EQ(ReadRegistryValue(path, "Name", "d", false), "hello world") << path;
    }
}

TEST_F(RegistryTest, MissingKeyOrValueGivesTheDefault) {
    EXPECT_EQ(ReadRegistryValue("HKCU\\" + TestKeyName(), "NoSuchValue", "dflt", false), "dflt");
    EXPECT_EQ(ReadRegistryValue("HKCU\\" + TestKeyName() + "\\NoSuchKey", "Name", "dflt", false), "dflt");
    // SetUp wrote only under HKCU, so the same subkey under HKLM does not exist.
    EXPECT_EQ(ReadRegistryValue("HKLM\\" + TestKeyName(), "Name", "dflt", false), "dflt");
}

TEST(Registry, RootKeyAloneOpensTheRoot) {
    HKEY key = nullptr;
    // A bare root name with no backslash opens the root key itself.
    ASSERT_TRUE(OpenRegistryPath("HKEY_USERS", false, key));
    char name[256] = {};
    DWORD size = sizeof name;
    // The users' root lists the users' keys, ".DEFAULT" among them.
    bool sawDefault = false;
    for (DWORD i = 0; RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i) {
        if (SameText(name, ".DEFAULT")) sawDefault = true;
        // RegEnumKeyExA overwrites size with the length of the name it found, so size must be
        // reset to the buffer size before the next call.
        size = sizeof name;
    }
    RegCloseKey(key);
    EXPECT_TRUE(sawDefault);
    // A missing subkey makes OpenRegistryPath return false.
    EXPECT_FALSE(OpenRegistryPath("HKEY_USERS\\NoSuchUserKorvex", false, key));
}

TEST(Registry, RootKeyNames) {
    EXPECT_EQ(RootKeyFromName("HKLM"), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(RootKeyFromName("hkey_classes_root"), HKEY_CLASSES_ROOT);
    EXPECT_EQ(RootKeyFromName("HKU"), HKEY_USERS);
    EXPECT_EQ(RootKeyFromName("HKCC"), HKEY_CURRENT_CONFIG);
    EXPECT_EQ(RootKeyFromName("HKDD"), HKEY_DYN_DATA);
    // Any name not recognised maps to HKEY_CURRENT_USER.
    EXPECT_EQ(RootKeyFromName("Other"), HKEY_CURRENT_USER);
    HKEY root = nullptr;
    std::string sub;
    SplitRegistryPath("HKLM\\SOFTWARE\\X", root, sub);
    EXPECT_EQ(root, HKEY_LOCAL_MACHINE);
    EXPECT_EQ(sub, "SOFTWARE\\X");
}

TEST(Registry, View64ReadsThe64BitView) {
    const std::string sub = TestKeyName() + "_View";
    const REGSAM views[2] = {KEY_WOW64_32KEY, KEY_WOW64_64KEY};
    const char* texts[2] = {"thirty-two", "sixty-four"};
    for (int i = 0; i < 2; ++i) {
        HKEY key = nullptr;
        // Writes a different text to the same HKLM subkey in the 32-bit and the 64-bit view, which
        // needs write access to HKLM.
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | views[i], nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        SetValue(key, "View", REG_SZ, std::string(texts[i]) + '\0');
        RegCloseKey(key);
    }
    const std::string path = "HKLM\\" + sub;
    if (Is64BitWindows()) {
        // On 64-bit Windows the two views are separate keys, so true reads "sixty-four" and false
        // reads "thirty-two".
        EXPECT_EQ(ReadRegistryValue(path, "View", "d", true), "sixty-four");
        EXPECT_EQ(ReadRegistryValue(path, "View", "d", false), "thirty-two");
    } else {
        // One view only: the second write replaced the first.
        EXPECT_EQ(ReadRegistryValue(path, "View", "d", true), "sixty-four");
        EXPECT_EQ(ReadRegistryValue(path, "View", "d", false), "sixty-four");
    }
    for (REGSAM view : views) {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, KEY_ALL_ACCESS | view, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, "View");
            RegCloseKey(key);
        }
        // RegDeleteKeyExA is looked up at run time so the test still runs where advapi32 does not
        // export it; the fallback deletes the key in the default view.
        auto deleteKeyEx = reinterpret_cast<LONG(WINAPI*)(HKEY, LPCSTR, REGSAM, DWORD)>(
            GetProcAddress(GetModuleHandleA("advapi32.dll"), "RegDeleteKeyExA"));
        if (deleteKeyEx) deleteKeyEx(HKEY_LOCAL_MACHINE, sub.c_str(), view, 0);
        else RegDeleteKeyA(HKEY_LOCAL_MACHINE, sub.c_str());
    }
}

TEST(Registry, SystemVersionKeyAndOwner) {
    EXPECT_EQ(CurrentVersionKey(), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
    // The prefix reports Windows 7.
    EXPECT_EQ(ReadRegistryValue(CurrentVersionKey(), "CurrentVersion", "", Is64BitWindows()), "6.1");
    EXPECT_EQ(GetRegisteredOrganization(),
              Trim(ReadRegistryValue(CurrentVersionKey(), "RegisteredOrganization", "", Is64BitWindows())));
}

// Sets (or with a null text removes) the owner value of the test prefix for one check.
bool SetOwnerValue(const char* text) {
    HKEY key = nullptr;
    // The view matches the Is64BitWindows() flag the tests pass to ReadRegistryValue.
    const REGSAM view = Is64BitWindows() ? KEY_WOW64_64KEY : 0;
    // This writes into the system's real CurrentVersion key, so opening it for writing can fail
    // without sufficient rights, and then the function returns false.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", 0,
                      KEY_SET_VALUE | view, &key) != ERROR_SUCCESS)
        return false;
    // The length includes the terminating NUL.
    LONG rc = text ? RegSetValueExA(key, "RegisteredOwner", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                    static_cast<DWORD>(strlen(text) + 1))
                   : RegDeleteValueA(key, "RegisteredOwner");
    RegCloseKey(key);
    // Deleting a value that is already absent counts as success, so a restore to the absent state
    // works.
    return rc == ERROR_SUCCESS || (!text && rc == ERROR_FILE_NOT_FOUND);
}

TEST(Registry, RegisteredOwnerFallsBackToTheUser) {
    // A marker default: if the read returns it unchanged, no owner value existed, and the restore
    // at the end deletes the value instead of writing the marker.
    const std::string none = "\x01none";
    const std::string saved = ReadRegistryValue(CurrentVersionKey(), "RegisteredOwner", none, Is64BitWindows());
    // The surrounding spaces check that GetRegisteredOwner trims the value.
    ASSERT_TRUE(SetOwnerValue("  Korvex Owner  "));
    EXPECT_EQ(GetRegisteredOwner(), "Korvex Owner");
    ASSERT_TRUE(SetOwnerValue(nullptr));
    // With the value gone, the owner falls back to the logged-on user name.
    EXPECT_EQ(GetRegisteredOwner(), GetLoggedUserName());
    EXPECT_TRUE(SetOwnerValue(saved == none ? nullptr : saved.c_str()));
}

TEST(RegAccounts, UserComputerAndDomain) {
    const std::string user = GetLoggedUserName();
    EXPECT_FALSE(user.empty());
    // The name must come back already trimmed.
    EXPECT_EQ(user, Trim(user));
    char expected[256] = {};
    DWORD size = sizeof expected;
    // size is passed in as the buffer size and overwritten by the call.
    ASSERT_TRUE(GetUserNameA(expected, &size));
    EXPECT_EQ(user, Trim(expected));
    EXPECT_FALSE(GetComputerNameText().empty());
    // An unknown account gives an empty domain.
    EXPECT_EQ(GetAccountDomain("NoSuchAccountKorvex_4711"), "");
    EXPECT_EQ(GetCurrentDomainName(), GetAccountDomain(user));
}

TEST(RegWindowTexts, ClassAndTitle) {
    // A window of the system STATIC class. Its class name is compared ignoring case against
    // "Static".
    HWND w = CreateWindowExA(0, "STATIC", "Korvex title text", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(SameText(GetWindowClassText(w), "Static"));
    EXPECT_EQ(GetWindowTitleText(w), "Korvex title text");
    // 5000 characters check that the title is read in full, without truncation.
    const std::string longTitle(5000, 'T');
    SetWindowTextA(w, longTitle.c_str());
    EXPECT_EQ(GetWindowTitleText(w), longTitle);
    DestroyWindow(w);
    EXPECT_EQ(GetWindowClassText(nullptr), "");
    EXPECT_EQ(GetWindowTitleText(nullptr), "");
    // The handle is invalid once the window is destroyed, so the class text is empty.
    EXPECT_EQ(GetWindowClassText(w), "");  // destroyed
}

TEST(RegErrors, LastErrorTextIsTheSystemMessage) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    const std::string text = LastErrorText();
    // LastErrorText must not change the thread's last error.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));  // left as it was
    EXPECT_NE(LowerCase(text).find("not found"), std::string::npos) << text;
    ASSERT_FALSE(text.empty());
    // The system's message text must come back without its trailing line break.
    EXPECT_GT(static_cast<unsigned char>(text.back()), ' ');  // no line break at the end
    EXPECT_EQ(text, SystemErrorText(ERROR_FILE_NOT_FOUND));
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_NE(LowerCase(LastErrorText()).find("denied"), std::string::npos);
    EXPECT_NE(SystemErrorText(ERROR_FILE_NOT_FOUND), SystemErrorText(ERROR_ACCESS_DENIED));
}

// --- ini files ---------------------------------------------------------------------

class RegIniTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A per-process file in the temporary folder. Any leftover is deleted so each test starts
        // without the file.
        file_ = TempDir(true) + "korvex_ini_" + IntToStr(GetCurrentProcessId()) + ".ini";
        DeleteFileA(file_.c_str());
    }
    void TearDown() override { DeleteFileA(file_.c_str()); }
    // The raw file contents show what was actually written, apart from what reads return.
    std::string Raw() const { return ReadFilePart(file_); }
    std::string file_;
};

TEST_F(RegIniTest, WriteAndReadBack) {
    EXPECT_TRUE(WriteIniString(file_, "Main", "Name", "Korvex Agent"));
    EXPECT_TRUE(WriteIniString(file_, "Main", "Path", "C:\\Program Files\\X"));
    EXPECT_EQ(ReadIniString(file_, "Main", "Name", "d"), "Korvex Agent");
    // Section and key names match case-insensitively.
    EXPECT_EQ(ReadIniString(file_, "main", "PATH", "d"), "C:\\Program Files\\X");
    EXPECT_NE(Raw().find("Name=Korvex Agent"), std::string::npos) << Raw();
    // Overwriting keeps one value.
    EXPECT_TRUE(WriteIniString(file_, "Main", "Name", "Other"));
    EXPECT_EQ(ReadIniString(file_, "Main", "Name", "d"), "Other");
    // Overwriting replaced the old text in the file rather than adding a second entry.
    EXPECT_EQ(Raw().find("Korvex Agent"), std::string::npos);
}

TEST_F(RegIniTest, MissingValuesGiveTheDefaultUnchanged) {
    ASSERT_TRUE(WriteIniString(file_, "Main", "Name", "x"));
    // The default comes back unchanged, trailing spaces included.
    EXPECT_EQ(ReadIniString(file_, "Main", "Missing", "def  "), "def  ");
    EXPECT_EQ(ReadIniString(file_, "NoSection", "Name", "dflt"), "dflt");
    EXPECT_EQ(ReadIniString(file_ + ".none", "Main", "Name", "dflt"), "dflt");
}

TEST_F(RegIniTest, EmptyValueIsWrittenNotDeletedAndReadsAsDefault) {
    ASSERT_TRUE(WriteIniString(file_, "Main", "Name", "x"));
    // The empty text is still written as "Name=", and a read of it returns the default, so an
    // empty value reads like a missing one.
    EXPECT_TRUE(WriteIniString(file_, "Main", "Name", ""));
    EXPECT_NE(Raw().find("Name="), std::string::npos) << Raw();
    EXPECT_EQ(ReadIniString(file_, "Main", "Name", "dflt"), "dflt");
}

TEST_F(RegIniTest, EmptySectionOrKeyNeverReachesTheFile) {
    ASSERT_TRUE(WriteIniString(file_, "Main", "Name", "x"));
    ASSERT_TRUE(WriteIniString(file_, "Other", "Key", "y"));
    // The system would list section or key names here.
    EXPECT_EQ(ReadIniString(file_, "", "Name", "dflt"), "dflt");
    EXPECT_EQ(ReadIniString(file_, "Main", "", "dflt"), "dflt");
    EXPECT_EQ(ReadIniString(file_, "", "", "dflt"), "dflt");
    EXPECT_EQ(ReadIniString("", "Main", "Name", "dflt"), "dflt");
    // The system would delete the key or the whole section here.
    const std::string before = Raw();
    // Writes with an empty key, section or file name return false and leave the file byte for byte
    // unchanged.
    EXPECT_FALSE(WriteIniString(file_, "Main", "", "v"));
    EXPECT_FALSE(WriteIniString(file_, "", "Name", "v"));
    EXPECT_FALSE(WriteIniString("", "Main", "Name", "v"));
    EXPECT_FALSE(WriteIniInt64("", "Main", "Num", 5));
    EXPECT_EQ(Raw(), before);
    EXPECT_EQ(ReadIniString(file_, "Main", "Name", "d"), "x");
}

TEST_F(RegIniTest, Int64Values) {
    EXPECT_TRUE(WriteIniInt64(file_, "Num", "Max", INT64_MAX));
    EXPECT_TRUE(WriteIniInt64(file_, "Num", "Min", INT64_MIN));
    EXPECT_TRUE(WriteIniString(file_, "Num", "Bad", "12x"));
    EXPECT_TRUE(WriteIniString(file_, "Num", "Blank", ""));
    EXPECT_EQ(ReadIniInt64(file_, "Num", "Max", 0), INT64_MAX);
    EXPECT_EQ(ReadIniInt64(file_, "Num", "Min", 0), INT64_MIN);
    // Values are stored as plain decimal text.
    EXPECT_NE(Raw().find("Max=9223372036854775807"), std::string::npos);
    // "12x" is not wholly numeric, so the default comes back, not a partial 12.
    EXPECT_EQ(ReadIniInt64(file_, "Num", "Bad", 77), 77);
    // An empty value gives the default.
    EXPECT_EQ(ReadIniInt64(file_, "Num", "Blank", -5), -5);
    EXPECT_EQ(ReadIniInt64(file_, "Num", "Missing", 123456789012LL), 123456789012LL);
}

TEST_F(RegIniTest, WriteToAnUnwritablePlaceFails) {
    const std::string missingFolder = TempDir(true) + "korvex_no_such_folder\\x\\a.ini";
    // The parent folders do not exist, so the write fails and returns false.
    EXPECT_FALSE(WriteIniString(missingFolder, "Main", "Name", "x"));
}

}  // namespace
