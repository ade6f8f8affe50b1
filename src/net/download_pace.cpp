// Pacing of a download loop.
#include "net/download_pace.h"

#include "net/inethttp.h"

namespace kx {

int DownloadProgressPosition(uint32_t size, int64_t done) {
    if (done <= 0) return 1;
    const int64_t piece = DownloadPieceSize(size);
    // The part before the bar's starting 1 is rounded up. Example: size 100000 gives a piece of
    // 8192; done 10000 gives 1 + 2 = 3.
    const int64_t position = 1 + (done + piece - 1) / piece;
    const int maximum = DownloadProgressMaximum(size);
    return position < maximum ? static_cast<int>(position) : maximum;
}

DownloadPacer::DownloadPacer(uint32_t size, int64_t startMs) : size_(size), lastReportMs_(startMs) {}

void DownloadPacer::ReadDone(uint32_t asked, uint32_t count, int64_t elapsedMs) {
    if (elapsedMs > kShrinkAboveMs) {
        // A slow read halves the next one, never below kMinRead.
        readSize_ = readSize_ / 2 < kMinRead ? kMinRead : readSize_ / 2;
    } else if (count == asked && elapsedMs < kGrowBelowMs) {
        readSize_ = readSize_ * 2 > kMaxRead ? kMaxRead : readSize_ * 2;
    }
}

int DownloadPacer::ReportDue(int64_t done, int64_t nowMs, bool final) {
    const int position = DownloadProgressPosition(size_, done);
    if (position <= shown_) return 0;
    // A download of unknown size never counts as complete here, so it waits for the interval or
    // `final`.
    const bool complete = size_ != kUnknownContentLength && done >= static_cast<int64_t>(size_);
    if (final || complete || nowMs - lastReportMs_ >= kReportIntervalMs) return position;
    return 0;
}

void DownloadPacer::Reported(int position, int64_t nowMs) {
    if (position > shown_) shown_ = position;
    lastReportMs_ = nowMs;
}

}  // namespace kx
