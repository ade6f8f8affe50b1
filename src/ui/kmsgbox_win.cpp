// The "KMsgBox" window: text control, icon strip, buttons, keyboard filter,
// timeout and the modal loop.
#include "ui/kmsgbox.h"

#include <windows.h>
#include <richedit.h>

#include <string>
#include <vector>

#include "sys/syslib.h"
#include "ui/markup.h"
#include "util/ksub.h"
#include "util/winutils.h"

namespace kx {

namespace {

// Rich-text library loaded by RunBox. When it cannot be loaded, or the rich control cannot be
// created, CreateTextControl falls back to a plain STATIC control.
const char* const kRichLibrary = "riched32.dll";
// Identifier of the single timeout timer. It is set in WM_CREATE and killed in WM_CLOSE, and
// WM_TIMER ignores any other identifier.
const UINT_PTR kTimerId = 1;
// Size of the fixed button and result arrays. CreateButtons stops at this count, whatever the
// button set holds.
const int kMaxButtons = 3;

// Font of every box of the process.
std::string g_face = "Tahoma";
// Size in points. CreateBoxFont converts it to pixels at the screen's vertical density each time a
// box is made.
int g_size = 8;
// Passed to CreateFontA as the character set of the box font.
int g_charset = DEFAULT_CHARSET;

// One shown box. It lives on the stack of RunBox; the window finds it
// through its user data, so a box opened from within another box's loop
// keeps its own state.
struct Box {
    // Filled in WM_NCCREATE from the create parameters, before any other message of the window
    // reaches the switch in BoxProc.
    HWND wnd = nullptr;
    HWND text = nullptr;
    // Owned by the box. It is created in RunBox and deleted in WM_NCDESTROY, or by RunBox itself
    // when the window cannot be made.
    HFONT font = nullptr;
    HICON icon = nullptr;
    // buttons and results run in parallel: results[i] is the identifier returned when buttons[i]
    // is chosen. Only the first count entries are filled.
    HWND buttons[kMaxButtons] = {};
    int results[kMaxButtons] = {};
    // Captions of the created buttons, trimmed to count. FilterKey uses them to match Alt and
    // letter keys to a button index.
    std::vector<std::string> captions;
    int count = 0;
    // Zero means no timer. The timer flag records whether SetTimer succeeded, so WM_CLOSE only
    // kills a timer that exists.
    UINT timeoutMs = 0;
    bool timer = false;
    HWND owner = nullptr;  // the window disabled while the box is up
    uint32_t flags = 0;
    // reqWidth and reqHeight hold the last size reported by the rich edit control through
    // EN_REQUESTRESIZE. CreateTextControl zeroes them before each request, so a missing report
    // reads as 0 by 0.
    int reqWidth = 0;
    int reqHeight = 0;
    // Stays kMsgNone when the box closes without a chosen button, for example by Escape, the Close
    // command, or a timeout with no buttons.
    int result = kMsgNone;
    bool closing = false;  // a choice was made; later ones are ignored
    // Set in WM_NCDESTROY. It is the only way the modal loop in RunBox ends normally.
    bool done = false;
};

// Returns null before WM_NCCREATE stores the pointer and after WM_NCDESTROY clears it.
Box* BoxOf(HWND wnd) { return reinterpret_cast<Box*>(GetWindowLongPtrA(wnd, GWLP_USERDATA)); }

// The close is posted rather than sent, so it runs from the modal loop after the current handler
// returns. Setting closing first blocks any later choice.
void RequestClose(Box& box) {
    box.closing = true;
    PostMessageA(box.wnd, WM_CLOSE, 0, 0);
}

// The first choice wins. Once closing is set, further clicks, keys or the timer leave result
// unchanged, and an index outside 0..count-1 is ignored.
void Choose(Box& box, int index) {
    if (box.closing || index < 0 || index >= box.count) return;
    box.result = box.results[index];
    RequestClose(box);
}

// Returns -1 when the focus is on the text control or outside the box.
int FocusedButton(const Box& box) {
    HWND focus = GetFocus();
    for (int i = 0; i < box.count; ++i)
        if (box.buttons[i] == focus) return i;
    return -1;
}

// Focuses the button and gives it the default push-button style; every other button gets the plain
// style. An out-of-range index changes nothing.
void FocusButton(Box& box, int index) {
    if (index < 0 || index >= box.count) return;
    SetFocus(box.buttons[index]);
    for (int i = 0; i < box.count; ++i)
        SendMessageA(box.buttons[i], BM_SETSTYLE, i == index ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

// Drawn from the bottom up. For example, with client height 120: a dark line at y 83, a white line
// at 84, the button-face band from 85 to 120, and the 54-pixel blue strip from 0 to 83 with the
// icon at (11, 20).
void Paint(Box& box) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(box.wnd, &ps);
    RECT client;
    GetClientRect(box.wnd, &client);
    const int cw = client.right;
    const int ch = client.bottom;
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    RECT r = {0, ch - 37, cw, ch - 36};
    FillRect(dc, &r, GetSysColorBrush(COLOR_3DDKSHADOW));
    r = {0, ch - 36, cw, ch - 35};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    r = {0, ch - 35, cw, ch};
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    r = {0, 0, 54, ch - 37};
    // Created and deleted on every paint. If creation fails, the strip keeps the window colour.
    HBRUSH strip = CreateSolidBrush(RGB(0, 78, 152));
    if (strip) {
        FillRect(dc, &r, strip);
        DeleteObject(strip);
    }
    if (box.icon) DrawIcon(dc, 11, 20, box.icon);
    EndPaint(box.wnd, &ps);
}

// Messages that arrive before WM_NCCREATE or after WM_NCDESTROY find no Box and go straight to
// default handling.
LRESULT CALLBACK BoxProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE) {
        // lpCreateParams is the &box that RunBox passes to CreateWindowExA.
        Box* created = static_cast<Box*>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams);
        created->wnd = wnd;
        SetWindowLongPtrA(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
        return DefWindowProcA(wnd, msg, wp, lp);
    }
    Box* box = BoxOf(wnd);
    if (!box) return DefWindowProcA(wnd, msg, wp, lp);

    // A value of 0 turns this check off. Otherwise, answering 1 to that registered message tells
    // the shell to cancel AutoPlay.
    const UINT autoPlay = AutoPlayCancelMessage();
    if (autoPlay != 0 && msg == autoPlay) return 1;  // no AutoPlay while the box is up

    switch (msg) {
    case WM_CREATE:
        // The countdown starts with the window. If SetTimer fails, timer stays false and the box
        // waits with no timeout.
        if (box->timeoutMs > 0) box->timer = SetTimer(wnd, kTimerId, box->timeoutMs, nullptr) != 0;
        return 0;
    case WM_COMMAND:
        // Only notifications from child controls count, where lp is the control's handle. The
        // handle is matched against buttons to find the index.
        if (HIWORD(wp) == BN_CLICKED && lp != 0) {
            for (int i = 0; i < box->count; ++i)
                if (box->buttons[i] == reinterpret_cast<HWND>(lp)) Choose(*box, i);
        }
        return 0;
    case WM_TIMER:
        if (wp == kTimerId) {
            // A timeout picks index 0, the first created button. With no buttons, the box closes
            // with no result unless a close is already under way.
            if (box->count > 0)
                Choose(*box, 0);
            else if (!box->closing)
                RequestClose(*box);
        }
        return 0;
    case WM_NOTIFY: {
        const NMHDR* hdr = reinterpret_cast<const NMHDR*>(lp);
        // EN_REQUESTRESIZE carries a REQRESIZE whose first member is this NMHDR, so the same
        // pointer is read as REQRESIZE to get the needed rectangle.
        if (hdr && hdr->hwndFrom == box->text && hdr->code == EN_REQUESTRESIZE) {
            const REQRESIZE* rr = reinterpret_cast<const REQRESIZE*>(lp);
            box->reqWidth = rr->rc.right - rr->rc.left;
            box->reqHeight = rr->rc.bottom - rr->rc.top;
        }
        return 0;
    }
    case WM_CTLCOLORSTATIC:  // the plain text control used without the rich-text library
        // Gives the STATIC fallback the window background, so it blends with the area Paint fills.
        if (reinterpret_cast<HWND>(lp) == box->text) {
            SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOW));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        break;
    case WM_PAINT:
        Paint(*box);
        return 0;
    case WM_CLOSE:
        // Setting closing here also covers the Close command and Alt+F4, so a click or timer that
        // arrives afterwards is ignored.
        box->closing = true;
        // The owner comes back before the box goes, so that activation
        // returns to it rather than to another program.
        if (box->owner) {
            EnableWindow(box->owner, TRUE);
            SetActiveWindow(box->owner);
            SetFocus(box->owner);
        }
        if (box->timer) {
            KillTimer(wnd, kTimerId);
            box->timer = false;
        }
        break;  // the default handling destroys the box
    case WM_NCDESTROY:
        // Sent after every child is gone: nothing uses the font any more.
        if (box->font) DeleteObject(box->font);
        box->font = nullptr;
        // Ends the loop in RunBox. The user data is cleared because the Box lives on RunBox's
        // stack, and late messages must then find none.
        box->done = true;
        SetWindowLongPtrA(wnd, GWLP_USERDATA, 0);
        break;
    }
    return DefWindowProcA(wnd, msg, wp, lp);
}

// Keyboard handling ahead of dispatch. True when the message was consumed.
bool FilterKey(Box& box, const MSG& m) {
    // Only messages for this box or its children are filtered. Messages for other windows,
    // including an outer box, pass through untouched.
    if (!box.wnd || (m.hwnd != box.wnd && !IsChild(box.wnd, m.hwnd))) return false;
    if (m.message == WM_SYSCHAR) {
        // Alt plus a character: SysCharButton maps it to a button index through the captions, or
        // -1 when nothing matches.
        int i = SysCharButton(box.captions, static_cast<char>(m.wParam));
        if (i < 0) return false;
        Choose(box, i);
        return true;
    }
    if (m.message != WM_KEYDOWN) return false;
    switch (m.wParam) {
    case VK_LEFT:
    case VK_UP:
        // Arrow and Tab keys move the focus and default button. Returning false still lets the key
        // be dispatched normally.
        FocusButton(box, StepButtonIndex(FocusedButton(box), -1, box.count));
        return false;
    case VK_TAB:
    case VK_RIGHT:
    case VK_DOWN:
        FocusButton(box, StepButtonIndex(FocusedButton(box), 1, box.count));
        return false;
    case VK_RETURN: {
        // Enter chooses the focused button. When the focus is off the buttons, the key is
        // dispatched normally.
        int i = FocusedButton(box);
        if (i < 0) return false;
        Choose(box, i);
        return true;
    }
    case VK_ESCAPE:
        // Escape closes with no result, even when the box has no Cancel button.
        if (!box.closing) RequestClose(box);
        return true;
    default: {
        // Any other key can pick a button by letter through LetterKeyButton. Unmatched keys go on
        // to dispatch.
        int i = LetterKeyButton(box.captions, static_cast<int>(m.wParam));
        if (i < 0) return false;
        Choose(box, i);
        return true;
    }
    }
}

HFONT CreateBoxFont() {
    HDC screen = GetDC(nullptr);
    // A negative height asks for character height. For example, 8 points at 96 dpi gives
    // -MulDiv(8, 96, 72), which is -11, since MulDiv rounds 10.67.
    int height = -MulDiv(g_size, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    return CreateFontA(height, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, static_cast<DWORD>(g_charset),
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FF_SWISS | DEFAULT_PITCH,
                       g_face.c_str());
}

HICON PickIcon(uint32_t flags) {
    // 0x10 to 0x40 select a system icon. Any other value, including 0, uses the executable's
    // "MainIcon", or IDI_APPLICATION when that cannot be loaded.
    switch (flags & kMsgIconMask) {
    case 0x10: return LoadIconA(nullptr, IDI_HAND);
    case 0x20: return LoadIconA(nullptr, IDI_QUESTION);
    case 0x30: return LoadIconA(nullptr, IDI_EXCLAMATION);
    case 0x40: return LoadIconA(nullptr, IDI_ASTERISK);
    }
    HICON own = LoadIconA(GetModuleHandleA(nullptr), "MainIcon");
    return own ? own : LoadIconA(nullptr, IDI_APPLICATION);
}

MsgSize MeasureText(const Box& box, const std::string& plain, int& lineHeight) {
    HDC dc = GetDC(box.text);
    // The box font is selected into the text control's DC so the measured widths match what the
    // control draws. The previous font is restored before the DC is released.
    HGDIOBJ old = SelectObject(dc, box.font);
    TEXTMETRICA tm = {};
    GetTextMetricsA(dc, &tm);
    // Returned through the reference as well, because CreateTextControl needs it again for
    // MsgFitHeight.
    lineHeight = MsgLineHeight(tm.tmHeight, tm.tmExternalLeading, g_face);
    MsgSize size = MeasureMsgText(plain, lineHeight,
                                  [dc](const std::string& piece) {
                                      SIZE s = {0, 0};
                                      GetTextExtentPoint32A(dc, piece.data(), static_cast<int>(piece.size()), &s);
                                      return static_cast<int>(s.cx);
                                  });
    SelectObject(dc, old);
    ReleaseDC(box.text, dc);
    return size;
}

void ResizeText(const Box& box, int width, int height) {
    // Changes only the size. RunBox later moves the control into its final place.
    SetWindowPos(box.text, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Creates the text control with the converted markup and sizes it to the text.
void CreateTextControl(Box& box, const std::string& markup, bool rich) {
    HINSTANCE inst = GetModuleHandleA(nullptr);
    const bool right = (box.flags & kMsgRightAligned) != 0;
    const DWORD exStyle = (box.flags & kMsgRtlReading) ? WS_EX_RTLREADING : 0;
    // Yields the plain text and the bold ranges as character offsets into it.
    const MarkupText m = ConvertMarkup(markup);
    if (rich) {
        // Created at a provisional position and size. It is resized by measurement here and placed
        // by RunBox.
        box.text = CreateWindowExA(exStyle, "RICHEDIT", "",
                                   WS_CHILD | WS_VISIBLE | ES_READONLY | ES_MULTILINE | ES_WANTRETURN |
                                       (right ? ES_RIGHT : 0),
                                   86, 30, 100, 13, box.wnd, nullptr, inst, nullptr);
    }
    // Also reached when the library loaded but the RICHEDIT window could not be created.
    if (!box.text) {
        // Without the rich-text library the message is still shown, as plain text.
        rich = false;
        box.text = CreateWindowExA(exStyle, "STATIC", "",
                                   WS_CHILD | WS_VISIBLE | SS_NOPREFIX | (right ? SS_RIGHT : SS_LEFT), 86, 30,
                                   100, 13, box.wnd, nullptr, inst, nullptr);
        if (!box.text) return;
    }
    SendMessageA(box.text, WM_SETFONT, reinterpret_cast<WPARAM>(box.font), FALSE);
    if (rich) {
        // Turns on the EN_REQUESTRESIZE notifications that WM_NOTIFY records in reqWidth and
        // reqHeight.
        SendMessageA(box.text, EM_SETEVENTMASK, 0, ENM_REQUESTRESIZE);
        SendMessageA(box.text, EM_SETBKGNDCOLOR, 0, static_cast<LPARAM>(GetSysColor(COLOR_WINDOW)));
    }
    SetWindowTextA(box.text, m.text.c_str());
    if (rich) {
        for (const BoldRange& r : m.bold) {
            CHARRANGE range = {r.start, r.end};
            SendMessageA(box.text, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
            CHARFORMATA cf = {};
            cf.cbSize = sizeof cf;
            // The mask names italic, underline and strikeout as well, but dwEffects holds only
            // CFE_BOLD, so each range ends up bold and plain otherwise.
            cf.dwMask = CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE | CFM_STRIKEOUT;
            cf.dwEffects = CFE_BOLD;
            SendMessageA(box.text, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
        }
        // Collapses the selection to the start so no text stays selected.
        CHARRANGE none = {0, 0};
        SendMessageA(box.text, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&none));
    }

    int lineHeight = 0;
    const MsgSize size = MeasureText(box, m.text, lineHeight);
    // 10 pixels wider than the plain-font measurement.
    ResizeText(box, size.width + 10, size.height);
    // Bold runs are wider than the plain measurement. WidenForBold tries widths through the
    // callback, which resizes the control, sends EM_REQUESTRESIZE and returns the size the
    // notification recorded; zeroing first makes a missing report come back as 0 by 0.
    if (rich && !m.bold.empty()) {
        WidenForBold(size.width, MsgFitHeight(m.text, size.height, lineHeight), [&box, &size](int width) {
            ResizeText(box, width, size.height);
            box.reqWidth = 0;
            box.reqHeight = 0;
            SendMessageA(box.text, EM_REQUESTRESIZE, 0, 0);
            return MsgSize{box.reqWidth, box.reqHeight};
        });
    }
}

void CreateButtons(Box& box, const std::string& buttonList, int cw, int ch) {
    HINSTANCE inst = GetModuleHandleA(nullptr);
    // Button definitions come from the flags' button-set bits. Captions come from the translated
    // list or from kMsgBoxButtonList.
    const std::vector<MsgButtonDef> set = MsgButtonSet(box.flags);
    box.captions = MsgButtonCaptions(box.flags, buttonList);
    const std::vector<MsgRect> rects = MsgButtonRects(cw, ch, static_cast<int>(set.size()));
    box.count = 0;
    // Stops at kMaxButtons or at the first failed creation. Control IDs are 100+i, but choices are
    // matched by handle, not by ID.
    for (size_t i = 0; i < set.size() && box.count < kMaxButtons; ++i) {
        HWND b = CreateWindowExA(0, "BUTTON", box.captions[i].c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                 rects[i].x, rects[i].y, rects[i].width, rects[i].height, box.wnd,
                                 reinterpret_cast<HMENU>(static_cast<UINT_PTR>(100 + i)), inst, nullptr);
        if (!b) break;
        SetWindowLongPtrA(b, GWLP_USERDATA, set[i].result);
        SendMessageA(b, WM_SETFONT, reinterpret_cast<WPARAM>(box.font), TRUE);
        box.buttons[box.count] = b;
        box.results[box.count] = set[i].result;
        ++box.count;
    }
    // Drops captions of buttons that were not created, so keyboard matching only finds real
    // buttons.
    box.captions.resize(static_cast<size_t>(box.count));
    // DefaultButtonIndex reads the default-button bits, bounded by the number actually created.
    FocusButton(box, DefaultButtonIndex(box.flags, box.count));
}

int RunBox(HWND owner, const std::string& markup, const std::string& caption, const std::string& buttonList,
           uint32_t flags, int timeoutMs) {
    // Only decides which control to try first. CreateTextControl still falls back if the RICHEDIT
    // window fails.
    const bool rich = LoadSystemLibrary(kRichLibrary) != nullptr;
    HINSTANCE inst = GetModuleHandleA(nullptr);

    Box box;
    box.flags = flags;
    // The active window, not the owner argument, is the one disabled and later re-enabled in
    // WM_CLOSE.
    box.owner = GetActiveWindow();
    if (box.owner) EnableWindow(box.owner, FALSE);
    // Zero or negative timeouts mean no timer.
    box.timeoutMs = timeoutMs > 0 ? static_cast<UINT>(timeoutMs) : 0;
    box.font = CreateBoxFont();

    WNDCLASSA wc = {};
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = BoxProc;
    wc.hInstance = inst;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kMsgBoxClassName;
    RegisterClassA(&wc);  // fails harmlessly while an outer box holds the class

    // Made tiny and off-screen first: the text control needs this window as its parent before the
    // final size can be measured. &box reaches WM_NCCREATE.
    HWND wnd = CreateWindowExA(WS_EX_DLGMODALFRAME | WS_EX_TOPMOST, kMsgBoxClassName, caption.c_str(),
                               WS_VISIBLE | WS_CAPTION | WS_SYSMENU, -100, -100, 10, 10, owner, nullptr, inst, &box);
    // Undoes everything done so far and reports no result.
    if (!wnd) {
        if (box.font) DeleteObject(box.font);
        if (box.owner) EnableWindow(box.owner, TRUE);
        UnregisterClassA(kMsgBoxClassName, inst);
        return kMsgNone;
    }
    // Greys the Close item of the system menu, then removes the bit from flags before PickIcon and
    // CreateButtons read them.
    if (box.flags & kMsgCloseDisabled) {
        EnableMenuItem(GetSystemMenu(wnd, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
        box.flags &= ~kMsgCloseDisabled;
    }

    CreateTextControl(box, markup, rich);
    // Both stay 0 when there is no text control.
    int ew = 0, eh = 0;
    if (box.text) {
        RECT er;
        GetWindowRect(box.text, &er);
        ew = er.right - er.left;
        eh = er.bottom - er.top;
    }
    // The outer size is the text size plus the frame and caption metrics.
    const MsgSize outer = MsgBoxOuterSize(ew, eh, GetSystemMetrics(SM_CXSIZEFRAME), GetSystemMetrics(SM_CYSIZEFRAME),
                                          GetSystemMetrics(SM_CYCAPTION));
    RECT area;
    // Falls back to the whole screen when the work area cannot be read.
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) {
        area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    }
    const MsgRect pos = CentreMsgBox(area.left, area.top, area.right, area.bottom, outer.width, outer.height);
    SetWindowPos(wnd, nullptr, pos.x, pos.y, pos.width, pos.height, SWP_NOZORDER | SWP_SHOWWINDOW);
    // The owner may be the hidden stub window: bring the box forward itself.
    SetForegroundWindow(wnd);

    RECT client;
    GetClientRect(wnd, &client);
    if (box.text) {
        // MsgTextRect places the text inside the final client area.
        const MsgRect tr = MsgTextRect(client.right, client.bottom, ew, eh);
        SetWindowPos(box.text, nullptr, tr.x, tr.y, tr.width, tr.height, SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(box.text, SW_SHOW);
    }
    box.icon = PickIcon(box.flags);
    // Buttons are laid out only once the final client size is known.
    CreateButtons(box, buttonList, client.right, client.bottom);
    InvalidateRect(wnd, nullptr, TRUE);

    // A quit request that arrives while the box is up belongs to the caller's
    // loop: keep it and post it again afterwards.
    bool quit = false;
    WPARAM quitCode = 0;
    MSG m;
    while (!box.done) {
        // A -1 error ends the loop only when the window is already gone; otherwise it retries.
        BOOL got = GetMessageA(&m, nullptr, 0, 0);
        if (got == -1) {
            if (!IsWindow(wnd)) break;
            continue;
        }
        if (got == 0) {
            // The loop keeps running so the box can still be answered.
            quit = true;
            quitCode = m.wParam;
            continue;
        }
        // Keys the filter consumes are neither translated nor dispatched.
        if (!FilterKey(box, m)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    // The kept quit request is re-posted for the caller's loop.
    if (quit) PostQuitMessage(static_cast<int>(quitCode));
    UnregisterClassA(kMsgBoxClassName, inst);  // fails harmlessly while an outer box is up
    // The identifier from results, or kMsgNone.
    return box.result;
}

}  // namespace

// Face and charset are always replaced; a size of 0 keeps the current size.
void SetMsgBoxFont(const std::string& face, int size, int charset) {
    g_face = face;
    g_charset = charset;
    if (size != 0) g_size = size;
}

int ShowMsgBox(uintptr_t ownerOrMode, const std::string& text, const std::string& caption,
               const std::string& buttons, int charset, uint32_t flags, int timeoutMs) {
    // Adds the alignment and reading-order bits for charsets 177 and 178.
    flags |= CharsetMsgFlags(charset);
    // Mode 0 prefixes the caption as a bold heading through WithMsgHeading.
    const std::string markup = ownerOrMode == 0 ? WithMsgHeading(caption, text) : text;
    if (ownerOrMode == 2) flags |= kMsgCloseDisabled;
    // Modes 0 to 2 use the active window as owner; any larger value is taken as the owner's
    // handle.
    HWND owner = ownerOrMode <= 2 ? GetActiveWindow() : reinterpret_cast<HWND>(ownerOrMode);
    const int result = RunBox(owner, markup, caption, buttons.empty() ? kMsgBoxButtonList : buttons, flags, timeoutMs);
    YieldFor(100, 0);
    return result;
}

void MsgError(uintptr_t ownerOrMode, const std::string& text, const std::string& caption, int charset,
              const std::string& buttons) {
    // 0x10 is the error icon with button set 0, a single OK button.
    ShowMsgBox(ownerOrMode, text, caption.empty() ? SUB::Item(kMsgBoxKindList, 0) : caption, buttons, charset, 0x10,
               0);
}

void MsgAttention(uintptr_t ownerOrMode, const std::string& text, const std::string& caption, int timeoutMs,
                  int charset, const std::string& buttons) {
    ShowMsgBox(ownerOrMode, text, caption.empty() ? SUB::Item(kMsgBoxKindList, 1) : caption, buttons, charset, 0x30,
               timeoutMs);
}

bool MsgConfirmYesNo(uintptr_t ownerOrMode, const std::string& text, const std::string& caption, int timeoutMs,
                     int charset, const std::string& buttons) {
    // 0x24 is the question icon with button set 4. Only kMsgYes gives true, so No, Escape and the
    // Close command give false.
    return ShowMsgBox(ownerOrMode, text, caption.empty() ? SUB::Item(kMsgBoxKindList, 2) : caption, buttons,
                      charset, 0x24, timeoutMs) == kMsgYes;
}

bool MsgConfirmOkCancel(uintptr_t ownerOrMode, const std::string& text, const std::string& caption, int charset,
                        const std::string& buttons) {
    // 0x21 is the question icon with button set 1. Only kMsgOk gives true.
    return ShowMsgBox(ownerOrMode, text, caption.empty() ? SUB::Item(kMsgBoxKindList, 2) : caption, buttons,
                      charset, 0x21, 0) == kMsgOk;
}

}  // namespace kx
