// The stub window and its message loop.
#include "stub/stub_win.h"

#include <vector>

#include "diag/kdebug.h"
#include "net/download_abort.h"
#include "net/inethttp.h"
#include "stub/stub_agentmsg.h"
#include "stub/stub_au.h"
#include "stub/stub_comctl.h"
#include "stub/stub_layout.h"
#include "stub/stub_names.h"
#include "stub/stub_roles.h"
#include "stub/stub_setup.h"
#include "stub/stub_state.h"
#include "stub/stub_tempdir.h"
#include "sys/files.h"
#include "ui/kmsgbox.h"
#include "ui/kprogbar.h"
#include "util/switches.h"
#include "util/winutils.h"

namespace kx {

namespace {

// Handles of the top-level window and its three controls. WM_CREATE fills the control handles and
// RunStubWindow stores the window. ForgetWindow sets them all back to null when that window's
// WM_NCDESTROY arrives.
HWND g_mainWindow = nullptr;
HWND g_statusLine = nullptr;
HWND g_mainBar = nullptr;
HWND g_activityBar = nullptr;
// Loaded at most once per process and kept across runs. It is the class icon and is also what
// Paint draws at a fixed spot.
HICON g_icon = nullptr;
// Set by DestroyMainWindow so that RunMessageLoop stops at its next check. RunStubWindow clears it
// at the start of each run.
bool g_destroyed = false;
StubTickFn g_tick = nullptr;

// Fonts made for controls, one per control; a control's previous font is
// deleted once it has its new one.
struct ControlFont {
    HWND control;
    HFONT font;
};
std::vector<ControlFont> g_fonts;

// Takes ownership of `font`. WM_SETFONT goes first, so the control has stopped using its old font
// before that font is deleted. A control seen before keeps one list entry, so repeated calls do
// not grow g_fonts. With a null control or font nothing is sent or recorded.
void GiveFont(HWND control, HFONT font) {
    if (!control || !font) return;
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    for (ControlFont& f : g_fonts) {
        if (f.control == control) {
            DeleteObject(f.font);
            f.font = font;
            return;
        }
    }
    g_fonts.push_back({control, font});
}

// Normal weight with no italic, underline or strikeout. The charset is narrowed to a BYTE, and the
// face name is copied by the call.
HFONT MakeFont(int height, int charset, const std::string& face) {
    return CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, static_cast<BYTE>(charset),
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                       face.c_str());
}

HWND MakeControl(HWND parent, const char* className, DWORD style, const ControlRect& r) {
    return CreateWindowExA(0, className, "", style, r.x, r.y, r.width, r.height, parent, nullptr,
                           GetModuleHandleA(nullptr), nullptr);
}

// The positions come from a layout chosen by the language charset. The activity bar starts hidden,
// and both bars are handed to the progress code so it can drive them.
void CreateControls(HWND window) {
    const StubWindowLayout layout = StubLayoutFor(LangCharset());
    g_statusLine = MakeControl(window, "Static", kChildVisibleStyle, layout.status);
    g_mainBar = MakeControl(window, "msctls_progress32", kChildVisibleStyle, layout.mainBar);
    g_activityBar = MakeControl(window, "msctls_progress32", kChildHiddenStyle, layout.activityBar);
    SetStubProgressBars(g_mainBar, g_activityBar);
}

// The window has no class background brush, so this fill with the button-face colour is the only
// background drawn. The child controls paint themselves.
void Paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (!dc) return;
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    if (g_icon) DrawIcon(dc, kIconX, kIconY, g_icon);
    EndPaint(window, &ps);
}

// Detaches the progress bars first, so no progress update reaches a control that is going away.
// Then it deletes every font that GiveFont recorded.
void ForgetWindow() {
    SetStubProgressBars(nullptr, nullptr);
    for (ControlFont& f : g_fonts) DeleteObject(f.font);
    g_fonts.clear();
    g_mainWindow = g_statusLine = g_mainBar = g_activityBar = nullptr;
}

LRESULT CALLBACK StubWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            CreateControls(window);
            // The timer starts only after CreateControls, so the first tick already finds the
            // status line and both bars.
            SetTimer(window, kStubTimerId, kStubTimerMs, nullptr);
            GiveFont(g_statusLine, MakeFont(kInitialStatusFontHeight, 0, kInitialStatusFont));
            break;
        case WM_PAINT:
            Paint(window);
            return 0;
        case WM_TIMER:
            if (wParam == kStubTimerId) {
                // An injected tick takes priority. Without one, the role decides between the agent
                // cycle and the setup flow.
                if (g_tick)
                    g_tick(window);
                else if (ThisIs_AutoUpdateProg())
                    AgentTimerTick();
                else
                    SetupTimerTick(window);
            }
            break;
        case WM_CLOSE:
            // Returning 0 keeps DefWindowProc from destroying the window. The first close request
            // therefore only aborts a download, and a later one closes.
            if (!CloseMainWindow()) return 0;
            break;
        case WM_DESTROY:
            DebugOut() << "- wm_Destroy -" << dendl;
            DestroyMainWindow();
            break;
        case WM_NCDESTROY:
            // Only the window recorded as main clears the shared handles and fonts.
            if (window == g_mainWindow) ForgetWindow();
            break;
        case WM_QUIT:
            // Reaches the window only when posted to it and picked up by a
            // wait that pumps messages (a request to quit from outside).
            DebugOut() << "- wm_Quit -" << dendl;
            DestroyMainWindow();
            break;
        case wm_ShutDown:
            SetShutdownCountdown(static_cast<int32_t>(wParam));
            break;
        case wm_LocalMsg:
            HandleLocalMsg(window, wParam, lParam);
            break;
        case wm_AgentMsg:
            // The agent command's own result is returned, and DefWindowProc is not called.
            return HandleAgentCommand(wParam, lParam);
        default:
            // The `message != 0` test stops a zero result from AutoPlayCancelMessage from matching
            // WM_NULL.
            if (message != 0 && message == AutoPlayCancelMessage()) return 1;  // no AutoPlay while a disk is awaited
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// No background brush is set, because Paint fills the client area itself.
bool RegisterStubClass(HINSTANCE instance, const std::string& className) {
    WNDCLASSA wc = {};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = StubWindowProc;
    wc.hInstance = instance;
    wc.hIcon = g_icon;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = className.c_str();
    // A class already registered by an earlier window of this process serves again.
    return RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// GetMessage returns 0 for WM_QUIT and -1 on error, and both end the loop. g_destroyed also stops
// the loop once a dispatched message has run DestroyMainWindow.
void RunMessageLoop() {
    MSG msg;
    while (!g_destroyed) {
        BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

}  // namespace

void WinMain() { RunStubWindow(nullptr); }

void RunStubWindow(StubTickFn tick) {
    g_tick = tick;
    g_destroyed = false;
    // When the /SleepX= switch is absent, -1 is passed on as its value.
    SetAutoUpdateTimerCount(TimerCountAfterSleepSwitch(AutoUpdateTimerCount(), GetSwitchInt("/SleepX=", -1)));

    InitStubCommonControls();
    HINSTANCE instance = GetModuleHandleA(nullptr);
    if (!g_icon) g_icon = LoadIconA(instance, "MainIcon");
    const std::string className = StubClassName();
    HWND window = nullptr;
    if (RegisterStubClass(instance, className)) {
        const std::string title = LangString("s0", "Korvex Installation Suite");
        int left = 0, top = 0;
        CenterInWorkArea(kStubWindowWidth, kStubWindowHeight, left, top);
        // WM_CREATE runs inside this call and makes the controls.
        window = CreateWindowExA(0, className.c_str(), title.c_str(), kStubWindowStyle, left, top, kStubWindowWidth,
                                 kStubWindowHeight, nullptr, nullptr, instance, nullptr);
        g_mainWindow = window;
    }
    // The message-box font is set even when the window could not be made, so boxes shown
    // afterwards still use the language font.
    SetMsgBoxFont(LangFontName(), LangFontSize(), LangCharset());

    if (window) {
        // The window is kept hidden for the whole run; only the timer and messages drive it.
        ShowWindow(window, SW_HIDE);
        RunMessageLoop();
    }

    // Teardown runs after the loop however it ended. It requests a download abort, unloads WinInet
    // and tells the agent the loop is over. Clearing g_tick lets a later run without a tick use
    // the role's own tick.
    if (window) KillTimer(window, kStubTimerId);
    SetDownloadAbort(true);
    UnloadWinInet();
    AgentNotify(kNotifyLoopEnded, 0);
    g_tick = nullptr;
}

void SetStatusText(HWND control, const std::string& text, const std::string& fontName, int charset,
                   int pointSize) {
    if (!control) return;
    const StatusStyle style = StatusStyleFor(charset);
    SetWindowLongA(control, GWL_EXSTYLE, static_cast<LONG>(style.exStyle));
    SetWindowLongA(control, GWL_STYLE, static_cast<LONG>(style.style));
    // The screen's vertical DPI converts points to a font height. 96 is used when no screen DC is
    // available.
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    GiveFont(control, MakeFont(StatusFontHeight(pointSize, dpi), charset, fontName));
    SetWindowTextA(control, text.c_str());
}

void DestroyMainWindow() {
    LogLine(".. DestroyMainWindow() - Start");
    // The abort is requested before the temporary folder is deleted. An empty folder name skips
    // the deletion.
    SetDownloadAbort(true);
    const std::string temp = MadeSetupTempDir();
    if (!temp.empty()) DeleteTree(temp, false);
    PostQuitMessage(0);
    g_destroyed = true;
    LogLine(".. DestroyMainWindow() - End");
}

// For example, on the first WM_CLOSE DownloadAborted() is false, so it sets the abort and returns
// false. On the second it returns true and the window closes.
bool CloseMainWindow() {
    LogLine(".. CloseMainWindow() - Start");
    const bool result = DownloadAborted();
    if (!result) SetDownloadAbort(true);
    LogLine(".. CloseMainWindow() - End");
    return result;
}

HWND MainWindow() { return g_mainWindow; }
HWND StatusLine() { return g_statusLine; }
HWND MainProgressBar() { return g_mainBar; }
HWND ActivityBar() { return g_activityBar; }

}  // namespace kx
