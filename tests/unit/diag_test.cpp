// Portable parts of the diagnostics: log line text, log file names, line-break
// normalisation and the pieces the debug stream hands on.
#include <gtest/gtest.h>

#include <stdexcept>
#include <stdexcept>
#include <string>
#include <vector>

#include "diag/kdebug.h"

namespace kx {
namespace {

// Each case fixes the time text, so the expected lines show the layout LogLineText builds. The
// layout is the time, one blank, the thread id right-aligned in at least five characters, the
// three-character marker, the text and CR LF. For example, 123 becomes "  123" after the blank,
// 123456 widens the field to six, and an empty text still gets its marker and line end.
TEST(DiagLogLine, ThreadFieldMarkerAndLineEnd) {
    struct Case {
        uint32_t tid;
        const char* marker;
        const char* text;
        const char* expected;
    };
    const Case cases[] = {
        {123, "   ", "hello", "06/12/26 09:05:07   123   hello\r\n"},
        {123456, "   ", "x", "06/12/26 09:05:07 123456   x\r\n"},
        {12345, " X ", "DoRunStubWin() --- Start", "06/12/26 09:05:07 12345 X DoRunStubWin() --- Start\r\n"},
        {7, "   ", "", "06/12/26 09:05:07     7   \r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LogLineText("06/12/26 09:05:07", c.tid, c.marker, c.text), c.expected) << c.tid;
}

// The expected names keep the folder and replace the last extension with ".log". A name without an
// extension simply gains ".log". "X_" is prefixed unless the name already starts with exactly
// "X_": the test is case-sensitive, so "x_Foo" becomes "X_x_Foo". A doubled backslash before the
// name collapses to one.
TEST(DiagLogFileName, PrefixAndExtension) {
    struct Case {
        const char* exe;
        const char* log;
    };
    const Case cases[] = {
        {"C:\\Apps\\Setup.exe", "C:\\Apps\\X_Setup.log"},
        {"C:\\Apps\\X_Setup.exe", "C:\\Apps\\X_Setup.log"},
        {"C:\\Apps\\X_Foo.exe", "C:\\Apps\\X_Foo.log"},
        {"C:\\Apps\\x_Foo.exe", "C:\\Apps\\X_x_Foo.log"},
        {"C:\\Apps\\Agent", "C:\\Apps\\X_Agent.log"},
        {"C:\\Apps\\my.agent.exe", "C:\\Apps\\X_my.agent.log"},
        {"C:\\Setup.exe", "C:\\X_Setup.log"},
        {"\\\\server\\share\\dir\\\\Setup.exe", "\\\\server\\share\\dir\\X_Setup.log"},
    };
    for (const Case& c : cases) EXPECT_EQ(DebugLogFileNameOf(c.exe), c.log) << c.exe;
}

// CR LF counts as one break and every lone CR or lone LF as another. LF followed by CR is never
// merged, so "\n\r" yields two CR LF pairs.
TEST(DiagNormalize, EveryBreakBecomesCrLf) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"a\rb\nc", "a\r\nb\r\nc"},
        {"a\r\nb", "a\r\nb"},
        {"\n\r", "\r\n\r\n"},        // LF then CR: two breaks
        {"\r\r\n\n", "\r\n\r\n\r\n"}, // CR, CR LF, LF
        {"no break", "no break"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(NormalizeLineBreaks(c.in), c.out) << testing::PrintToString(c.in);
}

TEST(DiagException, LineShape) {
    // An empty middle field is dropped together with its own " --- " separator, so only two
    // separators remain.
    EXPECT_EQ(ExceptionLineText("YieldX", "", "boom"), " --- YieldX --- boom");
    EXPECT_EQ(ExceptionLineText("Utils.GetExeVersion()", "file.exe", "bad"),
              " --- Utils.GetExeVersion() --- file.exe --- bad");
}

// A debug stream whose pieces are collected.
struct Collected {
    // Each piece the stream hands to its sink is appended here in delivery order. The sink lambda
    // captures this, so a Collected must stay where it was built and not be copied or moved.
    std::vector<std::string> pieces;
    DebugStream out{[this](const std::string& p) { pieces.push_back(p); }};
};

// The letters cycle 'a'..'z', for example Letters(28) is "a...zab". A piece cut at a wrong offset
// therefore differs from the expected substring.
std::string Letters(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

// The buffer holds 128 characters. 300 letters arrive as 0..127 and 128..255, and the remaining 44
// letters go out with CR LF appended when dendl delivers them.
TEST(DiagStream, LongLineArrivesInPiecesOf128WithCrLfLast) {
    Collected c;
    const std::string line = Letters(300);
    c.out << line << dendl;
    ASSERT_EQ(c.pieces.size(), 3u);
    EXPECT_EQ(c.pieces[0], line.substr(0, 128));
    EXPECT_EQ(c.pieces[1], line.substr(128, 128));
    EXPECT_EQ(c.pieces[2], line.substr(256) + "\r\n");
}

// Delivery happens only when a character does not fit. 128 letters fill the buffer exactly, and
// the 129th character "z" pushes the full 128 out and then starts the next piece itself.
TEST(DiagStream, NothingIsDeliveredBeforeTheBufferFillsOrAFlush) {
    Collected c;
    c.out << Letters(128);
    EXPECT_TRUE(c.pieces.empty());  // full, but not yet overflowing
    c.out << "z";
    ASSERT_EQ(c.pieces.size(), 1u);
    EXPECT_EQ(c.pieces[0], Letters(128));
    c.out.Flush();
    ASSERT_EQ(c.pieces.size(), 2u);
    EXPECT_EQ(c.pieces[1], "z");
    c.out.Flush();  // empty buffer: no piece
    EXPECT_EQ(c.pieces.size(), 2u);
}

// dendl appends CR LF and delivers, while dflush delivers without adding anything. In the text, an
// existing CR LF is not doubled and a lone CR is kept as written. Only the trailing LF that has no
// CR before it gains one.
TEST(DiagStream, LineEndsBecomeCrLfOnce) {
    Collected c;
    c.out << 4242 << " ==== STUB START ====> " << "a.exe /x" << "<" << dendl << dendl;
    c.out << "one\r\ntwo\rthree\n" << dflush;
    std::string all;
    for (const std::string& p : c.pieces) all += p;
    EXPECT_EQ(all, "4242 ==== STUB START ====> a.exe /x<\r\n\r\none\r\ntwo\rthree\r\n");
    // Each dendl delivers: the first line, the empty line, then the rest.
    ASSERT_EQ(c.pieces.size(), 3u);
    // The second dendl meets an empty buffer and still delivers a piece holding only CR LF.
    EXPECT_EQ(c.pieces[1], "\r\n");
}

// The LF becomes CR LF. The CR is the 128th character and fills the buffer, so the LF overflows
// into the next piece, which dflush delivers. The two bytes stay in order across the edge.
TEST(DiagStream, CrLfInsertedAtTheBufferEdgeKeepsItsOrder) {
    Collected c;
    c.out << Letters(127) << '\n' << dflush;
    ASSERT_EQ(c.pieces.size(), 2u);
    EXPECT_EQ(c.pieces[0], Letters(127) + "\r");
    EXPECT_EQ(c.pieces[1], "\n");
}

// The stream catches the sink's exception and drops that piece without retrying it, so "lost\r\n"
// never reaches the sink, and later pieces still arrive.
TEST(DiagStream, FailingSinkLosesThePieceOnly) {
    std::vector<std::string> pieces;
    bool fail = true;
    DebugStream out([&](const std::string& p) {
        if (fail) throw std::runtime_error("viewer gone");
        pieces.push_back(p);
    });
    out << "lost" << dendl;
    fail = false;
    out << "kept" << dendl;
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], "kept\r\n");
}

}  // namespace
}  // namespace kx
