// Pacing of a download loop: how much to ask for per read, and when to show
// progress. Reads grow while the data flow fast (the system's reader is fast
// with large reads and a blocking read waits until it has them all) and
// shrink when the line is slow, so that window messages and the abort flag
// are looked at several times a second either way. Progress is shown by time
// (at most every kReportIntervalMs) and by bytes (the bar position follows
// the bytes received), never once per read.
#pragma once
#include <cstdint>

namespace kx {

// Position of the download progress bar after `done` bytes of a download of
// `size` bytes (kUnknownContentLength when none was announced): the bar starts
// at 1 and advances one step per DownloadPieceSize(size) bytes, a partial piece
// counting as one, and never passes DownloadProgressMaximum(size).
int DownloadProgressPosition(uint32_t size, int64_t done);

class DownloadPacer {
public:
    static constexpr uint32_t kFirstRead = 64 * 1024;
    static constexpr uint32_t kMinRead = 8 * 1024;
    static constexpr uint32_t kMaxRead = 1024 * 1024;
    // A full read quicker than this doubles the next one...
    static constexpr int64_t kGrowBelowMs = 25;
    // ...and a read slower than this halves it.
    static constexpr int64_t kShrinkAboveMs = 100;
    // Shortest time between two progress reports (25 a second at most).
    static constexpr int64_t kReportIntervalMs = 40;

    // `startMs`: the clock when the transfer starts (the first report is due
    // kReportIntervalMs later, or at once when the download is complete).
    DownloadPacer(uint32_t size, int64_t startMs);

    // Bytes to ask for in the next read.
    uint32_t ReadSize() const { return readSize_; }
    // A read that asked for `asked` bytes returned `count` after `elapsedMs`.
    void ReadDone(uint32_t asked, uint32_t count, int64_t elapsedMs);

    // After `done` bytes at time `nowMs`: the bar position to show now, or 0
    // when nothing is to be shown (the bar would not move, or the last report
    // is too recent and the download is not yet complete). `final` forces a
    // report whenever the bar would move (the loop has ended).
    int ReportDue(int64_t done, int64_t nowMs, bool final = false);
    // Records that the position returned by ReportDue was shown at `nowMs`.
    void Reported(int position, int64_t nowMs);
    int ShownPosition() const { return shown_; }

private:
    uint32_t size_;
    uint32_t readSize_ = kFirstRead;
    int shown_ = 1;
    int64_t lastReportMs_;
};

}  // namespace kx
