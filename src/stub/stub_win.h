// The stub window: a small top-level window with the setup's title, the
// program icon, a status line, a main progress bar and an activity bar. It
// is created hidden; its one-second timer drives the run (the setup flow on
// the first tick, the agent cycle on every tick), and its window procedure
// serves the agent control messages and refuses AutoPlay while a disk is
// awaited. Its class name is the single-instance key of the role.
#pragma once
#include <windows.h>

#include <string>

namespace kx {

constexpr UINT_PTR kStubTimerId = 1;
constexpr UINT kStubTimerMs = 1000;

// Builds the window and runs the message loop until the run ends; the role's
// own tick (setup flow or agent cycle) runs on the timer.
void WinMain();

// The same window and loop with `tick` called on each timer-1 message
// instead of the role's own tick (a null `tick` keeps the role's).
using StubTickFn = void (*)(HWND window);
void RunStubWindow(StubTickFn tick);

// Sets a status-line text in the font and reading order of a language: a
// right-aligned, right-to-left line for the charsets 177 and 178; the font
// has the face `fontName`, the charset and `pointSize` points on this screen.
void SetStatusText(HWND control, const std::string& text, const std::string& fontName, int charset,
                   int pointSize);

// WM_DESTROY and WM_QUIT: aborts a running download, removes the setup's
// temporary folder, ends the message loop.
void DestroyMainWindow();
// WM_CLOSE: true (close the window) when a download abort had already been
// requested; otherwise requests it and returns false, so the first close
// request only stops a running download.
bool CloseMainWindow();

// Handles of the window and its controls (null before WinMain made them).
HWND MainWindow();
HWND StatusLine();
HWND MainProgressBar();
HWND ActivityBar();

}  // namespace kx
