// The common controls library (progress bars), loaded at run time: it is not
// one of the libraries Windows always takes from the system folder, so a
// linked import could be answered by a planted copy in the setup's folder.
#pragma once
#include <windows.h>

namespace kx {

// Loads the library once and registers the progress-bar class; false when
// the library or its set-up function is missing.
bool InitStubCommonControls();
// The loaded library, or nullptr before InitStubCommonControls or after a failure.
HMODULE StubCommonControlsModule();

}  // namespace kx
