// The stub's start and exit sequences: trace lines on the debug stream and the
// agent log, and the process-wide state around the run.
#pragma once

namespace kx {

// Writes the start lines, opens the package of the running executable and sets
// the agent flag, the log switch and the log marker.
void StubStart();
// Frees the package information and writes the exit lines.
void StubExit();

}  // namespace kx
