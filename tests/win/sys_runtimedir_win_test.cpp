// Run-time folders against the registry and drive C: of the test prefix:
// registered application paths and registry values written by the tests, a
// file and a folder planted in a tree on C: and found by the drive search,
// the cache behind "<RunTimeDir_n>", and the not-found message as the user
// sees it (read back from the real box).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "../fixtures/msgbox_inspect.h"
#include "package/langres.h"
#include "sys/dirvars.h"
#include "sys/files.h"
#include "sys/registry.h"
#include "sys/runtimedir.h"
#include "util/ksub.h"
#include "util/utils.h"
#include "util/winutils.h"

using namespace kx;

namespace {

std::string Tag() { return "kxrtd" + IntToStr(GetCurrentProcessId()); }

std::string Descriptor(const std::map<int, std::string>& items) {
    std::vector<std::string> list(22);
    for (const auto& it : items) list[static_cast<size_t>(it.first)] = it.second;
    return SUB::Build(list);
}

// A registry key the test writes (in one view) and removes again.
class TestKey {
public:
    TestKey(HKEY root, const std::string& sub, REGSAM view) : root_(root), sub_(sub), view_(view) {}
    ~TestKey() {
        auto deleteKeyEx = reinterpret_cast<LONG(WINAPI*)(HKEY, LPCSTR, REGSAM, DWORD)>(
            GetProcAddress(GetModuleHandleA("advapi32.dll"), "RegDeleteKeyExA"));
        if (deleteKeyEx) deleteKeyEx(root_, sub_.c_str(), view_, 0);
        else RegDeleteKeyA(root_, sub_.c_str());
    }
    bool Set(const char* name, const std::string& value) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(root_, sub_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr, &key, nullptr) !=
            ERROR_SUCCESS)
            return false;
        const LONG rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                       static_cast<DWORD>(value.size() + 1));
        RegCloseKey(key);
        return rc == ERROR_SUCCESS;
    }

private:
    HKEY root_;
    std::string sub_;
    REGSAM view_;
};

class RunTimeDirWinTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClearRunTimeDirs();
        tree_ = "C:\\" + Tag();
        DeleteTree(tree_, true);
        ASSERT_TRUE(CreateDirectoryA(tree_.c_str(), nullptr));
    }
    void TearDown() override {
        ClearRunTimeDirs();
        DeleteTree(tree_, true);
    }
    std::string Make(const std::string& relative) {
        std::string path = tree_;
        for (const std::string& part : Split(relative)) {
            path += "\\" + part;
            CreateDirectoryA(path.c_str(), nullptr);
        }
        return path;
    }
    static std::vector<std::string> Split(const std::string& relative) {
        std::vector<std::string> parts;
        std::string part;
        for (char c : relative + "\\") {
            if (c != '\\') part += c;
            else if (!part.empty()) parts.push_back(part), part.clear();
        }
        return parts;
    }
    std::string tree_;
};

TEST_F(RunTimeDirWinTest, RegisteredApplicationPath) {
    const std::string folder = Make("Program Files\\Acme Tools");
    const std::string exe = Tag() + ".exe";
    TestKey key(HKEY_LOCAL_MACHINE, std::string(kAppPathsKey).substr(19) + exe, 0);
    ASSERT_TRUE(key.Set(nullptr, "\"" + folder + "\\" + exe + "\""));
    EXPECT_EQ(ResolveRunTimeDir(Descriptor({{0, "1"}, {1, exe}})), folder);
    EXPECT_EQ(ResolveRunTimeDir(Descriptor({{0, "1"}, {1, UpperCase(exe)}})), folder);
    EXPECT_EQ(ResolveRunTimeDir(Descriptor({{0, "1"}, {1, "missing_" + exe}})), "");
    EXPECT_EQ(ResolveRunTimeDir(Descriptor({{0, "0"}, {1, exe}})), "");
    EXPECT_FALSE(RunTimeDirMissing());
}

TEST_F(RunTimeDirWinTest, RegistryValueInTheAskedView) {
    const std::string folder = Make("Data");
    const std::string file = folder + "\\settings.dat";
    ASSERT_TRUE(WriteFileText(file, "x"));
    const std::string sub = "Software\\" + Tag();
    TestKey user(HKEY_CURRENT_USER, sub, 0);
    ASSERT_TRUE(user.Set("Folder", folder + "\\"));
    ASSERT_TRUE(user.Set("File", file));
    ASSERT_TRUE(user.Set(nullptr, folder));
    const std::string path = "HKEY_CURRENT_USER\\" + sub;
    struct Case {
        std::string registryPath;
        std::string expected;
    };
    const Case cases[] = {
        {path, folder},                         // the key's default value
        {path + "\\Folder", folder},            // a named value; its trailing backslash goes
        {path + "\\File", folder},              // a file: its folder
        {path + "\\Missing", ""},
        {"HKEY_CURRENT_USER\\Software\\" + Tag() + "_none\\Folder", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolveRunTimeDir(Descriptor({{2, "1"}, {3, c.registryPath}})), c.expected) << c.registryPath;

    // A value written in the 64-bit view only is read in that view (modes 2
    // and above 2) and, on 64-bit Windows, not in the normal one.
    const std::string wideSub = "SOFTWARE\\" + Tag() + "Wide";
    TestKey wide(HKEY_LOCAL_MACHINE, wideSub, KEY_WOW64_64KEY);
    ASSERT_TRUE(wide.Set("Dir", folder));
    const std::string widePath = "HKEY_LOCAL_MACHINE\\" + wideSub + "\\Dir";
    EXPECT_EQ(ResolveRunTimeDir(Descriptor({{2, "1"}, {3, widePath}, {21, "2"}})), folder);
    EXPECT_EQ(ResolveRunTimeDir(Descriptor({{2, "1"}, {3, widePath}, {21, "3"}})), folder);
    if (Is64BitWindows()) {
        EXPECT_EQ(ResolveRunTimeDir(Descriptor({{2, "1"}, {3, widePath}})), "");
        EXPECT_EQ(ResolveRunTimeDir(Descriptor({{2, "1"}, {3, widePath}, {21, "1"}})), "");
    }
}

// The drive search walks the fixed drives from C: on and stops at the first
// hit; the planted names exist nowhere else, so the walk ends on C:.
TEST_F(RunTimeDirWinTest, FileAndFolderPlantedOnDriveC) {
    const std::string deep = Make("a\\b\\c\\Vendor\\Kit" + Tag());
    Make("a\\z");
    const std::string marker = Tag() + ".marker";
    ASSERT_TRUE(WriteFileText(deep + "\\" + marker, "x"));
    const DWORD start = GetTickCount();
    EXPECT_EQ(FindFileOnDrives(marker, DriveKind::Fixed), deep + "\\" + marker);
    EXPECT_EQ(ResolveRunTimeDir(Descriptor({{4, "1"}, {5, marker}, {6, "1"}})), deep);
    EXPECT_EQ(ResolveRunTimeDir(Descriptor({{8, "1"}, {9, "vendor\\kit" + Tag()}, {10, "1"}})), deep);
    // A full path is taken as it stands when its drive is fixed.
    EXPECT_EQ(ResolveRunTimeDir(Descriptor({{8, "1"}, {9, tree_ + "\\a\\z\\"}, {10, "1"}})), tree_ + "\\a\\z");
    EXPECT_EQ(ResolveRunTimeDir(Descriptor({{8, "1"}, {9, tree_ + "\\a\\z"}, {11, "1"}})), "");
    // No drive kind asked: no search.
    EXPECT_EQ(ResolveRunTimeDir(Descriptor({{4, "1"}, {5, marker}})), "");
    std::printf("drive C: searched three times in %lu ms\n", static_cast<unsigned long>(GetTickCount() - start));
}

TEST_F(RunTimeDirWinTest, HooksAroundTheSearches) {
    const std::string folder = Make("hooks");
    const std::string marker = Tag() + ".hook";
    ASSERT_TRUE(WriteFileText(folder + "\\" + marker, "x"));
    int before = 0, after = 0;
    SetRunTimeDirHooks([&] { ++before; }, [&] { ++after; });
    EXPECT_EQ(ResolveRunTimeDir(Descriptor({{4, "1"}, {5, marker}, {6, "1"}, {18, "1"}})), folder);
    EXPECT_EQ(ResolveRunTimeDir(Descriptor({{4, "1"}, {5, marker}, {6, "1"}})), folder);
    EXPECT_EQ(ResolveRunTimeDir(Descriptor({{12, "1"}, {13, "D:\\X"}})), "D:\\X");
    SetRunTimeDirHooks(nullptr, nullptr);
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 3);
}

TEST_F(RunTimeDirWinTest, ResolvedOnceBehindTheVariables) {
    const std::string first = Make("first");
    const std::string second = Make("second");
    const std::string sub = "Software\\" + Tag();
    TestKey key(HKEY_CURRENT_USER, sub, 0);
    ASSERT_TRUE(key.Set("Dir", first));
    SetRunTimeDirDescriptor(2, Descriptor({{2, "1"}, {3, "HKEY_CURRENT_USER\\" + sub + "\\Dir"}}));
    SetRunTimeDirDescriptor(5, Descriptor({{12, "1"}, {13, second}}));
    EXPECT_EQ(ExpandVariables("\"<RunTimeDir_2>\\a.exe\" <RunTimeDir_5>|<RunTimeDir_7>|", "\\", true, true, true),
              "\"" + first + "\\a.exe\" " + second + "\\|\\|");
    // Kept: a changed registry value is not read again ...
    ASSERT_TRUE(key.Set("Dir", second));
    EXPECT_EQ(GetRunTimeDir(2), first);
    // ... until the descriptor is set again.
    SetRunTimeDirDescriptor(2, Descriptor({{2, "1"}, {3, "HKEY_CURRENT_USER\\" + sub + "\\Dir"}}));
    EXPECT_EQ(GetRunTimeDir(2), second);
    // Empty descriptors and numbers outside 1..8: empty, no message.
    for (int n : {1, 8, 0, 9}) EXPECT_EQ(GetRunTimeDir(n), "") << n;
    EXPECT_FALSE(RunTimeDirMissing());
}

// Reads the box that the resolution opens (from inside its modal loop) and
// presses its button; a watchdog ends a box that never came.
struct BoxReader {
    static BoxReader* current;
    msgbox::BoxInfo info;
    int seen = 0;
    UINT_PTR timer = 0;
    DWORD started = GetTickCount();

    static void CALLBACK OnTimer(HWND, UINT, UINT_PTR, DWORD) {
        BoxReader* r = current;
        if (!r) return;
        HWND box = msgbox::FindBox(GetCurrentThreadId());
        if (box && IsWindowVisible(box)) {
            if (r->seen++ == 0) msgbox::Inspect(box, r->info, false);
            msgbox::PressButton(box, 0);
        } else if (box && GetTickCount() - r->started > 10000) {
            DestroyWindow(box);
        }
    }
    BoxReader() {
        current = this;
        timer = SetTimer(nullptr, 0, 40, OnTimer);
    }
    ~BoxReader() {
        KillTimer(nullptr, timer);
        current = nullptr;
    }
};
BoxReader* BoxReader::current = nullptr;

TEST_F(RunTimeDirWinTest, NotFoundMessageFromTheLanguageIniFile) {
    const std::string help = ExeDir(true) + "HELP";
    const std::string folder = help + "\\English";
    const bool helpExisted = FolderExists(help), folderExisted = FolderExists(folder);
    CreateDirectoryA(help.c_str(), nullptr);
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string ini = LangIniFile();
    ASSERT_FALSE(FileExists(ini)) << "left over: " << ini;
    const std::string name = Tag() + "_none.exe";
    const std::string asks = Descriptor({{0, "1"}, {1, name}, {16, "1"}, {17, "1"}});

    // Without the file: the built-in text, "<P>" as line breaks, under the
    // box's heading (its caption).
    {
        BoxReader reader;
        EXPECT_EQ(ResolveRunTimeDir(asks), "");
        EXPECT_EQ(reader.seen, 1);
        EXPECT_EQ(reader.info.title, "Error");
        EXPECT_EQ(Trim(reader.info.text), "ERROR\r\n\r\nRunTimeDir (" + name + ")\r\n\r\nNot Found!");
    }
    EXPECT_TRUE(RunTimeDirMissing());
    // With the file: its translated text.
    ASSERT_TRUE(WriteFileText(ini, "[STRINGS]\r\nRunTimeDir_01=|Ordner <?> fehlt.<P>Bitte neu installieren.|\r\n"));
    {
        BoxReader reader;
        SetRunTimeDirDescriptor(4, asks);
        EXPECT_EQ(GetRunTimeDir(4), "");
        EXPECT_EQ(GetRunTimeDir(4), "");  // resolved once: one box
        EXPECT_EQ(reader.seen, 1);
        EXPECT_EQ(Trim(reader.info.text), "ERROR\r\n\r\nOrdner " + name + " fehlt.\r\nBitte neu installieren.");
    }
    // Not asked for: no box, no flag.
    ClearRunTimeDirs();
    {
        BoxReader reader;
        EXPECT_EQ(ResolveRunTimeDir(Descriptor({{0, "1"}, {1, name}})), "");
        YieldFor(200);
        EXPECT_EQ(reader.seen, 0);
    }
    EXPECT_FALSE(RunTimeDirMissing());
    DeleteFileA(ini.c_str());
    if (!folderExisted) RemoveDirectoryA(folder.c_str());
    if (!helpExisted) RemoveDirectoryA(help.c_str());
}

}  // namespace
