// The markup message box as a user meets it: real "KMsgBox" windows, read and
// answered from inside their own modal loop by a thread timer, with the same
// helper that the msgbox_probe fixture uses across processes.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../fixtures/msgbox_inspect.h"
#include "ui/kmsgbox.h"
#include "ui/markup.h"

using namespace kx;

namespace {

// Reads the box once it is up (the timer runs inside the box's loop), then
// acts on it like a user. A watchdog closes a box that nobody answered, so a
// broken key path fails the test instead of hanging it.
struct Driver {
    // Called once, with the box handle, after the box has been inspected; may be empty.
    std::function<void(HWND box)> act;
    // Filled by msgbox::Inspect while the box is still open.
    msgbox::BoxInfo info;
    // Set when the read timer has found a box and inspected it.
    bool seen = false;
    // Set when the watchdog had to destroy an unanswered box.
    bool watchdog = false;
    DWORD shownAt = 0;
};

// Thread timers created without a window carry no user data, so OnTimer reaches the current driver
// and timer ids through these globals. Drive saves and restores them so that calls can nest.
Driver* g_driver = nullptr;
UINT_PTR g_readTimer = 0;
UINT_PTR g_dogTimer = 0;

// The box of this thread that takes input: one opened from within another
// box's loop disables the outer one.
BOOL CALLBACK FindEnabledBox(HWND w, LPARAM lp) {
    // Returning FALSE stops the enumeration at the first enabled "KMsgBox", which is the innermost
    // box when boxes nest.
    if (msgbox::ClassOf(w) != "KMsgBox" || !IsWindowEnabled(w)) return TRUE;
    *reinterpret_cast<HWND*>(lp) = w;
    return FALSE;
}

// Returns null while the box has not been created yet; the read timer then just ticks again 30 ms
// later.
HWND CurrentBox() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindEnabledBox, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Both timers arrive here and are told apart by id. The timer messages are dispatched by the box's
// own modal loop, because Drive's thread is blocked in show().
void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD) {
    if (!g_driver) return;
    HWND box = CurrentBox();
    if (id == g_readTimer && box && !g_driver->seen) {
        // The timer is killed before act runs, because act may pump messages (a nested Drive) and
        // would otherwise fire this branch again. Zeroing it also tells Drive that the timer is
        // already gone.
        KillTimer(nullptr, g_readTimer);
        g_readTimer = 0;
        g_driver->seen = true;
        msgbox::Inspect(box, g_driver->info);
        if (g_driver->act) g_driver->act(box);
    } else if (id == g_dogTimer && box) {
        g_driver->watchdog = true;
        // The box is destroyed instead of sent a key, so a broken key path still ends the modal
        // loop.
        DestroyWindow(box);
    }
}

// Runs `show` with `act` applied to the box it opens; returns show's result.
int Drive(const std::function<int()>& show, const std::function<void(HWND)>& act, Driver& d,
          UINT dogMs = 10000) {
    // Saves the enclosing driver and its timers so that a Drive started from inside another box's
    // action leaves the outer one intact.
    Driver* outer = g_driver;
    UINT_PTR outerRead = g_readTimer, outerDog = g_dogTimer;
    g_driver = &d;
    d.act = act;
    // With no window and id 0, SetTimer returns a fresh id and OnTimer is called from the thread's
    // message loop. The 30 ms read timer keeps polling until the box exists.
    g_readTimer = SetTimer(nullptr, 0, 30, OnTimer);
    g_dogTimer = SetTimer(nullptr, 0, dogMs, OnTimer);
    d.shownAt = GetTickCount();
    // Blocks until the box has closed; the timers do their work inside this call.
    const int result = show();
    // The read timer is already killed if the box was seen; it is killed here only if no box ever
    // came up.
    if (g_readTimer) KillTimer(nullptr, g_readTimer);
    KillTimer(nullptr, g_dogTimer);
    g_driver = outer;
    g_readTimer = outerRead;
    g_dogTimer = outerDog;
    return result;
}

// Builds actions run from OnTimer once the box exists. Keys posts every key at once, and the box
// handles them in queue order.
std::function<void(HWND)> Key(UINT vk) {
    return [vk](HWND box) { msgbox::PostKey(box, vk); };
}
std::function<void(HWND)> Keys(std::vector<UINT> vks) {
    return [vks](HWND box) {
        for (UINT vk : vks) msgbox::PostKey(box, vk);
    };
}
std::function<void(HWND)> Alt(char c) {
    return [c](HWND box) { msgbox::PostAltChar(box, c); };
}
std::function<void(HWND)> Click(int index) {
    return [index](HWND box) { msgbox::PressButton(box, index); };
}

// Returns the button captions in button order, with their "&" markers kept.
std::vector<std::string> Captions(const msgbox::BoxInfo& info) {
    std::vector<std::string> out;
    for (const auto& b : info.buttons) out.push_back(b.caption);
    return out;
}

// A visible top-level window of this thread, made active.
struct TopWindow {
    HWND wnd = nullptr;
    // Registration repeats for each instance. A second RegisterClassA fails because the class
    // exists, and the existing class is used.
    explicit TopWindow(bool visible) {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = DefWindowProcA;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "kx.msgbox.test.owner";
        RegisterClassA(&wc);
        wnd = CreateWindowExA(0, wc.lpszClassName, "owner", WS_OVERLAPPEDWINDOW, 10, 10, 200, 150, nullptr, nullptr,
                              wc.hInstance, nullptr);
        // Only a visible window is made foreground and active; the hidden one is merely created.
        if (visible) {
            ShowWindow(wnd, SW_SHOW);
            SetForegroundWindow(wnd);
            SetActiveWindow(wnd);
        }
    }
    ~TopWindow() { DestroyWindow(wnd); }
};

// Seven captions between bars, with "&" marking each access key. The tests show a Yes/No/Cancel
// box taking Ja, Nein and Abbrechen with results 6, 7 and 2, and the key B choosing A&bbruch with
// result 3, so captions follow the button kind, not the position.
const char* const kGerman = "|&OK|&Abbrechen|&Ja|&Nein|A&bbruch|&Wiederholen|&Ignorieren|";

}  // namespace

TEST(MsgBoxWin, HeadingAndMarkupAsShown) {
    // Every case closes with Escape and compares what the box showed. In mode 0, a bold heading, a
    // blank line, the text and "\r\n" are shown; mode 1 shows only the text. <P> or a doubled
    // backslash before n breaks the line, while a single backslash-n stays as text. <T> or a
    // doubled backslash before t gives a tab. Of the tags, only <b> is applied, in any case; <i>
    // stays as text, and a lone closing tag vanishes.
    struct Case {
        const char* what;
        std::function<int()> show;
        const char* title;
        const char* text;
        std::vector<std::string> bold;
    } cases[] = {
        {"MsgError, empty caption", [] { MsgError(0, "Disk full", ""); return 0; }, "Error",
         "ERROR\r\n\r\nDisk full\r\n", {"ERROR"}},
        {"MsgConfirmYesNo, empty caption", [] { return MsgConfirmYesNo(0, "Go on?", "") ? 1 : 0; }, "Confirm",
         "CONFIRM\r\n\r\nGo on?\r\n", {"CONFIRM"}},
        {"mode 0, caption Setup", [] { return ShowMsgBox(0, "Ready <b>now</b>", "Setup", "", 1, 0, 0); }, "Setup",
         "Setup\r\n\r\nReady now\r\n", {"Setup", "now"}},
        {"translated caption", [] { MsgAttention(0, "Achtung!", "Hinweis"); return 0; }, "Hinweis",
         "Hinweis\r\n\r\nAchtung!\r\n", {"Hinweis"}},
        {"mode 1: no heading; tags in any case",
         [] { return ShowMsgBox(1, "<b>a</b>b <B>c</b> <b>d</B>", "Setup", "", 1, 0, 0); }, "Setup", "ab c d",
         {"a", "c", "d"}},
        {"line breaks", [] { return ShowMsgBox(1, "x<P>y<p>z\\\\nw\\nv", "T", "", 1, 0, 0); }, "T",
         "x\r\ny\r\nz\r\nw\\nv", {}},
        {"tabs and other tags", [] { return ShowMsgBox(1, "a<T>b<t>c\\\\td <i>e</i>", "T", "", 1, 0, 0); }, "T",
         "a\tb\tc\td <i>e</i>", {}},
        {"closing tag alone", [] { return ShowMsgBox(1, "a</b>b", "T", "", 1, 0, 0); }, "T", "ab", {}},
    };
    for (const auto& c : cases) {
        Driver d;
        Drive(c.show, Key(VK_ESCAPE), d);
        ASSERT_TRUE(d.seen) << c.what;
        EXPECT_FALSE(d.watchdog) << c.what;
        EXPECT_EQ(d.info.title, c.title) << c.what;
        EXPECT_EQ(d.info.textClass, "RICHEDIT") << c.what;
        // The rich edit reports its line breaks as "\r\n", which is what the expected texts use.
        EXPECT_EQ(d.info.text, c.text) << c.what;
        EXPECT_EQ(msgbox::BoldTexts(d.info), c.bold) << c.what;
    }
}

TEST(MsgBoxWin, KeysAndClicksAnswer) {
    // Focus starts on the default first button. Example: with 0x23 (Yes, No, Cancel), Left wraps
    // to Cancel and Enter returns 2. With 0x24 (two buttons), Down twice returns to Yes, giving 6.
    // Escape returns 0, which is not any button's result.
    struct Case {
        const char* what;
        uint32_t flags;
        const char* buttons;
        std::function<void(HWND)> act;
        int result;
    } cases[] = {
        {"N in Yes/No", 0x24, "", Key('N'), 7},
        {"Alt+Y", 0x24, "", Alt('y'), 6},
        {"Escape", 0x24, "", Key(VK_ESCAPE), 0},
        {"Enter on the default button", 0x24, "", Key(VK_RETURN), 6},
        {"Right, then Enter", 0x24, "", Keys({VK_RIGHT, VK_RETURN}), 7},
        {"Left wraps to the last button", 0x23, "", Keys({VK_LEFT, VK_RETURN}), 2},
        {"Tab twice", 0x23, "", Keys({VK_TAB, VK_TAB, VK_RETURN}), 2},
        {"Down wraps to the first", 0x24, "", Keys({VK_DOWN, VK_DOWN, VK_RETURN}), 6},
        {"a letter without a button chooses nothing", 0x24, "", Keys({'X', 'Q', VK_ESCAPE}), 0},
        {"C in Yes/No/Cancel", 0x23, "", Key('C'), 2},
        {"click the second button", 0x23, "", Click(1), 7},
        {"click the third button", 0x22, "", Click(2), 5},
        {"translated: J", 0x24, kGerman, Key('J'), 6},
        {"translated: Alt+N", 0x23, kGerman, Alt('n'), 7},
        {"translated: B picks A&bbruch", 0x22, kGerman, Key('B'), 3},
        {"no buttons: only Escape ends it", 0x06, "", Keys({VK_RETURN, 'O', VK_ESCAPE}), 0},
    };
    for (const auto& c : cases) {
        Driver d;
        const uint32_t flags = c.flags;
        // The flags and buttons are copied into locals because the lambda captures by reference.
        const std::string buttons = c.buttons;
        int r = Drive([&] { return ShowMsgBox(1, "Question?", "Keys", buttons, 1, flags, 0); }, c.act, d);
        EXPECT_EQ(r, c.result) << c.what;
        // No watchdog means the posted input itself ended the box.
        EXPECT_FALSE(d.watchdog) << c.what;
    }
}

TEST(MsgBoxWin, ConvenienceResults) {
    Driver d1, d2, d3, d4;
    EXPECT_TRUE(Drive([] { return MsgConfirmYesNo(1, "Q", "", 0) ? 1 : 0; }, Key('Y'), d1));
    EXPECT_FALSE(Drive([] { return MsgConfirmYesNo(1, "Q", "", 0) ? 1 : 0; }, Key('N'), d2));
    // Enter picks the default OK and gives true; clicking button index 1, Cancel, gives false.
    EXPECT_TRUE(Drive([] { return MsgConfirmOkCancel(1, "Q", "") ? 1 : 0; }, Key(VK_RETURN), d3));
    EXPECT_FALSE(Drive([] { return MsgConfirmOkCancel(1, "Q", "") ? 1 : 0; }, Click(1), d4));
    // With an empty caption, the buttons keep their default captions and the title becomes
    // "Confirm".
    EXPECT_EQ(Captions(d3.info), (std::vector<std::string>{"&OK", "&Cancel"}));
    EXPECT_EQ(d3.info.title, "Confirm");
}

TEST(MsgBoxWin, DefaultButtonWraps) {
    // The 0x100 digit picks the default button, taken modulo the button count. For 0x323, 3 mod 3
    // is 0, so Enter gives Yes (6). For 0x304, 3 mod 2 is 1, so it gives the second of two (7).
    // For 0x100, 1 mod 1 is 0, so it gives the only button (1).
    struct Case {
        uint32_t flags;
        int focus;
        int result;  // Enter answers with the default button
    } cases[] = {
        {0x023, 0, 6}, {0x123, 1, 7}, {0x223, 2, 2},  // Yes/No/Cancel: 0x200 is Cancel
        {0x323, 0, 6},                                 // 3 modulo 3
        {0x304, 1, 7},                                 // 3 modulo 2: the second of two
        {0x100, 0, 1},                                 // one button
        {0x102, 1, 4},
    };
    for (const auto& c : cases) {
        Driver d;
        const uint32_t flags = c.flags;
        int r = Drive([&] { return ShowMsgBox(1, "Default?", "Default", "", 1, flags, 0); }, Key(VK_RETURN), d);
        ASSERT_TRUE(d.seen);
        EXPECT_EQ(d.info.focus, c.focus) << std::hex << c.flags;
        // Exactly one button is marked default, and it is the one that has the focus.
        for (size_t i = 0; i < d.info.buttons.size(); ++i)
            EXPECT_EQ(d.info.buttons[i].isDefault, static_cast<int>(i) == c.focus) << std::hex << c.flags << " " << i;
        EXPECT_EQ(r, c.result) << std::hex << c.flags;
    }
}

TEST(MsgBoxWin, TranslatedAndShortButtonLists) {
    Driver d1, d2;
    Drive([] { return ShowMsgBox(1, "?", "T", kGerman, 1, 0x23, 0); }, Key(VK_ESCAPE), d1);
    EXPECT_EQ(Captions(d1.info), (std::vector<std::string>{"&Ja", "&Nein", "&Abbrechen"}));
    std::vector<int> results;
    for (const auto& b : d1.info.buttons) results.push_back(b.result);
    // Translation changes only the captions; the results stay those of Yes, No and Cancel.
    EXPECT_EQ(results, (std::vector<int>{6, 7, 2}));

    // Fewer than seven items: missing captions are empty, the buttons are still there.
    Drive([] { return ShowMsgBox(1, "?", "T", "|Fine|Back|", 1, 0x23, 0); }, Key(VK_ESCAPE), d2);
    // "Fine" fills the first slot and "Back" the second. The Yes and No slots (third and fourth)
    // stay empty, and Cancel takes the second slot, which gives "", "" and "Back".
    EXPECT_EQ(Captions(d2.info), (std::vector<std::string>{"", "", "Back"}));
}

TEST(MsgBoxWin, TimeoutAnswersWithTheFirstButton) {
    struct Case {
        const char* what;
        std::function<int()> show;
        int result;
    } cases[] = {
        {"Attention box", [] { return ShowMsgBox(0, "Wait", "Attention", "", 1, 0x30, 400); }, 1},
        {"Yes/No question", [] { return MsgConfirmYesNo(1, "Q", "", 400) ? 6 : 7; }, 6},
        {"Abort/Retry/Ignore", [] { return ShowMsgBox(1, "Q", "T", "", 1, 0x222, 400); }, 3},
        {"no buttons", [] { return ShowMsgBox(1, "Q", "T", "", 1, 0x07, 400); }, 0},
    };
    // Nobody answers (act is null), so after 400 ms the box ends with its first button's result:
    // 1, 6 and 3 here, or 0 with no buttons.
    for (const auto& c : cases) {
        Driver d;
        const DWORD start = GetTickCount();
        int r = Drive(c.show, nullptr, d);
        const DWORD took = GetTickCount() - start;
        EXPECT_EQ(r, c.result) << c.what;
        EXPECT_TRUE(d.seen) << c.what;
        EXPECT_FALSE(d.watchdog) << c.what;
        // 380 ms leaves room for GetTickCount's resolution; 5000 ms stays well below the 10 s
        // watchdog.
        EXPECT_GE(took, 380u) << c.what;
        EXPECT_LT(took, 5000u) << c.what;
    }
    // MsgAttention itself returns nothing; it ends on its own.
    Driver d;
    const DWORD start = GetTickCount();
    Drive([] { MsgAttention(0, "Bye", "", 300); return 0; }, nullptr, d);
    EXPECT_FALSE(d.watchdog);
    EXPECT_LT(GetTickCount() - start, 5000u);
}

TEST(MsgBoxWin, LayoutOfAShortText) {
    Driver d;
    Drive([] { return ShowMsgBox(1, "Short", "Layout", "", 1, 0x23, 0); }, Key(VK_ESCAPE), d);
    const msgbox::BoxInfo& i = d.info;
    ASSERT_TRUE(d.seen);
    // A short text leaves the box at its minimum width of 360.
    EXPECT_EQ(i.window.right - i.window.left, 360);  // raised to the minimum width
    EXPECT_TRUE(i.topmost);

    // Centred in the work area.
    RECT area;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0);
    // For example, with a work area from 0 to 1920 and a box 360 wide, left is (1920 - 360) / 2 =
    // 780.
    EXPECT_EQ(i.window.left, area.left + (area.right - area.left - (i.window.right - i.window.left)) / 2);
    EXPECT_EQ(i.window.top, area.top + (area.bottom - area.top - (i.window.bottom - i.window.top)) / 2);

    // The text control centred right of the strip, above the button band.
    const int ew = i.textRect.right - i.textRect.left;
    EXPECT_GT(ew, 10);
    EXPECT_LT(ew, 200);
    const MsgRect want = MsgTextRect(i.clientWidth, i.clientHeight, ew, 0);
    EXPECT_EQ(i.textRect.left, want.x);
    EXPECT_EQ(i.textRect.bottom, i.clientHeight - 39);

    ASSERT_EQ(i.buttons.size(), 3u);
    // Buttons are 70 wide and placed 70 apart, so they touch. The last ends 10 pixels from the
    // right edge, and all span from clientHeight - 29 to clientHeight - 6.
    const int xs[] = {i.clientWidth - 220, i.clientWidth - 150, i.clientWidth - 80};
    for (size_t b = 0; b < 3; ++b) {
        EXPECT_EQ(i.buttons[b].rect.left, xs[b]);
        EXPECT_EQ(i.buttons[b].rect.top, i.clientHeight - 29);
        EXPECT_EQ(i.buttons[b].rect.right - i.buttons[b].rect.left, 70);
        EXPECT_EQ(i.buttons[b].rect.bottom - i.buttons[b].rect.top, 23);
    }
}

TEST(MsgBoxWin, LongTextsStayWithinTheWidthCap) {
    const std::string longLine =
        "A long line with <b>a bold part</b> that goes on and on, much further than six hundred pixels of "
        "Tahoma would hold, so that it has to wrap onto a second line somewhere near its end.";
    Driver d1, d2;
    Drive([&] { return ShowMsgBox(0, longLine, "Setup", "", 1, 0, 0); }, Key(VK_ESCAPE), d1);
    Drive([&] { return ShowMsgBox(1, longLine, "Setup", "", 1, 0, 0); }, Key(VK_ESCAPE), d2);
    for (const msgbox::BoxInfo* i : {&d1.info, &d2.info}) {
        const int ew = i->textRect.right - i->textRect.left;
        // The same text gives nearly the same width with or without the heading (mode 0 or 1).
        EXPECT_GE(ew, 600);
        EXPECT_LE(ew, 620);  // widened for bold only while the text does not fit
    }
    // The box grows with the text: more lines make it taller.
    Driver d3;
    Drive([] { return ShowMsgBox(1, "1<P>2<P>3<P>4<P>5<P>6<P>7<P>8", "T", "", 1, 0, 0); }, Key(VK_ESCAPE), d3);
    // Eight forced lines must make the box taller than the two-line wrap of the long text.
    EXPECT_GT(d3.info.window.bottom - d3.info.window.top, d2.info.window.bottom - d2.info.window.top);
}

TEST(MsgBoxWin, RightToLeftCharsets) {
    for (int charset : {177, 178, 1, 204}) {
        Driver d;
        Drive([charset] { return ShowMsgBox(1, "Text", "RTL", "", charset, 0, 0); }, Key(VK_ESCAPE), d);
        // Only charsets 177 and 178 switch both alignment and reading order; 1 and 204 switch
        // neither.
        const bool rtl = charset == 177 || charset == 178;
        EXPECT_EQ(d.info.rightAligned, rtl) << charset;
        EXPECT_EQ(d.info.rtlReading, rtl) << charset;
    }
    // The flags alone do the same.
    Driver d;
    Drive([] { return ShowMsgBox(1, "Text", "RTL", "", 1, 0x80000, 0); }, Key(VK_ESCAPE), d);
    EXPECT_TRUE(d.info.rightAligned);
    // Flag 0x80000 alone gives right alignment, but not right-to-left reading.
    EXPECT_FALSE(d.info.rtlReading);
}

TEST(MsgBoxWin, CloseCommandDisabledInMode2) {
    Driver d1, d2;
    // Escape still ends the box with 0, even though the close command is greyed.
    EXPECT_EQ(Drive([] { return ShowMsgBox(2, "Busy", "T", "", 1, 0x24, 0); }, Key(VK_ESCAPE), d1), 0);
    EXPECT_EQ(d1.info.closeGreyed, 1);
    EXPECT_EQ(d1.info.text, "Busy");  // no heading
    Drive([] { return ShowMsgBox(1, "Busy", "T", "", 1, 0x24, 0); }, Key(VK_ESCAPE), d2);
    EXPECT_EQ(d2.info.closeGreyed, 0);
}

TEST(MsgBoxWin, ActiveWindowIsOwnerAndDisabledMeanwhile) {
    TopWindow top(true);
    ASSERT_EQ(GetActiveWindow(), top.wnd);
    Driver d;
    EXPECT_EQ(Drive([] { return ShowMsgBox(0, "Owned", "T", "", 1, 0x24, 0); }, Key('N'), d), 7);
    EXPECT_EQ(d.info.owner, top.wnd);
    // Read inside the modal loop: the owner is disabled while the box is up, then enabled and
    // active again once it closes.
    EXPECT_FALSE(d.info.ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(top.wnd));
    EXPECT_EQ(GetActiveWindow(), top.wnd);
}

TEST(MsgBoxWin, HiddenOwnerStillComesToTheFront) {
    TopWindow other(true);  // something else is in front
    TopWindow hidden(false);
    Driver d;
    // The hidden owner is passed as a plain handle number; the box must still become the
    // foreground window, with focus on its first button.
    Drive([&] { return ShowMsgBox(reinterpret_cast<uintptr_t>(hidden.wnd), "Front", "T", "", 1, 0, 0); },
          Key(VK_ESCAPE), d);
    EXPECT_EQ(d.info.owner, hidden.wnd);
    EXPECT_TRUE(d.info.foreground);
    EXPECT_EQ(d.info.focus, 0);
}

TEST(MsgBoxWin, PaintsStripLinesAndButtonBand) {
    Driver d;
    COLORREF strip = CLR_INVALID, line1 = CLR_INVALID, line2 = CLR_INVALID, band = CLR_INVALID, body = CLR_INVALID;
    Drive([] { return ShowMsgBox(1, "Colours", "T", "", 1, 0x40, 0); },
          [&](HWND box) {
              UpdateWindow(box);
              RECT c;
              GetClientRect(box, &c);
              HDC dc = GetDC(box);
              strip = GetPixel(dc, 3, 3);
              line1 = GetPixel(dc, c.right - 3, c.bottom - 37);
              line2 = GetPixel(dc, c.right - 3, c.bottom - 36);
              band = GetPixel(dc, 3, c.bottom - 3);
              body = GetPixel(dc, c.right - 3, 3);
              ReleaseDC(box, dc);
              // Closes through WM_CLOSE; the result is not checked.
              PostMessageA(box, WM_CLOSE, 0, 0);
          },
          d);
    EXPECT_EQ(strip, RGB(0, 78, 152));
    EXPECT_EQ(line1, GetSysColor(COLOR_3DDKSHADOW));
    EXPECT_EQ(line2, RGB(255, 255, 255));
    EXPECT_EQ(band, GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(body, GetSysColor(COLOR_WINDOW));
}

TEST(MsgBoxWin, QuitRequestOutlivesTheBox) {
    // The quit request is posted before the box opens. The box must answer normally, and the
    // WM_QUIT with code 17 must still be in the queue afterward.
    PostQuitMessage(17);
    Driver d;
    EXPECT_EQ(Drive([] { return ShowMsgBox(1, "Still here", "T", "", 1, 0x24, 0); }, Key('Y'), d), 6);
    EXPECT_TRUE(d.seen);
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 17u);
}

TEST(MsgBoxWin, BoxOpenedFromAnotherBoxKeepsItsOwnState) {
    Driver outer, inner;
    int innerResult = -1;
    int r = Drive([] { return ShowMsgBox(1, "Outer", "Outer", "", 1, 0x23, 0); },
                  [&](HWND outerBox) {
                      // The inner box disables the outer one, so CurrentBox finds the inner box.
                      // After Drive returns, C is posted to the outer box, which is enabled again,
                      // giving 2.
                      innerResult = Drive([] { return ShowMsgBox(1, "Inner", "Inner", "", 1, 0x24, 0); },
                                          Key('N'), inner);
                      msgbox::PostKey(outerBox, 'C');
                  },
                  outer);
    EXPECT_EQ(innerResult, 7);
    EXPECT_EQ(inner.info.title, "Inner");
    EXPECT_EQ(r, 2);
    EXPECT_FALSE(outer.watchdog);
    // No box of this thread remains once both have closed.
    EXPECT_EQ(msgbox::FindBox(GetCurrentThreadId()), nullptr);
}
