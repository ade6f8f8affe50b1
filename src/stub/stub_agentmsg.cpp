// Agent control state, the control messages and the notifications.
#include "stub/stub_agentmsg.h"

#include "stub/stub_au.h"

namespace kx {

namespace {

int32_t g_shutdownCountdown = -1;
int32_t g_timerCount = -3;
HWND g_notifyWindow = nullptr;
UINT g_notifyMessage = 0;

}  // namespace

int32_t ShutdownCountdown() { return g_shutdownCountdown; }
void SetShutdownCountdown(int32_t seconds) { g_shutdownCountdown = seconds; }

int32_t AutoUpdateTimerCount() { return g_timerCount; }
void SetAutoUpdateTimerCount(int32_t count) { g_timerCount = count; }

void SetNotifyTarget(HWND window, UINT message) {
    g_notifyWindow = window;
    g_notifyMessage = message;
}
HWND NotifyWindow() { return g_notifyWindow; }
UINT NotifyMessage() { return g_notifyMessage; }

void AgentNotify(int code, intptr_t value) {
    if (g_notifyWindow && g_notifyMessage)
        PostMessageA(g_notifyWindow, g_notifyMessage, static_cast<WPARAM>(code), static_cast<LPARAM>(value));
}

void HandleLocalMsg(HWND self, WPARAM window, LPARAM message) {
    SetNotifyTarget(reinterpret_cast<HWND>(window), static_cast<UINT>(message));
    AgentNotify(kNotifyRegistered, reinterpret_cast<intptr_t>(self));
    AgentNotify(kNotifyAgentMsg, wm_AgentMsg);
}

LRESULT HandleAgentCommand(WPARAM code, LPARAM arg) {
    const int command = static_cast<int>(code);
    switch (command) {
        case 30:
            SetShutdownCountdown(static_cast<int32_t>(arg));
            return 0;
        case 4:
        case 5:
        case 7:
        case 8:
        case 9:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24:
        case 25:
            return AgentSettingsCommand(command, arg);
        case 31:
        case 32:
            AgentCycleRequest(command, arg);
            return 0;
        default:
            return 0;
    }
}

}  // namespace kx
