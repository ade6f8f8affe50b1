// Agent control state, the control messages and the notifications.
#include "stub/stub_agentmsg.h"

#include "agent/roles_core.h"
#include "diag/kdebug.h"
#include "stub/stub_au.h"
#include "stub/stub_glob.h"
#include "util/utils.h"

namespace kx {

namespace {

// Holds the agent's control state in file-local globals and turns the control window messages into
// actions. HandleLocalMsg records the window and message number a client supplies, and AgentNotify
// then posts notifications to them. HandleAgentCommand passes wm_AgentMsg codes to RunAgentCommand
// through AgentCommands, whose overrides forward to the settings accessors and to this file's and
// the update cycle's setters. Every read and write is plain, with no locking.
int32_t g_shutdownCountdown = -1;
// Starts at -3; RequestTestRun raises any count below 1 to 1, so a requested check does not wait
// out the start-up ticks.
int32_t g_timerCount = -3;
HWND g_notifyWindow = nullptr;
// Zero means no target: AgentNotify posts only when both this and the window are set.
UINT g_notifyMessage = 0;

// The commands of wm_AgentMsg bound to the settings files and the agent's state.
struct AgentCommands : AgentCommandTarget {
    int64_t VersionOriginal() override { return GetVersionOriginal(); }
    int64_t VersionNew() override { return GetVersionNew(); }
    int64_t AgentState() override { return GetAgentState(); }
    int64_t ProbeSecondsInterval() override { return GetProbeSecondsInterval(); }
    int64_t ReAskSecondsInterval() override { return GetReAskSecondsInterval(); }
    int64_t ProbeSecondsLast() override { return GetProbeSecondsLast(); }
    int64_t ReAskSecondsLast() override { return GetReAskSecondsLast(); }
    // The kx:: qualification is needed here and in the other setters, because the unqualified name
    // would call the override itself.
    void SetProbeSecondsInterval(int64_t v) override { kx::SetProbeSecondsInterval(v); }
    void SetReAskSecondsInterval(int64_t v) override { kx::SetReAskSecondsInterval(v); }
    void SetProbeSecondsLast(int64_t v) override { kx::SetProbeSecondsLast(v); }
    void SetReAskSecondsLast(int64_t v) override { kx::SetReAskSecondsLast(v); }
    // Also logs the number, the value and the resulting transient list.
    void SetTransient(int number, uint8_t value) override {
        SetTransientSetting(number, value);
        LogLine("Transient setting " + IntToStr(number) + "=" + IntToStr(value) + " -> " + GetTransientList());
    }
    void SetShutdownCountdown(int32_t v) override { kx::SetShutdownCountdown(v); }
    void RequestTestRun(bool forced) override { kx::RequestTestRun(forced); }
    void RequestJustDownloadInfo() override { kx::RequestJustDownloadInfo(); }
};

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
    // PostMessageA queues the message and returns without waiting, and its result is ignored, so a
    // vanished window simply loses the notification.
    if (g_notifyWindow && g_notifyMessage)
        PostMessageA(g_notifyWindow, g_notifyMessage, static_cast<WPARAM>(code), static_cast<LPARAM>(value));
}

void HandleLocalMsg(HWND self, WPARAM window, LPARAM message) {
    // A later wm_LocalMsg replaces the earlier target.
    SetNotifyTarget(reinterpret_cast<HWND>(window), static_cast<UINT>(message));
    // Posted right after registering, so the client learns the agent window handle and the
    // wm_AgentMsg number.
    AgentNotify(kNotifyRegistered, reinterpret_cast<intptr_t>(self));
    AgentNotify(kNotifyAgentMsg, wm_AgentMsg);
}

LRESULT HandleAgentCommand(WPARAM code, LPARAM arg) {
    AgentCommands commands;
    // lParam is cut to 32 bits, so a wider argument wraps.
    const int32_t result = RunAgentCommand(commands, static_cast<int>(code), static_cast<int32_t>(arg));
    DebugOut() << static_cast<uint32_t>(GetCurrentProcessId()) << " wm_AgentMsg " << static_cast<uint32_t>(code)
               << " " << static_cast<int32_t>(arg) << " = " << result << dendl;
    return result;
}

}  // namespace kx
