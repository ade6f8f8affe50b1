// The plain agent's work: make and start the agent copy, then forward the
// control switches to it as messages.
#pragma once

namespace kx {

// Copies the running agent to its "X_" file and starts that copy hidden,
// unless an agent copy is already active (`wasRunning`, overridden by
// "/_ZZ=99"). Returns `wasRunning` unchanged.
bool CreateAndRun_X_Exe(bool wasRunning);
// Forwards "/STOP=", "/WM_MSG=" and "/TEST=" to the agent copy; true when a
// message was posted.
bool HandleParamOK(bool wasRunning);

}  // namespace kx
