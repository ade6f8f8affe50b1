// The setup run, started by the stub window's first timer tick.
#pragma once
#include <windows.h>

namespace kx {

// Runs the whole setup from the first tick of the stub window `window`:
// stops the timer, obtains and extracts the setup files, runs the engine and
// ends the message loop.
void SetupTimerTick(HWND window);

}  // namespace kx
