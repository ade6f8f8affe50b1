// The plain agent's work.
//
// Making the agent copy and forwarding the switches need the process viewer
// (finding the copy's process and main window), which is not in this build
// yet. Until then the plain agent logs that it cannot do them and ends.
#include "stub/stub_plainagent.h"

#include "diag/kdebug.h"

namespace kx {

bool CreateAndRun_X_Exe(bool wasRunning) {
    LogLine("CreateAndRun_X_Exe() --- not available in this build");
    return wasRunning;
}

bool HandleParamOK(bool wasRunning) {
    LogLine("HandleParamOK() --- not available in this build");
    return false;
}

}  // namespace kx
