// Geometry and styles of the stub window.
#include "stub/stub_layout.h"

#include <cstdint>
#include <limits>

namespace kx {

bool IsRightToLeftCharset(int charset) { return charset == 177 || charset == 178; }

StubWindowLayout StubLayoutFor(int charset) {
    StubWindowLayout layout;
    // The main bar keeps the same place in both directions; only the status line and the activity
    // bar swap sides (activity bar x 416 to 70, status x 70 to 122), and every control still ends
    // at x 462.
    layout.mainBar = {70, 38, 392, 13};
    if (IsRightToLeftCharset(charset)) {
        layout.status = {122, 20, 340, 18};
        layout.activityBar = {70, 20, 46, 13};
    } else {
        layout.status = {70, 20, 340, 18};
        layout.activityBar = {416, 20, 46, 13};
    }
    return layout;
}

StatusStyle StatusStyleFor(int charset) {
    if (IsRightToLeftCharset(charset)) return {kRtlReadingExStyle, kChildVisibleStyle | kStaticRightStyle};
    return {0, kChildVisibleStyle};
}

int MulDivRound(int number, int numerator, int denominator) {
    if (denominator == 0) return -1;
    // The product is formed in 64 bits, so number times numerator cannot overflow before the
    // division.
    int64_t product = static_cast<int64_t>(number) * numerator;
    int64_t divisor = denominator;
    // A negative divisor is moved into the product's sign, so the rounding below only has to deal
    // with a positive divisor.
    if (divisor < 0) {
        product = -product;
        divisor = -divisor;
    }
    // Half the divisor is added to the magnitude before dividing: MulDivRound(8, 96, 72) gives
    // (768 + 36) / 72 = 11, and a product of -3 over 2 gives -((3 + 1) / 2) = -2.
    const int64_t result = product >= 0 ? (product + divisor / 2) / divisor : -((-product + divisor / 2) / divisor);
    if (result > std::numeric_limits<int>::max() || result < std::numeric_limits<int>::min()) return -1;
    return static_cast<int>(result);
}

// At 96 dpi an 8-point font gives -11, the same height as kInitialStatusFontHeight.
int StatusFontHeight(int pointSize, int dpi) { return -MulDivRound(pointSize, dpi, 72); }

}  // namespace kx
