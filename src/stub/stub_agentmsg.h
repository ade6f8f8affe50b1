// Control messages between agent processes and the notifications the agent
// posts to a window registered by another program. Every stub window accepts
// the three messages; the plain agent posts them to its agent copy.
#pragma once
#include <windows.h>

#include <cstdint>

namespace kx {

// wParam: shutdown countdown in seconds (-1 never); lParam 0.
constexpr UINT wm_ShutDown = WM_USER + 99;
// wParam: window to notify; lParam: message number to notify it with.
constexpr UINT wm_LocalMsg = WM_USER + 100;
// wParam: command code; lParam: argument. The result is the command's.
constexpr UINT wm_AgentMsg = WM_USER + 101;

// Notification codes sent from here and by the stub window.
constexpr int kNotifyRegistered = 50;  // value: the agent window's handle
constexpr int kNotifyAgentMsg = 51;    // value: the message number of wm_AgentMsg
constexpr int kNotifyLoopEnded = 43;   // value: 0
// Around the agent's steps: value kNotifyBefore, then kNotifyAfter.
constexpr int kNotifyInfoDownload = 40;  // the ".INFO" file
constexpr int kNotifyFileDownload = 41;  // the update setup or the inform file
constexpr int kNotifyUpdateRun = 42;     // the update setup's run
constexpr int kNotifyBefore = 1;
constexpr int kNotifyAfter = 2;

// Seconds the agent still runs: the agent tick ends the message loop when it
// finds 0 and lowers a count that is not negative; negative means never.
int32_t ShutdownCountdown();
void SetShutdownCountdown(int32_t seconds);

// Tick counter of the agent cycle: -3 at start; a check can start once it
// has reached 1.
int32_t AutoUpdateTimerCount();
void SetAutoUpdateTimerCount(int32_t count);

// Registers the window and message number that AgentNotify posts to (a null
// window or message 0 turns the notifications off).
void SetNotifyTarget(HWND window, UINT message);
HWND NotifyWindow();
UINT NotifyMessage();

// Posts the registered message to the registered window with wParam `code`
// and lParam `value`; nothing while no window or no message is registered.
void AgentNotify(int code, intptr_t value);

// wm_LocalMsg received by the agent window `self`: registers the target
// and notifies it at once with 50 (the agent window) and 51 (wm_AgentMsg).
void HandleLocalMsg(HWND self, WPARAM window, LPARAM message);
// wm_AgentMsg: runs command `code` with `arg` (RunAgentCommand bound to the
// settings files and the agent's own state) and returns its result.
LRESULT HandleAgentCommand(WPARAM code, LPARAM arg);

}  // namespace kx
