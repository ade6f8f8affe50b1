// The agent copy's update cycle.
//
// The cycle itself (settings files, decision, download and update run) is
// not in this build yet. Until it is, an agent copy recognises its role,
// says so in the agent log and ends at its first tick; its commands answer 0.
#include "stub/stub_au.h"

#include <windows.h>

#include "diag/kdebug.h"
#include "util/utils.h"

namespace kx {

bool CheckTestMode(bool force) {
    LogLine("CheckTestMode() --- not available in this build");
    return false;
}

void AgentTimerTick() {
    LogLine("AgentTimerTick() --- update cycle not available in this build: ending the agent");
    PostQuitMessage(0);
}

LRESULT AgentSettingsCommand(int code, LPARAM arg) {
    LogLine("AgentSettingsCommand(" + IntToStr(code) + ") --- not available in this build");
    return 0;
}

void AgentCycleRequest(int code, LPARAM arg) {
    LogLine("AgentCycleRequest(" + IntToStr(code) + ") --- not available in this build");
}

}  // namespace kx
