// The agent copy's update cycle as the stub window and the control messages
// reach it: the test-mode check, the one-second tick, and the commands of
// wm_AgentMsg that read or change the agent's settings and requests.
#pragma once
#include <windows.h>

namespace kx {

// Reads the test-mode registry values (always when `force`, else at most
// every 30 seconds); true while test mode is active.
bool CheckTestMode(bool force);
// The agent's timer tick, once a second from the stub window.
void AgentTimerTick();
// wm_AgentMsg commands 4, 5, 7 to 15 and 20 to 25: settings and state reads
// and writes; returns the command's result.
LRESULT AgentSettingsCommand(int code, LPARAM arg);
// wm_AgentMsg commands 31 (test run) and 32 (refresh the information file).
void AgentCycleRequest(int code, LPARAM arg);

}  // namespace kx
