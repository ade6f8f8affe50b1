// Geometry and styles of the stub window as data: the window's size and
// style, the places of its three controls in left-to-right and right-to-left
// languages, the status line's styles and its font height.
#pragma once
#include <cstdint>

namespace kx {

constexpr int kStubWindowWidth = 492;
constexpr int kStubWindowHeight = 110;
// WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN
constexpr uint32_t kStubWindowStyle = 0x02C80000;
// WS_CHILD | WS_VISIBLE, and WS_CHILD alone
constexpr uint32_t kChildVisibleStyle = 0x50000000;
constexpr uint32_t kChildHiddenStyle = 0x40000000;
// SS_RIGHT and WS_EX_RTLREADING
constexpr uint32_t kStaticRightStyle = 0x00000002;
constexpr uint32_t kRtlReadingExStyle = 0x00002000;
// Where the program icon is drawn in the client area.
constexpr int kIconX = 18;
constexpr int kIconY = 20;
// The status line's first font: "Tahoma", character height 11 pixels.
constexpr const char* kInitialStatusFont = "Tahoma";
constexpr int kInitialStatusFontHeight = -11;

// Charsets of right-to-left languages (Hebrew 177, Arabic 178).
bool IsRightToLeftCharset(int charset);

struct ControlRect {
    int x, y, width, height;
};

// Client-area places of the status line, the main progress bar and the activity bar.
struct StubWindowLayout {
    ControlRect status, mainBar, activityBar;
};
StubWindowLayout StubLayoutFor(int charset);

// Styles the status line gets with a text in a language of `charset`:
// right-aligned with right-to-left reading for Hebrew and Arabic.
struct StatusStyle {
    uint32_t exStyle, style;
};
StatusStyle StatusStyleFor(int charset);

// number * numerator / denominator rounded to the nearest integer (halves away
// from zero); -1 when the denominator is 0 or the result does not fit.
int MulDivRound(int number, int numerator, int denominator);
// Font height for a point size on a screen of `dpi` dots per inch: the
// negative character height in pixels.
int StatusFontHeight(int pointSize, int dpi);

}  // namespace kx
