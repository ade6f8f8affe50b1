// The message box's window-free logic: markup conversion, heading, button
// sets and captions, keyboard choice rules, measuring and layout.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ui/markup.h"

using namespace kx;

namespace {

std::string Runs(const MarkupText& m) {
    std::string s;
    for (const BoldRange& r : m.bold) {
        s += "[" + std::to_string(r.start) + "," + std::to_string(r.end) + ")";
        s += m.text.substr(static_cast<size_t>(r.start), static_cast<size_t>(r.end - r.start));
    }
    return s;
}

}  // namespace

TEST(MsgMarkup, Table) {
    struct Case {
        const char* markup;
        const char* text;
        const char* runs;  // "[start,end)boldtext" per range
    } cases[] = {
        {"<b>a</b>b", "ab", "[0,1)a"},
        {"<B>a</B>b", "ab", "[0,1)a"},
        {"x <b>bold</B> y <B>two</b>", "x bold y two", "[2,6)bold[9,12)two"},
        {"a<P>b<p>c", "a\r\nb\r\nc", ""},
        {"a<T>b<t>c", "a\tb\tc", ""},
        // backslash backslash n breaks the line; backslash n does not
        {"a\\\\nb", "a\r\nb", ""},
        {"a\\nb", "a\\nb", ""},
        {"a\\\\tb", "a\tb", ""},
        {"a\\\\Nb", "a\\\\Nb", ""},  // case-sensitive
        // a closing tag without an opening one disappears, no bold
        {"a</b>b", "ab", ""},
        // a closing tag before the opening one is removed without bold
        {"x</b>y<b>z", "xyz", ""},
        // an opening tag without a closing one
        {"<b>open", "open", ""},
        {"<b></b>empty", "empty", ""},
        // other text between angle brackets stays
        {"<i>x</i> <BR> a<b", "<i>x</i> <BR> a<b", ""},
        // the heading's "<<b>" loses its first character
        {"<<b>ERROR</b><P><P>text<P>", "ERROR\r\n\r\ntext\r\n", "[0,5)ERROR"},
        // a plain "<<b>" later in the text keeps its "<"
        {"a<<b>b</b>", "a<b", "[2,3)b"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        MarkupText m = ConvertMarkup(c.markup);
        EXPECT_EQ(m.text, c.text) << c.markup;
        EXPECT_EQ(Runs(m), c.runs) << c.markup;
    }
}

TEST(MsgMarkup, NestedRangeIsRecordedAtTheMomentOfRemoval) {
    // "<b>a<b>b</b>c</b>": the first "<b>" pairs with the first "</b>" while
    // the inner "<b>" is still in the text, so its range spans "a<b>b" (5
    // characters); the inner "<b>" then pairs with the last "</b>".
    MarkupText m = ConvertMarkup("<b>a<b>b</b>c</b>");
    EXPECT_EQ(m.text, "abc");
    ASSERT_EQ(m.bold.size(), 2u);
    EXPECT_EQ(m.bold[0].start, 0);
    EXPECT_EQ(m.bold[0].end, 5);
    EXPECT_EQ(m.bold[1].start, 1);
    EXPECT_EQ(m.bold[1].end, 3);
}

TEST(MsgMarkup, OffsetsBeyond16Bits) {
    std::string longText(70000, 'x');
    MarkupText m = ConvertMarkup(longText + "<b>far</b>");
    ASSERT_EQ(m.bold.size(), 1u);
    EXPECT_EQ(m.bold[0].start, 70000);
    EXPECT_EQ(m.bold[0].end, 70003);
}

TEST(MsgHeading, Table) {
    struct Case {
        const char* caption;
        const char* heading;
    } cases[] = {
        {"Error", "ERROR"}, {"Attention", "ATTENTION"}, {"Confirm", "CONFIRM"},
        {"Setup", "Setup"},           // not a kind: unchanged
        {"error", "error"},           // case-sensitive
        {"Attent", "ATTENT"},         // occurs within the kind list
        {"Error|Attention", "ERROR|ATTENTION"},
        {"Fehler", "Fehler"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MsgHeading(c.caption), c.heading) << c.caption;

    EXPECT_EQ(WithMsgHeading("Error", "Disk full"), "<<b>ERROR</b><P><P>Disk full<P>");
    MarkupText m = ConvertMarkup(WithMsgHeading("Setup", "Go <b>on</b>?"));
    EXPECT_EQ(m.text, "Setup\r\n\r\nGo on?\r\n");
    EXPECT_EQ(Runs(m), "[0,5)Setup[12,14)on");
}

TEST(MsgFlags, RightToLeftCharsets) {
    std::map<int, uint32_t> cases = {{177, 0x180000}, {178, 0x180000}, {0, 0}, {1, 0}, {176, 0}, {179, 0}, {204, 0}};
    for (const auto& c : cases) EXPECT_EQ(CharsetMsgFlags(c.first), c.second) << c.first;
}

TEST(MsgButtons, SetsCaptionsAndResults) {
    const std::string list = kMsgBoxButtonList;
    struct Case {
        uint32_t flags;
        std::vector<std::string> captions;
        std::vector<int> results;
    } cases[] = {
        {0x00, {"&OK"}, {1}},
        {0x01, {"&OK", "&Cancel"}, {1, 2}},
        {0x02, {"&Abort", "&Retry", "&Ignore"}, {3, 4, 5}},
        {0x03, {"&Yes", "&No", "&Cancel"}, {6, 7, 2}},
        {0x24, {"&Yes", "&No"}, {6, 7}},       // icon bits do not change the set
        {0x305, {"&Retry", "&Cancel"}, {4, 2}},
        {0x06, {}, {}},
        {0x0F, {}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MsgButtonCaptions(c.flags, list), c.captions) << c.flags;
        std::vector<int> results;
        for (const MsgButtonDef& b : MsgButtonSet(c.flags)) results.push_back(b.result);
        EXPECT_EQ(results, c.results) << c.flags;
    }
}

TEST(MsgButtons, TranslatedAndShortLists) {
    const std::string german = "|&OK|&Abbrechen|&Ja|&Nein|A&bbruch|&Wiederholen|&Ignorieren|";
    EXPECT_EQ(MsgButtonCaptions(0x03, german), (std::vector<std::string>{"&Ja", "&Nein", "&Abbrechen"}));
    // Fewer than seven items: the missing captions are empty, the buttons stay.
    EXPECT_EQ(MsgButtonCaptions(0x03, "|Fine|Back|"), (std::vector<std::string>{"", "", "Back"}));
    EXPECT_EQ(MsgButtonCaptions(0x02, ""), (std::vector<std::string>{"", "", ""}));
}

TEST(MsgButtons, DefaultIndexWraps) {
    struct Case {
        uint32_t flags;
        int count;
        int index;
    } cases[] = {
        {0x023, 3, 0}, {0x123, 3, 1}, {0x223, 3, 2},
        {0x323, 3, 0},   // 3 modulo 3
        {0x304, 2, 1},   // 3 modulo 2: the second button
        {0x200, 1, 0},
        {0xF03, 3, 0},   // 15 modulo 3
        {0x100, 0, -1},  // no buttons
    };
    for (const auto& c : cases) EXPECT_EQ(DefaultButtonIndex(c.flags, c.count), c.index) << std::hex << c.flags;
    EXPECT_EQ(WrapButtonIndex(-1, 3), 2);
    EXPECT_EQ(WrapButtonIndex(-4, 3), 2);
}

TEST(MsgButtons, StepWraps) {
    EXPECT_EQ(StepButtonIndex(0, -1, 3), 2);
    EXPECT_EQ(StepButtonIndex(2, 1, 3), 0);
    EXPECT_EQ(StepButtonIndex(1, 1, 3), 2);
    EXPECT_EQ(StepButtonIndex(0, 1, 1), 0);
    EXPECT_EQ(StepButtonIndex(-1, 1, 2), 0);
    EXPECT_EQ(StepButtonIndex(-1, -1, 2), 1);
    EXPECT_EQ(StepButtonIndex(0, 1, 0), -1);
}

TEST(MsgKeys, Accelerators) {
    struct Case {
        const char* caption;
        char letter;
    } cases[] = {{"&Yes", 'Y'}, {"A&bbruch", 'b'}, {"Yes", 'Y'}, {"&", 0}, {"", 0}, {"a&&b", '&'}};
    for (const auto& c : cases) EXPECT_EQ(MsgAccelerator(c.caption), c.letter) << c.caption;
}

TEST(MsgKeys, LetterKeys) {
    const std::vector<std::string> yesNoCancel = {"&Yes", "&No", "&Cancel"};
    EXPECT_EQ(LetterKeyButton(yesNoCancel, 'N'), 1);
    EXPECT_EQ(LetterKeyButton(yesNoCancel, 'Y'), 0);
    EXPECT_EQ(LetterKeyButton(yesNoCancel, 'C'), 2);
    EXPECT_EQ(LetterKeyButton(yesNoCancel, 'X'), -1);
    EXPECT_EQ(LetterKeyButton(yesNoCancel, '1'), -1);
    EXPECT_EQ(LetterKeyButton(yesNoCancel, 0x0D), -1);
    // without "&" the first letter counts, ignoring case
    EXPECT_EQ(LetterKeyButton({"ok", "cancel"}, 'C'), 1);
    // several matches: the last one wins
    EXPECT_EQ(LetterKeyButton({"&Ja", "&Jein", "&Nein"}, 'J'), 1);
    EXPECT_EQ(LetterKeyButton({"A&bbruch", "&Wiederholen", "&Ignorieren"}, 'B'), 0);
    EXPECT_EQ(LetterKeyButton({"", "", ""}, 'A'), -1);
}

TEST(MsgKeys, AltCharacters) {
    const std::vector<std::string> yesNo = {"&Yes", "&No"};
    EXPECT_EQ(SysCharButton(yesNo, 'y'), 0);
    EXPECT_EQ(SysCharButton(yesNo, 'Y'), 0);
    EXPECT_EQ(SysCharButton(yesNo, 'n'), 1);
    EXPECT_EQ(SysCharButton(yesNo, 'x'), -1);
    // the second character of the caption, not the accelerator
    EXPECT_EQ(SysCharButton({"A&bbruch", "Yes"}, 'b'), -1);
    EXPECT_EQ(SysCharButton({"A&bbruch", "Yes"}, '&'), 0);
    EXPECT_EQ(SysCharButton({"A&bbruch", "Yes"}, 'e'), 1);
    // several matches: the first one wins; short captions never match
    EXPECT_EQ(SysCharButton({"&No", "&Never"}, 'n'), 0);
    EXPECT_EQ(SysCharButton({"N", "&No"}, 'N'), 1);
}

TEST(MsgMeasure, PiecesWidthAndHeight) {
    auto width = [](const std::string& s) { return static_cast<int>(s.size()) * 7; };
    struct Case {
        const char* text;
        int width;
        int height;
    } cases[] = {
        {"abc", 31, 13},                   // 21 + 10, one line
        {"", 17, 13},                      // one blank
        {"ab\r\nabcd", 38, 26},
        {"ab\r\n", 24, 13},                // the empty remainder is not a piece
        {"ab\r\n\r\nx", 24, 39},           // an empty line in the middle counts
        {"\r\n", 10, 13},
        {"ERROR\r\n\r\ntext\r\n", 45, 39},
    };
    for (const auto& c : cases) {
        MsgSize s = MeasureMsgText(c.text, 13, width);
        EXPECT_EQ(s.width, c.width) << c.text;
        EXPECT_EQ(s.height, c.height) << c.text;
    }
    // long pieces: width capped at 600, (cx / 600 + 1) lines each
    std::string longLine(100, 'x');  // 700 pixels
    MsgSize s = MeasureMsgText(longLine + "\r\n" + std::string(200, 'y'), 10, width);  // 700 and 1400
    EXPECT_EQ(s.width, 600);
    EXPECT_EQ(s.height, 20 + 30);
}

TEST(MsgMeasure, LineHeight) {
    EXPECT_EQ(MsgLineHeight(13, 0, "Tahoma"), 13);
    EXPECT_EQ(MsgLineHeight(13, 2, "Tahoma"), 15);
    EXPECT_EQ(MsgLineHeight(13, 2, " ms pgothic "), 16);
}

TEST(MsgMeasure, WidenForBold) {
    // A control whose text needs 235 pixels to stay on 2 lines of 13.
    std::vector<int> tried;
    auto control = [&](int need) {
        return [&, need](int w) {
            tried.push_back(w);
            return MsgSize{std::max(w, need), w >= need ? 26 : 39};
        };
    };
    EXPECT_EQ(WidenForBold(200, 26, control(235)), 240);
    EXPECT_EQ(tried, (std::vector<int>{200, 210, 220, 230, 240}));

    tried.clear();
    EXPECT_EQ(WidenForBold(200, 26, control(100)), 200);  // fits at once
    EXPECT_EQ(tried, (std::vector<int>{200}));

    // Never fits within 21 steps: the widest requested width + 10.
    tried.clear();
    EXPECT_EQ(WidenForBold(200, 26, control(900)), 910);
    EXPECT_EQ(tried.size(), 22u);
    EXPECT_EQ(tried[20], 400);
    EXPECT_EQ(tried.back(), 910);
}

TEST(MsgMeasure, FitHeightCountsTheLineAfterAFinalBreak) {
    EXPECT_EQ(MsgFitHeight("ERROR\r\n\r\ntext\r\n", 36, 12), 48);
    EXPECT_EQ(MsgFitHeight("text", 12, 12), 12);
    EXPECT_EQ(MsgFitHeight("a\r\nb", 24, 12), 24);
    EXPECT_EQ(MsgFitHeight("", 12, 12), 12);
}

TEST(MsgLayout, OuterSize) {
    struct Case {
        int ew, eh;
        int width, height;
    } cases[] = {
        // narrow one-line text: 64-pixel margins, at least 360 wide
        {60, 23, 360, 23 + 36 + 90 + 8 + 19},
        {199, 23, 199 + 54 + 128 + 8, 23 + 36 + 90 + 8 + 19},
        {200, 39, 360, 39 + 36 + 64 + 8 + 19},  // 326 is raised to 360
        {260, 39, 260 + 54 + 64 + 8, 39 + 36 + 64 + 8 + 19},
        {610, 120, 610 + 54 + 64 + 8, 120 + 36 + 64 + 8 + 19},
    };
    for (const auto& c : cases) {
        MsgSize s = MsgBoxOuterSize(c.ew, c.eh, 4, 4, 19);
        EXPECT_EQ(s.width, c.width) << c.ew;
        EXPECT_EQ(s.height, c.height) << c.eh;
    }
}

TEST(MsgLayout, PlacesTextAndButtons) {
    MsgRect t = MsgTextRect(400, 200, 150, 40);
    EXPECT_EQ(t.x, 54 + (400 - 54 - 150) / 2);
    EXPECT_EQ(t.y, (200 - 36 - 40) / 2);
    EXPECT_EQ(t.width, 150);
    EXPECT_EQ(t.height, 200 - 62 - 39);
    // odd remainders are rounded toward zero, also below zero
    EXPECT_EQ(MsgTextRect(100, 50, 51, 20).x, 54 + (-5 / 2));
    EXPECT_EQ(MsgTextRect(100, 50, 51, 20).y, -3);

    std::vector<MsgRect> b3 = MsgButtonRects(400, 200, 3);
    ASSERT_EQ(b3.size(), 3u);
    EXPECT_EQ(b3[0].x, 180);
    EXPECT_EQ(b3[1].x, 250);
    EXPECT_EQ(b3[2].x, 320);
    for (const MsgRect& r : b3) {
        EXPECT_EQ(r.y, 171);
        EXPECT_EQ(r.width, 70);
        EXPECT_EQ(r.height, 23);
    }
    EXPECT_EQ(MsgButtonRects(400, 200, 2)[0].x, 250);
    EXPECT_EQ(MsgButtonRects(400, 200, 1)[0].x, 320);
    EXPECT_TRUE(MsgButtonRects(400, 200, 0).empty());

    MsgRect c = CentreMsgBox(0, 0, 1280, 994, 361, 200);
    EXPECT_EQ(c.x, 459);
    EXPECT_EQ(c.y, 397);
    EXPECT_EQ(CentreMsgBox(100, 0, 300, 100, 361, 50).x, 100 + (-161 / 2));
}
