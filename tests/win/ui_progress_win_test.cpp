// The progress notifier and the stub progress procedure on real progress bars.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sys/syslib.h"
#include "ui/kprogbar.h"
#include "util/winutils.h"

using namespace kx;

namespace {

// Common controls are loaded at run time, as the stub window does.
bool LoadCommonControls() {
    // The progress class must be registered through InitCommonControlsEx before msctls_progress32
    // windows can be created; only ICC_PROGRESS_CLASS is requested.
    if (!LoadSystemLibrary("comctl32.dll")) return false;
    auto init = reinterpret_cast<BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*)>(
        SystemProc("comctl32.dll", "InitCommonControlsEx"));
    if (!init) return false;
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
    return init(&icc) != FALSE;
}

int Pos(HWND bar) { return static_cast<int>(SendMessageA(bar, PBM_GETPOS, 0, 0)); }
int High(HWND bar) { return static_cast<int>(SendMessageA(bar, PBM_GETRANGE, FALSE, 0)); }
// PBM_GETRANGE returns the low limit when wParam is TRUE and the high limit when it is FALSE.
int Low(HWND bar) { return static_cast<int>(SendMessageA(bar, PBM_GETRANGE, TRUE, 0)); }

// A window with the two bars of the stub window, registered with the procedure.
class StubBarsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadCommonControls());
        parent_ = CreateWindowExA(0, "STATIC", "bars", WS_POPUP, 0, 0, 300, 60, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(parent_, nullptr);
        main_ = CreateWindowExA(0, "msctls_progress32", "", WS_CHILD | WS_VISIBLE, 0, 0, 280, 16, parent_, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
        activity_ = CreateWindowExA(0, "msctls_progress32", "", WS_CHILD | WS_VISIBLE, 0, 20, 60, 8, parent_,
                                    nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(main_, nullptr);
        ASSERT_NE(activity_, nullptr);
        // From here on, StubProgressProc and StubProgressBar drive these two bars.
        SetStubProgressBars(main_, activity_);
    }
    void TearDown() override {
        // Unregisters the bars before they are destroyed, so later tests start with no bars.
        SetStubProgressBars(nullptr, nullptr);
        if (parent_) DestroyWindow(parent_);
    }
    HWND parent_ = nullptr, main_ = nullptr, activity_ = nullptr;
};

TEST_F(StubBarsTest, ThirteenStepsFillAStartOfOneToFourteen) {
    TProgBar& bar = StubProgressBar();
    // Start(1, 14) sets the main range to 0..14 at position 1, and resets the activity bar to 0..5
    // at position 0. Thirteen steps of 1 then reach 14.
    bar.Start(1, 14);
    EXPECT_EQ(Low(main_), 0);
    EXPECT_EQ(High(main_), 14);
    EXPECT_EQ(Pos(main_), 1);
    EXPECT_EQ(High(activity_), 5);
    EXPECT_EQ(Pos(activity_), 0);
    for (int i = 0; i < 13; ++i) bar.Step("piece");
    EXPECT_EQ(Pos(main_), 14);
    EXPECT_EQ(High(main_), 14);
    // Finish(0, 0) collapses the main bar to range 0..0.
    bar.Finish(0, 0);
    EXPECT_EQ(Low(main_), 0);
    EXPECT_EQ(High(main_), 0);
    EXPECT_EQ(Pos(main_), 0);
    EXPECT_EQ(&StubProgressBar(), &bar);  // one shared instance
}

TEST_F(StubBarsTest, ActivityBarCyclesOneToFiveAndZero) {
    StubProgressBar().Start(0, 100);
    // The counter carries over from earlier downloads: follow it from where it is.
    int expected = StubActivityCounter();
    std::vector<int> seen;
    for (int i = 0; i < 12; ++i) {
        StubProgressBar().Step("");
        // The counter runs 0, 1, 2, 3, 4, 5 and then back to 0, so twelve steps show every value
        // twice.
        expected = expected + 1 > 5 ? 0 : expected + 1;
        EXPECT_EQ(StubActivityCounter(), expected);
        EXPECT_EQ(Pos(activity_), expected);
        seen.push_back(Pos(activity_));
    }
    EXPECT_EQ(Pos(main_), 12);
    for (int v = 0; v <= 5; ++v) EXPECT_NE(std::find(seen.begin(), seen.end(), v), seen.end()) << v;
    // A new start resets the activity bar but not the counter.
    const int counter = StubActivityCounter();
    StubProgressBar().Start(0, 10);
    EXPECT_EQ(Pos(activity_), 0);
    EXPECT_EQ(StubActivityCounter(), counter);
}

TEST_F(StubBarsTest, MaximumAbove16BitsIsKept) {
    // The arguments are mode, reserved, maximum, position, step and text. Mode 0 starts the bar
    // with a maximum above 65535; mode 1 steps by the stored size, so 5 + 3 = 8.
    StubProgressProc(0, 0, 70000, 5, 3, "");
    EXPECT_EQ(High(main_), 70000);
    EXPECT_EQ(Pos(main_), 5);
    StubProgressProc(1, 0, 0, 0, 0, "");
    EXPECT_EQ(Pos(main_), 8);  // step size 3
    StubProgressProc(7, 0, 10, 10, 1, "");  // unknown mode: nothing
    EXPECT_EQ(High(main_), 70000);
    EXPECT_EQ(Pos(main_), 8);
}

TEST_F(StubBarsTest, AdvanceMovesToAPositionAndTheActivityOnce) {
    TProgBar& bar = StubProgressBar();
    bar.Start(1, 6401);
    const int counter = StubActivityCounter();
    // Advance sets the main position directly and moves the activity counter by exactly one.
    bar.Advance(3200, "25.0/50.0 MB");
    EXPECT_EQ(Pos(main_), 3200);
    EXPECT_EQ(StubActivityCounter(), counter + 1 > 5 ? 0 : counter + 1);
    EXPECT_EQ(Pos(activity_), StubActivityCounter());
    bar.Advance(6401, "50.0/50.0 MB");
    EXPECT_EQ(Pos(main_), 6401);
    EXPECT_EQ(High(main_), 6401);
    // Position 0 is one step, as Step.
    bar.Start(1, 14);
    // From position 1, Advance(0) steps by one to 2.
    bar.Advance(0, "");
    EXPECT_EQ(Pos(main_), 2);
}

TEST(StubProgressProc, WithoutRegisteredBarsOnlyCounts) {
    SetStubProgressBars(nullptr, nullptr);
    const int before = StubActivityCounter();
    StubProgressProc(0, 0, 10, 1, 1, "");
    StubProgressProc(1, 0, 0, 0, 0, "");
    // Without bars, the start leaves the counter alone and the step moves it by one.
    EXPECT_EQ(StubActivityCounter(), before + 1 > 5 ? 0 : before + 1);
}

// --- the notifier with a recording procedure -------------------------------------------

struct Call {
    int mode, reserved, maximum, position, step;
    std::string text;
    int pendingSeen;  // messages delivered to the probe window before the call
    // MilliTicks at the time of the report, used to measure the waits in Finish.
    int64_t at;
};
// Shared by Recorder and ProbeProc, because the report procedure receives no context pointer.
std::vector<Call> g_calls;
int g_delivered = 0;
HWND g_probe = nullptr;
const UINT kProbeMsg = WM_USER + 41;

// Counts only the probe messages; any other message goes to the default procedure.
LRESULT CALLBACK ProbeProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kProbeMsg) {
        ++g_delivered;
        return 0;
    }
    return DefWindowProcA(w, msg, wp, lp);
}

void Recorder(int mode, int reserved, int maximum, int position, int step, const std::string& text) {
    // pendingSeen captures how many probe messages had been pumped before this report.
    g_calls.push_back({mode, reserved, maximum, position, step, text, g_delivered, MilliTicks()});
    // A message posted during the report is handled before the report returns.
    PostMessageA(g_probe, kProbeMsg, 0, 0);
}

class ProgNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = ProbeProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "KorvexProgressProbe";
        RegisterClassA(&wc);
        // A message-only window receives posted messages without ever being shown. The class is
        // re-registered for each test, and later registrations fail harmlessly.
        g_probe = CreateWindowExA(0, "KorvexProgressProbe", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(g_probe, nullptr);
        g_calls.clear();
        g_delivered = 0;
    }
    void TearDown() override { DestroyWindow(g_probe); }
};

TEST_F(ProgNotifierTest, EventsReachTheProcedureWithMessagesPumpedAround) {
    {
        TProgBar bar(&Recorder);
        PostMessageA(g_probe, kProbeMsg, 0, 0);
        // The probe message posted above is pumped before the report (pendingSeen 1), and the one
        // the recorder posts is pumped after it, giving 2 in total.
        bar.Start(1, 14);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].pendingSeen, 1);  // pumped before the report
        EXPECT_EQ(g_delivered, 2);             // and after it
        bar.Step("1.5/2,048.0 KB");
        // SetCaption adds no report, and with nothing pending, delivers nothing.
        bar.SetCaption("file.exe");
        EXPECT_EQ(g_calls.size(), 2u);  // no report for a caption
        bar.Advance(9, "9.0/14.0 KB");
        EXPECT_EQ(g_delivered, 4);
        bar.Finish(0, 0);
        EXPECT_EQ(g_delivered, 5);
    }  // destroying reports the end once more
    ASSERT_EQ(g_calls.size(), 5u);
    // Start reports mode 0 with maximum 14, position 1 and step 1. Step and Advance report mode 1
    // with their text, and Advance also carries its position. Finish and the destructor each
    // report mode 0 with step 1.
    const Call expected[] = {{0, 0, 14, 1, 1, "", 0, 0},
                             {1, 0, 0, 0, 0, "1.5/2,048.0 KB", 0, 0},
                             {1, 0, 0, 9, 0, "9.0/14.0 KB", 0, 0},
                             {0, 0, 0, 0, 1, "", 0, 0},
                             {0, 0, 0, 0, 1, "", 0, 0}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(g_calls[i].mode, expected[i].mode) << i;
        EXPECT_EQ(g_calls[i].reserved, 0) << i;
        EXPECT_EQ(g_calls[i].maximum, expected[i].maximum) << i;
        EXPECT_EQ(g_calls[i].position, expected[i].position) << i;
        EXPECT_EQ(g_calls[i].step, expected[i].step) << i;
        EXPECT_EQ(g_calls[i].text, expected[i].text) << i;
    }
}

TEST_F(ProgNotifierTest, FinishWaitsBeforeAndAfterTheReport) {
    TProgBar bar(&Recorder);
    const int64_t start = MilliTicks();
    // The report should come about 200 ms after the call and return about 150 ms before Finish
    // ends. The bounds below allow 10 ms of slack.
    bar.Finish(200, 150);
    const int64_t end = MilliTicks();
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_GE(g_calls[0].at - start, 190);
    EXPECT_GE(end - g_calls[0].at, 140);
    // The recorder's own probe message is pumped within Finish.
    EXPECT_EQ(g_delivered, 1);
    g_calls.clear();
}

TEST_F(ProgNotifierTest, NullProcedureStillPumps) {
    TProgBar bar(nullptr);
    PostMessageA(g_probe, kProbeMsg, 0, 0);
    // With no procedure, nothing is recorded, yet Step and SetCaption each pump the pending probe
    // message.
    bar.Step("x");
    EXPECT_EQ(g_delivered, 1);
    PostMessageA(g_probe, kProbeMsg, 0, 0);
    bar.SetCaption("caption");
    EXPECT_EQ(g_delivered, 2);
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
