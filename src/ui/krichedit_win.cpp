// The inform dialog, class "KRichEditBox".
#include "ui/krichedit.h"

#include <richedit.h>

#include "agent/perform_core.h"
#include "sys/syslib.h"

namespace kx {

namespace {

// Control ID of the download button. Clicks are matched by handle in InformWindowProc, not by this
// ID.
constexpr int kButtonId = 1;

// One dialog at a time: its window, children, fonts and address.
struct InformDialog {
    HWND window = nullptr;
    HWND text = nullptr;
    HWND button = nullptr;
    HFONT buttonFont = nullptr;
    HFONT textFont = nullptr;
    std::string address;
    std::function<bool(const std::string&)> openAddress;
    // Set by WM_DESTROY. The message loop checks it after each dispatch and stops.
    bool destroyed = false;
};
// A single global. Each ShowInformDialog resets it through FreeDialog before filling it.
InformDialog g_dialog;

// The address decides both whether the button exists and whether the bottom band is laid out and
// painted.
bool HasAddress() { return !g_dialog.address.empty(); }

// Called on WM_SIZE. InformLayoutFor gives the text and button rectangles for the client size,
// leaving room for the band only when there is an address.
void Arrange(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    const InformLayout l = InformLayoutFor(client.right, client.bottom, HasAddress());
    if (g_dialog.text) {
        MoveWindow(g_dialog.text, l.text.left, l.text.top, l.text.width, l.text.height, TRUE);
        ShowWindow(g_dialog.text, SW_SHOW);
    }
    if (g_dialog.button) {
        MoveWindow(g_dialog.button, l.button.left, l.button.top, l.button.width, l.button.height, TRUE);
        ShowWindow(g_dialog.button, SW_SHOW);
    }
}

// Uses the same InformLayoutFor values as Arrange, so the dark line at lineY and the button-face
// band from bandTop line up with the button.
void Paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    // Without a DC there is nothing to paint.
    if (!dc) return;
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    if (HasAddress()) {
        const InformLayout l = InformLayoutFor(client.right, client.bottom, true);
        RECT line = {0, l.lineY, client.right, l.lineY + 1};
        FillRect(dc, &line, GetSysColorBrush(COLOR_3DDKSHADOW));
        RECT band = {0, l.bandTop, client.right, client.bottom};
        FillRect(dc, &band, GetSysColorBrush(COLOR_BTNFACE));
    }
    EndPaint(window, &ps);
}

LRESULT CALLBACK InformWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            // Only marks the dialog as gone. The loop in ShowInformDialog ends after this dispatch
            // returns.
            g_dialog.destroyed = true;
            break;
        case WM_SIZE:
            Arrange(window);
            return 0;
        case WM_PAINT:
            Paint(window);
            return 0;
        case WM_COMMAND:
            // The click opens the address through the caller's callback, whose result is ignored,
            // then posts WM_CLOSE so default handling destroys the window.
            if (g_dialog.button && reinterpret_cast<HWND>(lParam) == g_dialog.button) {
                if (g_dialog.openAddress) g_dialog.openAddress(g_dialog.address);
                PostMessageA(window, WM_CLOSE, 0, 0);
                return 0;
            }
            break;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The height is passed through as given; FW_NORMAL weight.
HFONT MakeFont(int height, int charset, const std::string& face) {
    return CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, static_cast<BYTE>(charset),
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS,
                       face.c_str());
}

int ScreenPixelsPerInch() {
    HDC screen = GetDC(nullptr);
    // Falls back to 96 when the screen DC cannot be obtained.
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi;
}

// Deletes both fonts, then replaces the whole state with defaults: handles, address, callback and
// the destroyed flag.
void FreeDialog() {
    if (g_dialog.buttonFont) DeleteObject(g_dialog.buttonFont);
    if (g_dialog.textFont) DeleteObject(g_dialog.textFont);
    g_dialog = InformDialog();
}

}  // namespace

bool ShowInformDialog(const InformDialogParams& p) {
    // With an empty body, no window is made, and the result is the callback's own answer.
    if (p.body.empty()) {
        if (p.address.empty()) return false;
        return p.openAddress && p.openAddress(p.address);
    }

    HINSTANCE instance = GetModuleHandleA(nullptr);
    LoadSystemLibrary("RICHED32.DLL");
    // Clears anything left from an earlier dialog before the new fields are set.
    FreeDialog();
    g_dialog.address = p.address;
    g_dialog.openAddress = p.openAddress;
    // The button font follows the point size and screen density; the text font has a fixed height
    // and its face comes from InformTextFace.
    g_dialog.buttonFont = MakeFont(InformButtonFontHeight(p.fontSize, ScreenPixelsPerInch()), p.charset, p.fontName);
    g_dialog.textFont = MakeFont(kInformTextFontHeight, p.charset, InformTextFace(p.fontName));

    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = InformWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    wc.lpszClassName = kInformDialogClass;
    // A failed registration is not checked; CreateWindowExA decides whether the dialog can be
    // shown.
    RegisterClassA(&wc);

    // Position and size come from the screen size and the requested width and height.
    const InformRect r =
        InformWindowRect(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), p.width, p.height);
    HWND window = CreateWindowExA(WS_EX_DLGMODALFRAME, kInformDialogClass, p.title.c_str(),
                                  WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME, r.left, r.top, r.width,
                                  r.height, p.owner, nullptr, instance, nullptr);
    if (!window) {
        // Cleanup on failure leaves g_dialog in its default state.
        UnregisterClassA(kInformDialogClass, instance);
        FreeDialog();
        return false;
    }
    g_dialog.window = window;

    RECT client;
    GetClientRect(window, &client);
    // The same layout Arrange applies on WM_SIZE, used here for the first placement.
    const InformLayout l = InformLayoutFor(client.right, client.bottom, HasAddress());
    DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY;
    DWORD exStyle = 0;
    if (p.rightToLeft) {
        style |= ES_RIGHT;
        exStyle |= WS_EX_RTLREADING;
    }
    g_dialog.text = CreateWindowExA(exStyle, "RICHEDIT", "", style, l.text.left, l.text.top, l.text.width,
                                    l.text.height, window, nullptr, instance, nullptr);
    if (g_dialog.text) {
        SendMessageA(g_dialog.text, EM_EXLIMITTEXT, 0, kInformTextLimit);
        SendMessageA(g_dialog.text, WM_SETFONT, reinterpret_cast<WPARAM>(g_dialog.textFont), TRUE);
        SendMessageA(g_dialog.text, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_WINDOW));
        SetWindowTextA(g_dialog.text, p.body.c_str());
    }
    if (HasAddress()) {
        g_dialog.button = CreateWindowExA(0, "Button", p.buttonCaption.c_str(), WS_CHILD | WS_VISIBLE,
                                          l.button.left, l.button.top, l.button.width, l.button.height, window,
                                          reinterpret_cast<HMENU>(static_cast<INT_PTR>(kButtonId)), instance,
                                          nullptr);
        if (g_dialog.button) {
            SendMessageA(g_dialog.button, WM_SETFONT, reinterpret_cast<WPARAM>(g_dialog.buttonFont), TRUE);
            SetWindowLongPtrA(g_dialog.button, GWLP_USERDATA, 1);
            // Focus and default style go to the button so Enter activates it.
            SetFocus(g_dialog.button);
            SetActiveWindow(g_dialog.button);
            SendMessageA(g_dialog.button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        }
    }

    MSG msg;
    while (!g_dialog.destroyed) {
        const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
        // The quit code is re-posted for the outer loop, and the window is destroyed so the dialog
        // does not stay on screen.
        if (got == 0) {
            // A quit request for the thread: hand it on to the outer loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            if (IsWindow(window)) DestroyWindow(window);
            break;
        }
        // On a GetMessageA error the loop just ends, leaving the window as it is.
        if (got == -1) break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    // FreeDialog follows, so the fonts and address do not outlive the dialog.
    UnregisterClassA(kInformDialogClass, instance);
    FreeDialog();
    return true;
}

}  // namespace kx
