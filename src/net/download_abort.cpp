// The process-wide download abort request (one thread: a plain flag).
#include "net/download_abort.h"

namespace kx {

namespace {
bool g_downloadAbort = false;
}  // namespace

void SetDownloadAbort(bool abort) { g_downloadAbort = abort; }
bool DownloadAborted() { return g_downloadAbort; }

}  // namespace kx
