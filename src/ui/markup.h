// The message box's logic that needs no window: the markup of message texts,
// the heading, button sets and captions, the keyboard choice rules, text
// measuring and the layout arithmetic. Portable; the window code in
// kmsgbox_win.cpp hands it plain numbers and texts.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kx {

// Default caption lists. Button items, in this order: OK, Cancel, Yes, No,
// Abort, Retry, Ignore; "&" marks the next letter as the accelerator.
extern const char* const kMsgBoxButtonList;  // "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|"
extern const char* const kMsgBoxKindList;    // "|Error|Attention|Confirm|"
extern const char* const kMsgBoxClassName;   // "KMsgBox"

// Bits of the flags word (the platform's message-box style values).
constexpr uint32_t kMsgButtonSetMask = 0x0000000F;
constexpr uint32_t kMsgIconMask = 0x000000F0;
constexpr uint32_t kMsgDefButtonMask = 0x00000F00;
constexpr uint32_t kMsgRightAligned = 0x00080000;
constexpr uint32_t kMsgRtlReading = 0x00100000;
constexpr uint32_t kMsgCloseDisabled = 0x10000000;

// Button results (the platform's button identifiers); 0 = closed without a button.
enum MsgResult { kMsgNone = 0, kMsgOk = 1, kMsgCancel = 2, kMsgAbort = 3, kMsgRetry = 4, kMsgIgnore = 5,
                 kMsgYes = 6, kMsgNo = 7 };

// ---- markup -------------------------------------------------------------

// A bold run [start, end) in 0-based character offsets of the plain text.
struct BoldRange {
    int start;
    int end;
};

struct MarkupText {
    std::string text;              // plain text: CR LF line breaks, tabs
    std::vector<BoldRange> bold;   // in the order recorded; applied in that order
};

// Converts markup: "\\n" (backslash, backslash, n) and "<P>" become CR LF,
// "\\t" and "<T>" a tab, "<B>" ... "</B>" a bold run (tags in any case).
// Any other text between angle brackets stays as it is.
MarkupText ConvertMarkup(const std::string& markup);

// The heading for `caption`: upper case when the caption occurs within the
// default kind list (case-sensitive), otherwise the caption unchanged.
std::string MsgHeading(const std::string& caption);
// `text` with the caption as a bold first line and an empty line after it.
std::string WithMsgHeading(const std::string& caption, const std::string& text);

// Right-aligned, right-to-left flags for the right-to-left charsets 177 and 178; else 0.
uint32_t CharsetMsgFlags(int charset);

// ---- buttons ------------------------------------------------------------

struct MsgButtonDef {
    int captionItem;  // item of the button list
    int result;
};
// The buttons of the set in the low four flag bits, left to right; none for
// an unknown set.
std::vector<MsgButtonDef> MsgButtonSet(uint32_t flags);
// The captions of those buttons from `buttonList` (missing items are empty).
std::vector<std::string> MsgButtonCaptions(uint32_t flags, const std::string& buttonList);

// `index` wrapped into 0..count-1 (a negative index counts from the end); -1 when count is 0.
int WrapButtonIndex(int index, int count);
// The default button of `flags` among `count` buttons; -1 when there are none.
int DefaultButtonIndex(uint32_t flags, int count);
// The button `delta` steps from `current` (wrapping); from no button
// (current < 0) forward goes to the first, backward to the last.
int StepButtonIndex(int current, int delta, int count);

// The accelerator letter of a caption: the character after its first "&",
// or its first character when it has none; 0 when there is none.
char MsgAccelerator(const std::string& caption);
// Alt + `typed`: the first button whose caption's second character equals the
// typed character or its upper case; -1 for none.
int SysCharButton(const std::vector<std::string>& captions, char typed);
// A letter key (A..Z): the last button whose accelerator letter equals it,
// ignoring case; -1 for none or for a key that is not a letter.
int LetterKeyButton(const std::vector<std::string>& captions, int virtualKey);

// ---- measuring and layout ----------------------------------------------

struct MsgSize {
    int width;
    int height;
};
struct MsgRect {
    int x;
    int y;
    int width;
    int height;
};

// Line height of the box font: font height plus external leading, plus 1 for
// the face "MS PGothic" (any case, surrounding blanks ignored).
int MsgLineHeight(int fontHeight, int externalLeading, const std::string& face);
// Size of the text control for the plain `text`: the widest CR LF piece + 10,
// capped at 600; the height gives each piece (width / 600 + 1) lines. The
// empty remainder after a final CR LF is not a piece; an empty text is
// measured as one blank. `pieceWidth` returns the pixel width of a piece.
MsgSize MeasureMsgText(const std::string& text, int lineHeight,
                       const std::function<int(const std::string&)>& pieceWidth);
// The content height at which a text of measured height `height` fits: a
// text control shows the empty line after a final CR LF, which the
// measurement leaves out, so that line is added for such a text.
int MsgFitHeight(const std::string& text, int height, int lineHeight);
// Bold text is wider than the regular measurement: tries the widths
// width + 10 * i (i = 0..20) until the control asks for no more than
// `fitHeight`; when none fits, the widest width asked for + 10. `resize` sets
// the control's width and reports the size the control asks for. Returns the
// width the control was left at.
int WidenForBold(int width, int fitHeight, const std::function<MsgSize(int width)>& resize);

// Outer size of the box around a text control of outer size ew x eh.
MsgSize MsgBoxOuterSize(int ew, int eh, int sizeFrameX, int sizeFrameY, int captionHeight);
// Top-left corner that centres a w x h box in the work area.
MsgRect CentreMsgBox(int areaLeft, int areaTop, int areaRight, int areaBottom, int w, int h);
// Place of the text control in a client area of cw x ch.
MsgRect MsgTextRect(int cw, int ch, int ew, int eh);
// Places of `count` buttons, left to right.
std::vector<MsgRect> MsgButtonRects(int cw, int ch, int count);

}  // namespace kx
