// Transfer-rate meter of a download: turns the running byte counts into the
// progress text shown while the data arrive.
#pragma once
#include <cstdint>
#include <string>

namespace kx {

class TBytesRate {
public:
    // Millisecond tick counter; wraps around after 2^32 ms. 0 marks an empty slot.
    using TickSource = uint32_t (*)();
    static constexpr int kSamples = 5;
    // Shortest time between two refreshes of the rate text.
    static constexpr uint32_t kRefreshMs = 500;

    // Megabyte mode wins over kilobyte mode; with neither the amounts are plain
    // byte counts. `ticks` defaults to the system's monotonic millisecond clock.
    TBytesRate(bool kilobyteMode, bool megabyteMode, TickSource ticks = nullptr);

    // Empties both sample rings, the rate text and the time of the last refresh.
    void Reset();

    // Called once per read with the announced total, the bytes received so far
    // and the bytes of this read. Sets `text` to the amounts ("1.5/2,048.0 KB",
    // "1000/5000 BytesArr"), followed by "   -   " + rate + " KB/Sec" once five
    // reads have been made over a measurable time; the rate, in kilobytes per
    // second over the last four reads with two decimals, is refreshed at most
    // every 500 ms and repeated unchanged in between. Returns `text`.
    std::string Update(int64_t total, int64_t done, std::string& text, int32_t count);

    const std::string& RateText() const { return rate_; }

private:
    uint32_t Now() const;

    bool kilobyteMode_;
    bool megabyteMode_;
    TickSource ticks_;
    uint32_t tickRing_[kSamples];
    int32_t byteRing_[kSamples];
    std::string rate_;
    uint32_t lastRefresh_ = 0;
};

// The amounts part of a progress text (see TBytesRate::Update).
std::string TransferAmountsText(int64_t total, int64_t done, bool kilobyteMode, bool megabyteMode);

}  // namespace kx
