// The setup run.
//
// Extraction and the engine launch are not in this build yet. Until they
// are, the first tick takes the run's opening step (the status line "s1",
// the window shown for a moment in a visible run) and then ends the run
// without starting anything; the exit code stays 0.
#include "stub/stub_setup.h"

#include "diag/kdebug.h"
#include "stub/stub_state.h"
#include "stub/stub_win.h"
#include "util/switches.h"
#include "util/winutils.h"

namespace kx {

void SetupTimerTick(HWND window) {
    KillTimer(window, kStubTimerId);
    const bool foregroundOp = !(HasSwitch("/hide") || OwnPackage().RunHidden());
    if (OwnPackage().ShowActivityBar()) ShowWindow(ActivityBar(), SW_SHOW);
    SetStatusText(StatusLine(), LangString("s1", "Extracting Files..."), LangFontName(), LangCharset(),
                  LangFontSize());
    if (foregroundOp) {
        ShowWindow(window, SW_SHOW);
        YieldFor(1000);
    }
    LogLine("SetupTimerTick() --- extraction not available in this build: nothing started");
    PostQuitMessage(0);
}

}  // namespace kx
