/*
 * Turns message-box inputs into plain values with no window involved. Markup becomes plain text
 * plus bold offset ranges. The low flag bits become caption items and results, and the functions
 * that pick a button return indices into that caption vector. Text is measured through a width
 * callback supplied by the caller. The resulting sizes feed the outer-size, centring, text-rect
 * and button-rect arithmetic, which share the 54-pixel left column and the 36-pixel bottom band.
 */
#include "ui/markup.h"

#include <algorithm>

#include "util/ksub.h"
#include "util/utils.h"

namespace kx {

// MsgButtonSet's captionItem indexes these items from 0; for example, item 4 is "&Abort".
const char* const kMsgBoxButtonList = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";
// MsgHeading does a plain substring find on this text, not an item match, so a caption such as
// "Err" also counts and is upper-cased.
const char* const kMsgBoxKindList = "|Error|Attention|Confirm|";
const char* const kMsgBoxClassName = "KMsgBox";

namespace {

// 0-based offset of `part` in `text` ignoring case; -1 when absent.
int FindNoCase(const std::string& part, const std::string& text) { return PosNoCase(part, text) - 1; }

// Only ASCII a..z change; every other byte, including non-ASCII ones, is returned as it is.
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

MarkupText ConvertMarkup(const std::string& markup) {
    std::string t = markup;
    // The escapes are replaced case-sensitively and before the tags, so CR LF counts as two
    // characters in every bold offset.
    t = ReplaceText(t, "\\\\n", "\r\n");
    t = ReplaceText(t, "\\\\t", "\t");
    t = ReplaceText(t, "<P>", "\r\n", true);
    t = ReplaceText(t, "<T>", "\t", true);
    // The heading starts with "<<b>"; its extra "<" is dropped here.
    if (t.compare(0, 4, "<<b>") == 0) t.erase(0, 1);

    MarkupText out;
    // Each pass removes one opening tag and then the first closing tag, so offsets are already in
    // plain-text terms. For example, "a<B>bc</B>d" gives open 1, then "abc</B>d", close 3, then
    // "abcd" with bold {1,3} covering "bc".
    for (int open = FindNoCase("<B>", t); open >= 0; open = FindNoCase("<B>", t)) {
        t.erase(static_cast<size_t>(open), 3);
        // The first closing tag anywhere; one before the opening tag stays
        // for now and is removed with the other leftovers below.
        int close = FindNoCase("</B>", t);
        // An opening tag with no closing tag after it is dropped and records no run.
        if (close > open) {
            t.erase(static_cast<size_t>(close), 4);
            out.bold.push_back({open, close});
        }
    }
    out.text = ReplaceText(t, "</B>", "", true);
    return out;
}

std::string MsgHeading(const std::string& caption) {
    return std::string(kMsgBoxKindList).find(caption) != std::string::npos ? UpperCase(caption) : caption;
}

// The "<<b>" prefix is what ConvertMarkup reduces to "<b>", so the heading becomes a bold run, and
// each "<P>" becomes CR LF.
std::string WithMsgHeading(const std::string& caption, const std::string& text) {
    return "<<b>" + MsgHeading(caption) + "</b><P><P>" + text + "<P>";
}

uint32_t CharsetMsgFlags(int charset) {
    return (charset == 177 || charset == 178) ? (kMsgRightAligned | kMsgRtlReading) : 0;
}

// Each entry pairs a kMsgBoxButtonList item with a MsgResult. An unknown set gives no buttons, so
// the index functions then get count 0 and return -1.
std::vector<MsgButtonDef> MsgButtonSet(uint32_t flags) {
    switch (flags & kMsgButtonSetMask) {
    case 0: return {{0, kMsgOk}};
    case 1: return {{0, kMsgOk}, {1, kMsgCancel}};
    case 2: return {{4, kMsgAbort}, {5, kMsgRetry}, {6, kMsgIgnore}};
    case 3: return {{2, kMsgYes}, {3, kMsgNo}, {1, kMsgCancel}};
    case 4: return {{2, kMsgYes}, {3, kMsgNo}};
    case 5: return {{5, kMsgRetry}, {1, kMsgCancel}};
    default: return {};
    }
}

std::vector<std::string> MsgButtonCaptions(uint32_t flags, const std::string& buttonList) {
    std::vector<std::string> captions;
    for (const MsgButtonDef& b : MsgButtonSet(flags)) captions.push_back(SUB::Item(buttonList, b.captionItem, ""));
    return captions;
}

int WrapButtonIndex(int index, int count) {
    if (count <= 0) return -1;
    // In C++, % keeps the sign of the dividend, so -1 % 3 is -1, and adding count gives 2.
    int i = index % count;
    return i < 0 ? i + count : i;
}

int DefaultButtonIndex(uint32_t flags, int count) {
    // Bits 8..11 give 0..15, which is then wrapped; for example, 0x200 with two buttons gives 2 %
    // 2 = 0.
    return WrapButtonIndex(static_cast<int>((flags & kMsgDefButtonMask) >> 8), count);
}

int StepButtonIndex(int current, int delta, int count) {
    if (count <= 0) return -1;
    if (current < 0) return delta >= 0 ? 0 : count - 1;
    return WrapButtonIndex(current + delta, count);
}

char MsgAccelerator(const std::string& caption) {
    size_t amp = caption.find('&');
    if (amp == std::string::npos) return caption.empty() ? 0 : caption[0];
    return amp + 1 < caption.size() ? caption[amp + 1] : 0;
}

int SysCharButton(const std::vector<std::string>& captions, char typed) {
    for (size_t i = 0; i < captions.size(); ++i) {
        const std::string& c = captions[i];
        // Only the second character is compared, which is the accelerator just for captions that
        // begin with "&", as every default item does. For "&OK", typing 'o' matches through Upper.
        if (c.size() >= 2 && (c[1] == typed || c[1] == Upper(typed))) return static_cast<int>(i);
    }
    return -1;
}

int LetterKeyButton(const std::vector<std::string>& captions, int virtualKey) {
    if (virtualKey < 'A' || virtualKey > 'Z') return -1;
    int chosen = -1;
    // The loop does not stop at a match, so when two captions share a letter the later button
    // wins.
    for (size_t i = 0; i < captions.size(); ++i) {
        char a = MsgAccelerator(captions[i]);
        if (a != 0 && Upper(a) == static_cast<char>(virtualKey)) chosen = static_cast<int>(i);
    }
    return chosen;
}

int MsgLineHeight(int fontHeight, int externalLeading, const std::string& face) {
    return fontHeight + externalLeading + (SameTextTrim(face, "MS PGothic") ? 1 : 0);
}

MsgSize MeasureMsgText(const std::string& text, int lineHeight,
                       const std::function<int(const std::string&)>& pieceWidth) {
    // An empty text is measured as one blank so the control still gets one line of height.
    const std::string t = text.empty() ? std::string(" ") : text;
    MsgSize size{0, 0};
    size_t start = 0;
    while (start <= t.size()) {
        size_t brk = t.find("\r\n", start);
        std::string piece = t.substr(start, brk == std::string::npos ? std::string::npos : brk - start);
        // For "ab\r\n" the loop measures "ab", then finds the empty tail at start 4 and stops
        // without adding a line.
        if (brk == std::string::npos && piece.empty() && start > 0) break;  // after a final CR LF
        int cx = pieceWidth(piece);
        if (cx < 0) cx = 0;
        size.width = std::max(size.width, cx + 10);
        // A piece wider than 600 pixels is counted as wrapping: cx 1300 gives 1300 / 600 + 1 = 3
        // lines, and its width 1310 is capped at 600 below.
        size.height += (cx / 600 + 1) * lineHeight;
        if (brk == std::string::npos) break;
        start = brk + 2;
    }
    size.width = std::min(size.width, 600);
    return size;
}

int MsgFitHeight(const std::string& text, int height, int lineHeight) {
    return EndsWith("\r\n", text) ? height + lineHeight : height;
}

int WidenForBold(int width, int fitHeight, const std::function<MsgSize(int width)>& resize) {
    int widest = width;
    // There are at most 21 tries, 10 pixels apart. `widest` tracks the largest width the control
    // asked for, so the fallback resize goes past every requested width.
    for (int i = 0; i <= 20; ++i) {
        int w = width + 10 * i;
        MsgSize requested = resize(w);
        if (requested.height <= fitHeight) return w;
        widest = std::max(widest, requested.width);
    }
    resize(widest + 10);
    return widest + 10;
}

MsgSize MsgBoxOuterSize(int ew, int eh, int sizeFrameX, int sizeFrameY, int captionHeight) {
    // Narrow text (ew below 200) gets 64-pixel side margins and short text (eh below 39) gets
    // 45-pixel top and bottom margins; otherwise both are 32. For example, ew 300, eh 50, frames 4
    // and caption 23 give 426 x 181.
    const int mh = ew < 200 ? 64 : 32;
    const int mv = eh < 39 ? 45 : 32;
    MsgSize s;
    s.width = std::max(360, ew + 54 + 2 * mh + 2 * sizeFrameX);
    s.height = eh + 36 + 2 * mv + 2 * sizeFrameY + captionHeight;
    return s;
}

MsgRect CentreMsgBox(int areaLeft, int areaTop, int areaRight, int areaBottom, int w, int h) {
    // Integer division rounds toward zero; a box larger than the area gets an origin left of or
    // above the area.
    return {areaLeft + (areaRight - areaLeft - w) / 2, areaTop + (areaBottom - areaTop - h) / 2, w, h};
}

MsgRect MsgTextRect(int cw, int ch, int ew, int eh) {
    MsgRect r;
    // The text is centred horizontally in the space right of the 54-pixel column and vertically
    // above the 36-pixel band, and it reaches down to 39 pixels above the bottom.
    r.x = 54 + (cw - 54 - ew) / 2;
    r.y = (ch - 36 - eh) / 2;
    r.width = ew;
    r.height = ch - r.y - 39;
    return r;
}

std::vector<MsgRect> MsgButtonRects(int cw, int ch, int count) {
    std::vector<MsgRect> rects;
    // The 70 x 23 buttons touch each other and end 10 pixels from the right edge; for example, cw
    // 410 with two buttons gives x 260 and 330.
    for (int i = 0; i < count; ++i) rects.push_back({cw - 10 - 70 * (count - i), ch - 29, 70, 23});
    return rects;
}

}  // namespace kx
