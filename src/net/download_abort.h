// The process-wide download abort request. A running download looks at it
// between reads and stops when it is set; the stub window sets it on the
// first close request and when its message loop ends, and the setup flow
// clears it before a new download.
#pragma once

namespace kx {

void SetDownloadAbort(bool abort);
bool DownloadAborted();

}  // namespace kx
