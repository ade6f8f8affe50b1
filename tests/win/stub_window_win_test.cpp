// The stub window in this process: its class, title, controls and timer, the
// close and quit requests, the control messages, the notifications and the
// status-line text. Each test runs the real window and message loop with a
// tick of its own in place of the role's.
//
// The window reads the language of the process's package, which fixes the
// process's language choice for good; so these tests run in a process of
// their own (StubWindowProcess starts it), not beside tests that make that
// choice themselves.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "net/download_abort.h"
#include "stub/stub_agentmsg.h"
#include "stub/stub_layout.h"
#include "stub/stub_roles.h"
#include "stub/stub_state.h"
#include "stub/stub_win.h"
#include "sys/files.h"
#include "util/winutils.h"

namespace kx {
namespace {

// RunStubWindow is handed the plain function Tick, which forwards to this variable, so each test
// can supply a capturing lambda.
std::function<void(HWND)> g_tick;
bool g_timedOut = false;

// A thread timer with no window, so it fires through the message loop itself. It records the
// timeout and posts a quit so a hung run ends and fails instead of blocking the suite.
void CALLBACK Watchdog(HWND, UINT, UINT_PTR, DWORD) {
    g_timedOut = true;
    PostQuitMessage(0);
}

void Tick(HWND window) {
    if (g_tick) g_tick(window);
}

// Runs the stub window with `tick`; the loop is ended by the tick (or after
// 20 s by a watchdog, which fails the test). Leaves no quit request behind.
void RunWindow(std::function<void(HWND)> tick) {
    g_tick = std::move(tick);
    g_timedOut = false;
    // The end of every run sets the download abort, so it must be cleared before the next run
    // starts.
    SetDownloadAbort(false);
    UINT_PTR watchdog = SetTimer(nullptr, 0, 20000, Watchdog);
    RunStubWindow(Tick);
    KillTimer(nullptr, watchdog);
    g_tick = nullptr;
    MSG msg;
    // Drains any leftover WM_QUIT, for example one from the watchdog racing EndRun, so it cannot
    // end the next run or a later wait early.
    while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    EXPECT_FALSE(g_timedOut) << "the message loop did not end";
}

// Ends the run the way the setup flow does at the end of its tick.
void EndRun(HWND window) {
    // The timer is killed before the quit is posted so that no further tick runs between this one
    // and the loop's end.
    KillTimer(window, kStubTimerId);
    PostQuitMessage(0);
}

// Removes a window left by an earlier run (the run's end leaves it to the process).
void DestroyLeftWindow() {
    // The window outlives the run, so each test and each loop iteration destroys it to start the
    // next run fresh.
    if (HWND w = MainWindow()) DestroyWindow(w);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    SetDownloadAbort(false);
}

// 300 characters hold any class name, because a path-based class name is capped at 255.
std::string ClassOf(HWND w) {
    char buf[300] = "";
    GetClassNameA(w, buf, sizeof buf);
    return buf;
}

std::string TextOf(HWND w) {
    char buf[300] = "";
    GetWindowTextA(w, buf, sizeof buf);
    return buf;
}

// GetWindowRect gives screen coordinates. Mapping both corners into the parent's client area puts
// them in the same space as the layout's ControlRect values.
RECT ClientRectOf(HWND child) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void ExpectPlace(HWND child, const ControlRect& expected) {
    const RECT r = ClientRectOf(child);
    EXPECT_EQ(r.left, expected.x);
    EXPECT_EQ(r.top, expected.y);
    EXPECT_EQ(r.right - r.left, expected.width);
    EXPECT_EQ(r.bottom - r.top, expected.height);
}

// If WM_GETFONT returns null, the zeroed LOGFONT makes the face and height checks fail rather than
// read garbage.
LOGFONTA FontOf(HWND control) {
    LOGFONTA lf = {};
    HFONT font = reinterpret_cast<HFONT>(SendMessageA(control, WM_GETFONT, 0, 0));
    if (font) GetObjectA(font, sizeof lf, &lf);
    return lf;
}

// Set only around the CreateProcess call below, so the child inherits it but this process keeps
// running without it.
constexpr const char* kChildVariable = "KX_STUB_WINDOW_TESTS";

// With a null buffer the call returns the needed size, including the terminator, when the variable
// is set, and 0 when it is unset.
bool InWindowTestProcess() { return GetEnvironmentVariableA(kChildVariable, nullptr, 0) > 0; }

class StubWindow : public testing::Test {
protected:
    // In the main process these tests skip, so the window never fixes the language choice there.
    void SetUp() override {
        if (!InWindowTestProcess()) GTEST_SKIP() << "runs in a process of its own (StubWindowProcess)";
    }
    void TearDown() override { DestroyLeftWindow(); }
};

// Runs this program again for the StubWindow tests only; their output
// becomes this test's message when they fail.
TEST(StubWindowProcess, WindowTestsPassInAProcessOfTheirOwn) {
    // Inside the child the filter already excludes this test; the skip also guards against
    // starting the child again.
    if (InWindowTestProcess()) GTEST_SKIP();
    // An inheritable pipe carries the child's output. The read end is made non-inheritable so the
    // child holds only the write end.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &sa, 0));
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    // The executable path is quoted so a space in it does not split the command line.
    std::string cmd = "\"" + ExePath() + "\" --gtest_filter=StubWindow.*";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = si.hStdError = writeEnd;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    SetEnvironmentVariableA(kChildVariable, "1");
    // Handle inheritance must be on for the pipe's write end to become the child's stdout and
    // stderr.
    const BOOL started = CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableA(kChildVariable, nullptr);
    // Our copy of the write end is closed so that only the child and its descendants hold it.
    CloseHandle(writeEnd);
    // The assert comes after the variable is cleared and the handle closed, so a failed start
    // leaves neither behind.
    ASSERT_TRUE(started);
    // Read while the child runs and until it has ended: a process that the
    // child starts (the desktop process, say) may inherit the pipe and keep
    // it open, so the end of the pipe never comes.
    std::string output;
    char buf[4096];
    bool ended = false;
    const DWORD start = GetTickCount();
    // Peeking before reading means ReadFile never blocks on a pipe held open by a descendant. Each
    // read loops back to drain more first. Once the child has ended, one more pass empties the
    // pipe and then breaks. The whole loop gives up after 3 minutes.
    while (true) {
        DWORD available = 0, n = 0;
        if (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            if (ReadFile(readEnd, buf, available < sizeof buf ? available : sizeof buf, &n, nullptr))
                output.append(buf, n);
            continue;
        }
        if (ended || GetTickCount() - start > 180000) break;
        ended = WaitForSingleObject(pi.hProcess, 20) == WAIT_OBJECT_0;
    }
    CloseHandle(readEnd);
    DWORD code = 1;
    // A child still running at the deadline is terminated with code 1, which counts as a failure.
    if (!ended) TerminateProcess(pi.hProcess, 1);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    EXPECT_EQ(code, 0u) << output;
    // Exit code 0 would also hold if every test skipped, so at least one OK line and no SKIPPED
    // are required too.
    EXPECT_NE(output.find("[       OK ] StubWindow."), std::string::npos) << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

TEST_F(StubWindow, HiddenWindowWithTitleIconControlsAndOneSecondTimer) {
    const DWORD start = GetTickCount();
    DWORD firstTick = 0;
    int ticks = 0;
    RunWindow([&](HWND window) {
        // The checks run on the first tick only; any later tick just counts, which the count check
        // after the run detects.
        if (++ticks > 1) return;
        firstTick = GetTickCount() - start;
        EXPECT_EQ(window, MainWindow());
        EXPECT_EQ(ClassOf(window), StubClassName());
        // With no agent role this process is a setup role, so its class is its own path.
        EXPECT_EQ(StubClassName(), ExePath()) << "a setup role's class is the executable's path";
        EXPECT_EQ(FindWindowA(StubClassName().c_str(), nullptr), window);
        EXPECT_EQ(TextOf(window), LangString("s0", "Korvex Installation Suite"));
        EXPECT_FALSE(IsWindowVisible(window));
        // WS_CLIPSIBLINGS and WS_EX_WINDOWEDGE are masked out because the system adds them to
        // top-level windows by itself.
        EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & ~WS_CLIPSIBLINGS, static_cast<LONG>(kStubWindowStyle));
        EXPECT_EQ(GetWindowLongA(window, GWL_EXSTYLE) & ~WS_EX_WINDOWEDGE, 0);
        RECT r;
        GetWindowRect(window, &r);
        EXPECT_EQ(r.right - r.left, 492);
        EXPECT_EQ(r.bottom - r.top, 110);
        int left = 0, top = 0;
        CenterInWorkArea(492, 110, left, top);
        EXPECT_EQ(r.left, left);
        EXPECT_EQ(r.top, top);
        EXPECT_EQ(GetParent(window), nullptr);
        // The class style is exactly CS_DBLCLKS, with nothing else set.
        EXPECT_EQ(GetClassLongA(window, GCL_STYLE), CS_DBLCLKS);

        // The three controls, in creation order.
        std::vector<HWND> children;
        // GW_CHILD starts at the top of the z-order; for children never reordered, that is the
        // first one created.
        for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
        ASSERT_EQ(children.size(), 3u);
        EXPECT_EQ(children[0], StatusLine());
        EXPECT_EQ(children[1], MainProgressBar());
        EXPECT_EQ(children[2], ActivityBar());
        EXPECT_EQ(ClassOf(StatusLine()), "Static");
        EXPECT_EQ(ClassOf(MainProgressBar()), "msctls_progress32");
        EXPECT_EQ(ClassOf(ActivityBar()), "msctls_progress32");
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(StatusLine(), GWL_STYLE)), 0x50000000u);
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(MainProgressBar(), GWL_STYLE)), 0x50000000u);
        // The activity bar is WS_CHILD without WS_VISIBLE, so it starts hidden, unlike the other
        // two.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(ActivityBar(), GWL_STYLE)), 0x40000000u);
        EXPECT_EQ(TextOf(StatusLine()), "");
        const StubWindowLayout layout = StubLayoutFor(LangCharset());
        ExpectPlace(StatusLine(), layout.status);
        ExpectPlace(MainProgressBar(), layout.mainBar);
        ExpectPlace(ActivityBar(), layout.activityBar);

        const LOGFONTA lf = FontOf(StatusLine());
        // -11 is what 8 points gives at 96 dpi.
        EXPECT_EQ(lf.lfHeight, -11);
        EXPECT_EQ(lf.lfWeight, FW_NORMAL);
        EXPECT_EQ(lf.lfCharSet, 0);
        EXPECT_STREQ(lf.lfFaceName, "Tahoma");
        EndRun(window);
    });
    EXPECT_EQ(ticks, 1);
    // The first tick comes near one second after start, not at window creation. The 900 ms lower
    // bound allows for timer slack.
    EXPECT_GE(firstTick, 900u) << "timer 1 ticks once a second";
    EXPECT_LE(firstTick, 5000u);
    // The download abort is set even though nothing asked to close.
    EXPECT_TRUE(DownloadAborted()) << "the end of the loop aborts any download";
}

TEST_F(StubWindow, FirstCloseRequestOnlyAbortsTheDownloadSecondClosesTheWindow) {
    HWND closed = nullptr;
    RunWindow([&](HWND window) {
        closed = window;
        EXPECT_FALSE(DownloadAborted());
        // The first WM_CLOSE returns 0 and only sets the abort; the window stays.
        EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), 0);
        EXPECT_TRUE(IsWindow(window)) << "the first close request leaves the window";
        EXPECT_TRUE(DownloadAborted()) << "and stops a running download";
        SendMessageA(window, WM_CLOSE, 0, 0);
        EXPECT_FALSE(IsWindow(window)) << "the second one closes it";
        // The loop ends by the destroyed flag: no EndRun here.
    });
    EXPECT_NE(closed, nullptr);
    // After destruction the window's stored handles, and its control handles, read back as null.
    EXPECT_EQ(MainWindow(), nullptr);
    EXPECT_EQ(StatusLine(), nullptr);
}

TEST_F(StubWindow, QuitRequestPostedToTheWindowEndsTheLoopDuringAWait) {
    bool stillRunning = false;
    int ticks = 0;
    RunWindow([&](HWND window) {
        if (++ticks > 1) return;
        // What a request to quit from another process looks like: WM_QUIT
        // posted to the window, picked up by a wait that pumps messages.
        PostMessageA(window, WM_QUIT, 15, 255);
        YieldFor(200);
        stillRunning = true;
    });
    EXPECT_TRUE(stillRunning) << "the wait itself returns";
    EXPECT_EQ(ticks, 1) << "the loop ended after the tick that saw the request";
    EXPECT_TRUE(DownloadAborted());
}

TEST_F(StubWindow, ControlMessagesAndAutoPlayRefusal) {
    RunWindow([&](HWND window) {
        // wm_ShutDown takes the countdown from wParam. A WPARAM of -1 reads back as -1, so the
        // value is taken as signed.
        SendMessageA(window, wm_ShutDown, 5, 0);
        EXPECT_EQ(ShutdownCountdown(), 5);
        SendMessageA(window, wm_ShutDown, static_cast<WPARAM>(-1), 0);
        EXPECT_EQ(ShutdownCountdown(), -1);
        // wm_AgentMsg command 30 takes the countdown from lParam and answers 0; other commands
        // leave it alone.
        EXPECT_EQ(SendMessageA(window, wm_AgentMsg, 30, 7), 0);
        EXPECT_EQ(ShutdownCountdown(), 7);
        EXPECT_EQ(SendMessageA(window, wm_AgentMsg, 30, -1), 0);
        EXPECT_EQ(ShutdownCountdown(), -1);
        EXPECT_EQ(SendMessageA(window, wm_AgentMsg, 99, 5), 0);
        EXPECT_EQ(ShutdownCountdown(), -1) << "an unknown command changes nothing";

        // This is the shell's registered message; a nonzero reply refuses AutoPlay for the drive.
        const UINT autoPlay = RegisterWindowMessageA("QueryCancelAutoPlay");
        SetAutoPlayCancel(false);
        EXPECT_EQ(SendMessageA(window, autoPlay, 0, 0), 0) << "AutoPlay is allowed unless a disk is awaited";
        SetAutoPlayCancel(true);
        EXPECT_EQ(SendMessageA(window, autoPlay, 0, 0), 1) << "AutoPlay is refused";
        // Reset here so later runs start with AutoPlay allowed.
        SetAutoPlayCancel(false);
        EndRun(window);
    });
}

// A window of this thread that records the notifications it receives.
struct Listener {
    static constexpr UINT kMessage = WM_APP + 7;
    // A function-local static lets the plain callback Proc record messages without any captured
    // state.
    static std::vector<std::pair<WPARAM, LPARAM>>& Received() {
        static std::vector<std::pair<WPARAM, LPARAM>> received;
        return received;
    }
    static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
        if (m == kMessage) Received().push_back({wp, lp});
        return DefWindowProcA(w, m, wp, lp);
    }
    Listener() {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "KxStubTestListener";
        // The return value is ignored: when a second Listener registers again, the class already
        // exists and CreateWindowExA still uses it.
        RegisterClassA(&wc);
        // A message-only window on this thread never shows but receives posted messages, which
        // Pump then dispatches.
        window = CreateWindowExA(0, wc.lpszClassName, "", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr,
                                 wc.hInstance, nullptr);
        // Cleared so each test sees only its own notifications.
        Received().clear();
    }
    ~Listener() {
        DestroyWindow(window);
        // The notify target is cleared so later runs and tests notify nobody.
        SetNotifyTarget(nullptr, 0);
    }
    static void Pump() {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    }
    HWND window = nullptr;
};

TEST_F(StubWindow, RegisteredWindowGetsFiftyAndFiftyOneAtOnceAndFortyThreeWhenTheLoopEnds) {
    Listener listener;
    ASSERT_NE(listener.window, nullptr);
    HWND stub = nullptr;
    size_t atRegistration = 0;
    RunWindow([&](HWND window) {
        stub = window;
        // wParam is the window to notify and lParam the message to use. Pumping here shows that 50
        // (carrying the stub window) and 51 arrive before the tick returns.
        SendMessageA(window, wm_LocalMsg, reinterpret_cast<WPARAM>(listener.window), Listener::kMessage);
        Listener::Pump();
        atRegistration = Listener::Received().size();
        EndRun(window);
    });
    // This pump collects the 43 posted when the loop ends; the registration is still in place
    // after the run.
    Listener::Pump();
    EXPECT_EQ(atRegistration, 2u) << "50 and 51 arrive at once";
    const std::vector<std::pair<WPARAM, LPARAM>> expected = {
        {50, reinterpret_cast<LPARAM>(stub)}, {51, 1125}, {43, 0}};
    EXPECT_EQ(Listener::Received(), expected);
    EXPECT_EQ(NotifyWindow(), listener.window);
    EXPECT_EQ(NotifyMessage(), Listener::kMessage);
}

TEST_F(StubWindow, NothingIsNotifiedWithoutARegisteredWindowOrMessage) {
    Listener listener;
    const std::pair<HWND, UINT> targets[] = {{nullptr, Listener::kMessage}, {listener.window, 0}};
    for (const auto& t : targets) {
        // Either a null window or a zero message alone is enough to suppress notifications, even
        // for a call made after the run.
        SetNotifyTarget(t.first, t.second);
        RunWindow([&](HWND window) { EndRun(window); });
        AgentNotify(40, 1);
        Listener::Pump();
        EXPECT_TRUE(Listener::Received().empty());
        DestroyLeftWindow();
    }
}

// Each case applies the text, face, charset and size together. The last case returns to
// left-to-right, which shows the right-to-left bits are cleared and not only added.
TEST_F(StubWindow, StatusTextTakesTheLanguagesFontAndReadingOrder) {
    struct Case {
        const char* text;
        const char* face;
        int charset, size;
        DWORD style, exStyle;
    };
    const Case cases[] = {{"Extracting Files...", "Arial", 0, 8, 0x50000000, 0},
                          {"Dosyalar aciliyor", "Tahoma", 162, 10, 0x50000000, 0},
                          {"\xF4\xE5\xFA\xE7", "Tahoma", 177, 9, 0x50000002, 0x2000},
                          {"\xC7\xE1\xE3", "Arial", 178, 12, 0x50000002, 0x2000},
                          {"Back to left", "Tahoma", 0, 8, 0x50000000, 0}};
    RunWindow([&](HWND window) {
        HDC screen = GetDC(nullptr);
        const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            SetStatusText(StatusLine(), c.text, c.face, c.charset, c.size);
            EXPECT_EQ(TextOf(StatusLine()), c.text);
            EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(StatusLine(), GWL_STYLE)), c.style);
            EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(StatusLine(), GWL_EXSTYLE)), c.exStyle);
            const LOGFONTA lf = FontOf(StatusLine());
            // The expected height is minus the size scaled from points to this screen's
            // LOGPIXELSY, using the system MulDiv.
            EXPECT_EQ(lf.lfHeight, -MulDiv(c.size, dpi, 72));
            EXPECT_EQ(lf.lfCharSet, c.charset);
            EXPECT_EQ(lf.lfWeight, FW_NORMAL);
            EXPECT_STREQ(lf.lfFaceName, c.face);
        }
        EndRun(window);
    });
}

}  // namespace
}  // namespace kx
