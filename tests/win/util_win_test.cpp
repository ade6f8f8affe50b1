// System facts, folders, the file version, the clock and message pumping, on
// the real platform.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "util/switches.h"
#include "util/utils.h"
#include "util/winutils.h"

using namespace kx;

namespace {

std::string StubExePath() {
    // KX_BIN_DIR is taken as a path from the root of drive Z:, and its forward slashes are turned
    // into backslashes.
    std::string p = std::string("Z:") + KX_BIN_DIR + "/stub.exe";
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

bool FileExists(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) {
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// A message-only window of this thread that records what reaches it.
struct Recorder {
    // All three counters are static because Proc is a static callback with no pointer to an
    // instance; the constructor resets them so each test counts from zero.
    static const UINT kMsg = WM_USER + 5;
    static int hits;
    static WPARAM lastW;
    static int quits;
    HWND hwnd = nullptr;

    static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == kMsg) {
            ++hits;
            lastW = w;
            return 0;
        }
        // WM_QUIT only gets here when it was posted to this window and then dispatched; a
        // thread-wide quit from PostQuitMessage has no window.
        if (m == WM_QUIT) {
            ++quits;
            return 0;
        }
        return DefWindowProcA(h, m, w, l);
    }

    Recorder() {
        WNDCLASSA wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "kx.util.test.recorder";
        // When a second Recorder registers the class again, that registration fails, but the class
        // from the first call is still registered, so window creation still works.
        RegisterClassA(&wc);
        // HWND_MESSAGE makes a window that can receive posted messages but is never shown.
        hwnd = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        hits = 0;
        lastW = 0;
        quits = 0;
    }
    ~Recorder() {
        if (hwnd) DestroyWindow(hwnd);
    }
};
int Recorder::hits = 0;
WPARAM Recorder::lastW = 0;
int Recorder::quits = 0;

}  // namespace

TEST(WinUtilFolders, NonEmptyAndEndingAsAsked) {
    struct Case {
        const char* what;
        std::string (*get)(bool);
    } cases[] = {{"WindowsDir", WindowsDir}, {"SystemDir", SystemDir}, {"TempDir", TempDir}, {"ExeDir", ExeDir}};
    for (const auto& c : cases) {
        const std::string with = c.get(true), without = c.get(false);
        ASSERT_GT(without.size(), 2u) << c.what;
        EXPECT_EQ(with.back(), '\\') << c.what;
        EXPECT_NE(without.back(), '\\') << c.what;
        // The with-backslash form is exactly the other plus one backslash, so neither ever has a
        // doubled or missing separator.
        EXPECT_EQ(with, without + "\\") << c.what;
        EXPECT_TRUE(FolderExists(with)) << c.what << " " << with;
    }
    // Compared ignoring case, because the system reports the folder's case as it likes.
    EXPECT_TRUE(SameText(SystemDir(false), WindowsDir(false) + "\\system32")) << SystemDir(false);
}

TEST(WinUtilFolders, ExecutablePath) {
    const std::string path = ExePath();
    EXPECT_TRUE(FileExists(path)) << path;
    EXPECT_TRUE(EndsWith("\\kx_win_tests.exe", path, true)) << path;
    // With true, the result is the bare program name without folder or extension, which the next
    // line turns back into the full path.
    EXPECT_TRUE(SameText(ExePath(true), "kx_win_tests")) << ExePath(true);
    EXPECT_TRUE(SameText(ExeDir(true) + ExePath(true) + ".exe", path));
}

TEST(WinUtilFolders, Backslashes) {
    struct Case {
        const char* path;
        bool add;
        const char* want;
    } cases[] = {
        {"C:\\a", true, "C:\\a\\"}, {"C:\\a\\", true, "C:\\a\\"}, {"C:\\a\\", false, "C:\\a"},
        {"C:\\a", false, "C:\\a"},  {"C:", true, "C:\\"},         {"C:\\", false, "C:"},
        {"C:\\", true, "C:\\"},     {"\\", true, "\\"},           {"\\", false, "\\"},
        {"", true, ""},             {"", false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(WithBackslash(c.path, c.add), c.want) << c.path << " " << c.add;
    EXPECT_EQ(WithoutBackslash("C:\\a\\"), "C:\\a");
    EXPECT_EQ(WithoutBackslash("C:\\"), "C:");
    EXPECT_EQ(WithoutBackslash("\\"), "\\");
    EXPECT_EQ(WithoutBackslash("C:\\a"), "C:\\a");
    EXPECT_EQ(WithoutBackslash(""), "");
}

TEST(WinUtilSystem, WineReportsWindows7) {
    std::string version, name, sp;
    int build = 0;
    uint32_t mask = 0;
    GetOSInfo(version, name, sp, build, mask);
    const bool is64 = Is64BitWindows();
    EXPECT_EQ(version, "6.1");
    EXPECT_EQ(name, is64 ? "7.64" : "7");
    // 1024 stands for Windows 7 and 2048 for its 64-bit form.
    EXPECT_EQ(mask, is64 ? 2048u : 1024u);
    EXPECT_EQ(OSMask(), mask);
    EXPECT_EQ(build, 7601);
    EXPECT_TRUE(IsWinNT());
    EXPECT_FALSE(IsWinXP());
    EXPECT_FALSE(IsWin8OrLater());
    EXPECT_FALSE(IsServer());
    // The 64-bit answer agrees with the system's own WOW64 test.
    BOOL wow = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow);
    // This equality holds only for a 32-bit test program, which runs under WOW64 exactly when
    // Windows is 64-bit.
    EXPECT_EQ(is64, wow != FALSE);
    EXPECT_EQ(Is64BitWindows(), is64);  // cached, same answer
}

TEST(WinUtilVersion, FileVersions) {
    const std::string stub = StubExePath();
    ASSERT_TRUE(FileExists(stub)) << stub;
    EXPECT_EQ(GetExeVersion(stub), "1.0.0.1");
    EXPECT_EQ(GetExeVersion(stub, 1, 4), "1.0.0.1");
    EXPECT_EQ(GetExeVersion(stub, 2, 3), "01.00.00");
    EXPECT_EQ(GetExeVersion(stub, 1, 2), "1.0");
    // This test program carries no version resource.
    EXPECT_EQ(GetExeVersion(ExePath()), "");
    EXPECT_EQ(GetExeVersion(""), "");
    EXPECT_EQ(GetExeVersion(ExeDir(true) + "no_such_file.exe"), "");
    // A system library does carry one.
    const std::string kernel = GetExeVersion(SystemDir(true) + "kernel32.dll");
    // Only the shape is checked, four parts joined by three dots, since the number depends on the
    // system.
    EXPECT_EQ(std::count(kernel.begin(), kernel.end(), '.'), 3) << kernel;
}

TEST(WinUtilClock, MilliTicksMonotonicAndScaled) {
    int64_t prev = MilliTicks();
    for (int i = 0; i < 10000; ++i) {
        int64_t now = MilliTicks();
        ASSERT_GE(now, prev);
        prev = now;
    }
    const int64_t t0 = MilliTicks();
    const DWORD k0 = GetTickCount();
    Sleep(200);
    const int64_t dt = MilliTicks() - t0;
    const DWORD dk = GetTickCount() - k0;
    EXPECT_GE(dt, 190);
    EXPECT_LT(dt, 2000);
    // A gap under 60 ms from GetTickCount over the 200 ms sleep shows the value counts
    // milliseconds, not another unit.
    EXPECT_LT(std::llabs(dt - static_cast<int64_t>(dk)), 60);  // same unit as the system's tick count
}

TEST(WinUtilYield, Durations) {
    int64_t t0 = MilliTicks();
    YieldFor(0, 0);
    EXPECT_LT(MilliTicks() - t0, 100);

    t0 = MilliTicks();
    YieldFor(100);
    int64_t dt = MilliTicks() - t0;
    EXPECT_GE(dt, 100);
    EXPECT_LT(dt, 1000);

    t0 = MilliTicks();
    // The second argument is a step length: a 200 ms step runs once in full even though the
    // duration asks for only 30 ms.
    YieldFor(30, 200);  // a step longer than the duration still runs once
    dt = MilliTicks() - t0;
    EXPECT_GE(dt, 190);
}

TEST(WinUtilYield, DispatchesPostedMessages) {
    Recorder r;
    ASSERT_NE(r.hwnd, nullptr);
    ASSERT_TRUE(PostMessageA(r.hwnd, Recorder::kMsg, 42, 0));
    ASSERT_TRUE(PostMessageA(r.hwnd, Recorder::kMsg, 43, 0));
    // Both posted messages are dispatched in order, so the last wParam seen is 43.
    YieldX(0);
    EXPECT_EQ(Recorder::hits, 2);
    EXPECT_EQ(Recorder::lastW, 43u);

    // YieldFor pumps too, also messages posted during the wait's first pass.
    ASSERT_TRUE(PostMessageA(r.hwnd, Recorder::kMsg, 44, 0));
    YieldFor(20);
    EXPECT_EQ(Recorder::hits, 3);
    EXPECT_EQ(Recorder::lastW, 44u);

    // A quit message addressed to a window reaches its procedure.
    ASSERT_TRUE(PostMessageA(r.hwnd, WM_QUIT, 15, 255));
    YieldX(0);
    EXPECT_EQ(Recorder::quits, 1);
}

TEST(WinUtilYield, ThreadQuitRequestSurvivesTheWait) {
    Recorder r;
    ASSERT_NE(r.hwnd, nullptr);
    // Sets the thread's quit request before the wait; YieldFor must serve the other message but
    // leave this request to be retrieved afterwards.
    PostQuitMessage(7);
    ASSERT_TRUE(PostMessageA(r.hwnd, Recorder::kMsg, 1, 0));
    YieldFor(30);
    EXPECT_EQ(Recorder::hits, 1);  // other messages are still served
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
    // The quit request comes back once with its code 7, and nothing else is left in the queue.
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(WinUtilAutoPlay, RegisteredMessage) {
    EXPECT_EQ(AutoPlayCancelMessage(), 0u);
    SetAutoPlayCancel(true);
    const UINT id = AutoPlayCancelMessage();
    // Registered message ids lie from 0xC000 up, and registering the same name again returns the
    // same id.
    EXPECT_GE(id, 0xC000u);
    EXPECT_EQ(id, RegisterWindowMessageA("QueryCancelAutoPlay"));
    SetAutoPlayCancel(false);
    EXPECT_EQ(AutoPlayCancelMessage(), 0u);
}

TEST(WinUtilStamp, LocaleSeparators) {
    char date[8] = {0}, time[8] = {0};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDATE, date, sizeof date);
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIME, time, sizeof time);
    const std::string s = LogStampNow();
    // The 17 characters are day, month and two-digit year, each two digits with the locale's date
    // separator between them, then a space, then hours, minutes and seconds with the time
    // separator.
    ASSERT_EQ(s.size(), 17u) << s;
    EXPECT_EQ(s[2], date[0]);
    EXPECT_EQ(s[5], date[0]);
    EXPECT_EQ(s[8], ' ');
    EXPECT_EQ(s[11], time[0]);
    EXPECT_EQ(s[14], time[0]);
    SYSTEMTIME st;
    GetLocalTime(&st);
    EXPECT_EQ(s.substr(0, 2), ZeroPad(st.wDay, 2));
    EXPECT_EQ(s.substr(3, 2), ZeroPad(st.wMonth, 2));
    EXPECT_EQ(s.substr(6, 2), ZeroPad(st.wYear % 100, 2));
}

TEST(WinUtilSwitches, ProgramNameIsNoParameter) {
    const std::string params = GetParamsLine();
    // The parameters line starts with the program name, yet no switch is found in it; unknown
    // switches give back the defaults passed in.
    EXPECT_EQ(PosNoCase("kx_win_tests", params), 0) << params;
    EXPECT_FALSE(HasSwitch("/no_such_switch"));
    EXPECT_EQ(GetSwitchStr("/no_such_switch=", "d"), "d");
    EXPECT_EQ(GetSwitchInt("/no_such_switch=", -3), -3);
}
