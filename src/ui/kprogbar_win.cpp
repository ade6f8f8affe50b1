// Progress notifier and the stub progress procedure.
#include "ui/kprogbar.h"

#include <commctrl.h>

#include "util/winutils.h"

namespace kx {

namespace {

HWND g_mainBar = nullptr;
HWND g_activityBar = nullptr;
int g_activity = 0;

// One pass of message processing, without a pause: a 1 ms sleep per report
// (up to 15.6 ms on Windows) would hold up the caller for nothing.
void PumpOnce() { YieldX(0); }

}  // namespace

TProgBar::~TProgBar() { Finish(0, 0); }

void TProgBar::Call(int mode, int maximum, int position, int step, const std::string& text) {
    if (procedure_) procedure_(mode, 0, maximum, position, step, text);
}

void TProgBar::Start(int position, int maximum) {
    PumpOnce();
    Call(0, maximum, position, 1, "");
    PumpOnce();
}

void TProgBar::Step(const std::string& text) {
    PumpOnce();
    Call(1, 0, 0, 0, text);
    PumpOnce();
}

void TProgBar::Advance(int position, const std::string& text) {
    PumpOnce();
    Call(1, 0, position > 0 ? position : 0, 0, text);
    PumpOnce();
}

void TProgBar::Finish(DWORD waitBeforeMs, DWORD waitAfterMs) {
    PumpOnce();
    if (waitBeforeMs > 0) YieldFor(waitBeforeMs);
    Call(0, 0, 0, 1, "");
    if (waitAfterMs > 0) YieldFor(waitAfterMs);
    PumpOnce();
}

void TProgBar::SetCaption(const std::string&) { PumpOnce(); }

void SetStubProgressBars(HWND mainBar, HWND activityBar) {
    g_mainBar = mainBar;
    g_activityBar = activityBar;
}

void StubProgressProc(int mode, int, int maximum, int position, int step, const std::string&) {
    if (mode == 0) {
        if (g_mainBar) {
            // The whole 32-bit range: a download of more than 65535 pieces must
            // not fold its maximum to the low 16 bits.
            SendMessageA(g_mainBar, PBM_SETRANGE32, 0, static_cast<LPARAM>(maximum));
            SendMessageA(g_mainBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
            SendMessageA(g_mainBar, PBM_SETSTEP, static_cast<WPARAM>(step), 0);
        }
        if (g_activityBar) {
            SendMessageA(g_activityBar, PBM_SETRANGE, 0, MAKELPARAM(0, 5));
            SendMessageA(g_activityBar, PBM_SETPOS, 0, 0);
            SendMessageA(g_activityBar, PBM_SETSTEP, 1, 0);
        }
    } else if (mode == 1) {
        if (g_mainBar) {
            if (position > 0)
                SendMessageA(g_mainBar, PBM_SETPOS, static_cast<WPARAM>(position), 0);
            else
                SendMessageA(g_mainBar, PBM_STEPIT, 0, 0);
        }
        ++g_activity;
        if (g_activity > 5) g_activity = 0;
        if (g_activityBar) SendMessageA(g_activityBar, PBM_SETPOS, static_cast<WPARAM>(g_activity), 0);
    }
}

int StubActivityCounter() { return g_activity; }

TProgBar& StubProgressBar() {
    // Never destroyed: its destructor would report to windows that are gone by
    // the time static objects are torn down.
    static TProgBar* bar = new TProgBar(&StubProgressProc);
    return *bar;
}

}  // namespace kx
