// Transfer-rate texts.
#include "net/commutils.h"

#include <chrono>

#include "util/utils.h"

namespace kx {

namespace {

uint32_t MonotonicTicks() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

std::string TransferAmountsText(int64_t total, int64_t done, bool kilobyteMode, bool megabyteMode) {
    if (megabyteMode || kilobyteMode) {
        // When both modes are set, megabytes win.
        const double unit = megabyteMode ? 1048576.0 : 1024.0;
        return SizeText(static_cast<double>(done), unit, 1, true) + "/" +
               SizeText(static_cast<double>(total), unit, 1, true) + (megabyteMode ? " MB" : " KB");
    }
    return IntToStr(done) + "/" + IntToStr(total) + " BytesArr";
}

TBytesRate::TBytesRate(bool kilobyteMode, bool megabyteMode, TickSource ticks)
    : kilobyteMode_(kilobyteMode), megabyteMode_(megabyteMode), ticks_(ticks) {
    Reset();
}

void TBytesRate::Reset() {
    for (int i = 0; i < kSamples; ++i) {
        tickRing_[i] = 0;
        byteRing_[i] = 0;
    }
    rate_.clear();
    lastRefresh_ = 0;
}

uint32_t TBytesRate::Now() const { return ticks_ ? ticks_() : MonotonicTicks(); }

// The five slots are shifted down one place, dropping the oldest, so slot 0 holds the tick of the
// read four updates back and the last slot holds this read. Only slots 1..4 are summed: their
// bytes arrived after slot 0's tick. Example: four reads of 8192 bytes over 500 ms give 32768 /
// 0.5 / 1024 = 64.00 KB/Sec.
std::string TBytesRate::Update(int64_t total, int64_t done, std::string& text, int32_t count) {
    const std::string amounts = TransferAmountsText(total, done, kilobyteMode_, megabyteMode_);

    const uint32_t now = Now();
    for (int i = 0; i + 1 < kSamples; ++i) {
        tickRing_[i] = tickRing_[i + 1];
        byteRing_[i] = byteRing_[i + 1];
    }
    tickRing_[kSamples - 1] = now;
    byteRing_[kSamples - 1] = count;
    // Unsigned differences stay right across the wrap of the tick counter.
    const uint32_t elapsed = now - tickRing_[0];
    int64_t bytes = 0;
    for (int i = 1; i < kSamples; ++i) bytes += byteRing_[i];

    // A nonzero slot 0 requires five updates since Reset. Because lastRefresh_ starts at 0, the
    // first refresh also needs a clock reading above 500.
    if (tickRing_[0] != 0 && elapsed != 0 && now - lastRefresh_ > kRefreshMs) {
        lastRefresh_ = now;
        const double rate = static_cast<double>(bytes) / (static_cast<double>(elapsed) / 1000.0) / 1024.0;
        rate_ = RealText(rate, 2, false);
    }

    // Between refreshes, the previous rate text is repeated next to fresh amounts.
    text = rate_.empty() ? amounts : amounts + "   -   " + rate_ + " KB/Sec";
    return text;
}

}  // namespace kx
