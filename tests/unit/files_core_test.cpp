// Text scrambling, names, write chunking, drive roots and the self-delete batch.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sys/files_core.h"

namespace kx {
namespace {

// Returns the 256 byte values 0..255 in order, NUL and high bytes included, so scrambling is
// checked on every possible byte.
std::string AllBytes() {
    std::string s;
    for (int i = 0; i < 256; ++i) s.push_back(static_cast<char>(i));
    return s;
}

// The scrambled form is the 12-character marker "Scrambled=01", the key byte, then each text byte
// XORed with a mask. At 1-based odd positions the mask is position plus key, and at even positions
// position minus key, both taken modulo 256. In hex mode every byte of the whole result, marker
// included, becomes two upper-case digits, so 'S' becomes "53".
TEST(ScrambleText, HandComputedExampleWithFixedKey) {
    // Key 'A' (65). Byte 1: 'a'(0x61) ^ (1+65=66=0x42) = 0x23 '#'.
    // Byte 2: 'b'(0x62) ^ ((2-65) & 0xFF = 193 = 0xC1) = 0xA3.
    // Byte 3: 'c'(0x63) ^ (3+65=68=0x44) = 0x27 '\''.
    const std::string expected = std::string("Scrambled=01") + "A" + "\x23\xA3\x27";
    EXPECT_EQ(ScrambleTextWithKey("abc", 65, false), expected);
    EXPECT_EQ(ScrambleTextWithKey("abc", 65, true), "536372616D626C65643D303141" "23A327");
    EXPECT_EQ(ScrambleText(expected, false, false), "abc");
    EXPECT_EQ(ScrambleText("536372616D626C65643D303141" "23A327", false, true), "abc");
    // Lower-case hexadecimal is read as well.
    EXPECT_EQ(ScrambleText("536372616d626c65643d303141" "23a327", false, true), "abc");
}

// The text is all NUL bytes, so each scrambled byte equals its mask and can be compared with the
// number directly. The size is 12 marker bytes plus 1 key byte plus 300.
TEST(ScrambleText, PositionsBeyond256WrapTheMask) {
    // Position 300 with key 33: odd/even alternate; 300 is even, so the mask is
    // (300 - 33) & 0xFF = 267 & 0xFF = 11.
    std::string plain(300, '\0');
    std::string scrambled = ScrambleTextWithKey(plain, 33, false);
    ASSERT_EQ(scrambled.size(), 12u + 1u + 300u);
    EXPECT_EQ(static_cast<unsigned char>(scrambled.back()), 11);
    // Position 299 (odd): (299 + 33) & 0xFF = 332 & 0xFF = 76.
    EXPECT_EQ(static_cast<unsigned char>(scrambled[scrambled.size() - 2]), 76);
}

// Keys 33..122 span every key byte the scrambler emits. "Scrambled=0" lacks the final "1" of the
// marker, so it is scrambled like any other text.
TEST(ScrambleText, RoundTripForEveryKeyAndManyTexts) {
    const std::vector<std::string> texts = {"x", "ab", "Hello, World!", AllBytes(), std::string(1000, '\xFF'),
                                            "Scrambled=0", "|token|a|b|body text"};
    for (int key = 33; key <= 122; ++key) {
        for (const std::string& text : texts) {
            for (bool hex : {false, true}) {
                std::string scrambled = ScrambleTextWithKey(text, key, hex);
                // The size is 13 header bytes plus one per text byte, doubled in hex mode. For
                // example, "ab" with hex becomes 2 * 15 = 30 characters.
                ASSERT_EQ(scrambled.size(), (hex ? 2u : 1u) * (13 + text.size())) << "key " << key << " hex " << hex;
                ASSERT_EQ(ScrambleText(scrambled, false, hex), text) << "key " << key << " hex " << hex;
            }
        }
    }
}

// With the scramble flag set, a key is drawn for each call. Every run must decode back to the same
// text whichever key was drawn.
TEST(ScrambleText, RandomKeysRoundTripAndVary) {
    const std::string text = AllBytes();
    std::set<char> keys;
    for (int i = 0; i < 200; ++i) {
        std::string scrambled = ScrambleText(text, true, false);
        ASSERT_EQ(scrambled.compare(0, 12, "Scrambled=01"), 0);
        const unsigned char key = static_cast<unsigned char>(scrambled[12]);
        ASSERT_GE(key, 33);
        ASSERT_LE(key, 122);
        keys.insert(static_cast<char>(key));
        ASSERT_EQ(ScrambleText(scrambled, false, false), text);
        std::string hexScrambled = ScrambleText(text, true, true);
        // Hex output consists of upper-case digits only, including the encoded marker and key.
        ASSERT_EQ(hexScrambled.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        ASSERT_EQ(ScrambleText(hexScrambled, false, true), text);
    }
    // The key is chosen at random: 200 scramblings do not all share a key.
    EXPECT_GT(keys.size(), 10u);
}

// A text that already carries the marker is returned untouched even when scrambling is asked for.
// Marker detection is case-sensitive, so "scrambled=01" is treated as plain. In hex mode, input
// that is not valid hex is returned unchanged, as is valid hex that does not decode to the marker
// ("414243") or an odd digit count.
TEST(ScrambleText, TextsThatAreLeftUnchanged) {
    const std::string scrambled = ScrambleTextWithKey("plain", 70, false);
    // Scrambling an already scrambled text (also with hex) returns it as it is.
    EXPECT_EQ(ScrambleText(scrambled, true, false), scrambled);
    EXPECT_EQ(ScrambleText(scrambled, true, true), scrambled);
    EXPECT_EQ(ScrambleTextWithKey(scrambled, 50, false), scrambled);
    // Unscrambling a text without the marker returns it as it is.
    EXPECT_EQ(ScrambleText("plain text", false, false), "plain text");
    EXPECT_EQ(ScrambleText("scrambled=01Xabc", false, false), "scrambled=01Xabc");
    // ...also in hex mode, where the input is returned before any decoding.
    EXPECT_EQ(ScrambleText("414243", false, true), "414243");
    EXPECT_EQ(ScrambleText("not hex at all", false, true), "not hex at all");
    EXPECT_EQ(ScrambleText("ABC", false, true), "ABC");  // odd number of digits
    // Empty text stays empty in every mode.
    for (bool scramble : {false, true})
        for (bool hex : {false, true}) EXPECT_EQ(ScrambleText("", scramble, hex), "");
}

// The bare marker, with no key byte, decodes to an empty string rather than failing.
TEST(ScrambleText, MarkerWithoutKeyHoldsNoText) {
    EXPECT_EQ(ScrambleText("Scrambled=01", false, false), "");
    // The marker with its key and nothing after it is an empty plain text.
    EXPECT_EQ(ScrambleText("Scrambled=01Z", false, false), "");
}

// Keys outside 33..122, including negative ones, are mapped into that range. The test pins only
// the range and the round trip, not which key each input becomes.
TEST(ScrambleText, KeyOutsideRangeIsWrappedIntoIt) {
    for (int key : {0, 32, 123, 500, -7}) {
        std::string scrambled = ScrambleTextWithKey("text", key, false);
        const unsigned char k = static_cast<unsigned char>(scrambled[12]);
        EXPECT_GE(k, 33) << key;
        EXPECT_LE(k, 122) << key;
        EXPECT_EQ(ScrambleText(scrambled, false, false), "text") << key;
    }
}

// The name is the part after the last '\', '/' or ':', so "C:name.txt" gives "name". With all
// false only the last extension is dropped, and with all true everything from the first dot goes.
// Dots in folder names are ignored. A leading dot or a trailing separator leaves an empty name.
TEST(FileNameWithoutExt, Table) {
    struct Case {
        const char* path;
        bool all;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\Dir\\Setup.exe", false, "Setup"},
        {"C:\\Dir\\App.Info.ini", false, "App.Info"},
        {"C:\\Dir\\App.Info.ini", true, "App"},
        {"C:\\Dir.d\\NoExt", false, "NoExt"},
        {"C:\\Dir.d\\NoExt", true, "NoExt"},
        {"update/app.tar.gz", true, "app"},
        {"http://host/path/file.INFO", false, "file"},
        {"C:name.txt", false, "name"},
        {"plain.txt", false, "plain"},
        {".original", false, ""},
        {"", true, ""},
        {"C:\\Dir\\", false, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FileNameWithoutExt(c.path, c.all), c.expected) << c.path << " " << c.all;
}

// The chunk is size / 10 with integer division, raised to at least 1024 and lowered to at most
// 1048576, but never larger than the size itself. For example, 5000 gives 500, raised to 1024;
// 1023 is capped at 1023; 10250 gives 1025; 10485770 gives 1048577, capped at 1048576; 0 stays 0.
TEST(WriteChunkSize, Table) {
    const int64_t cases[][2] = {
        {5000, 1024},       {2000000, 200000}, {20000000, 1048576}, {0, 0},       {1, 1},
        {1023, 1023},       {1024, 1024},      {10249, 1024},       {10250, 1025}, {10485760, 1048576},
        {10485770, 1048576}, {10485759, 1048575},
    };
    for (const auto& c : cases) EXPECT_EQ(WriteChunkSize(c[0]), c[1]) << c[0];
}

// Without force, the result is the drive plus the first folder, with '/' turned into '\' and
// letter case kept. With force it is the drive root with an upper-case letter, and a lone letter
// such as "d" becomes "D:\\". Share paths give "\\\\server\\share\\" either way. A forced path
// without a letter drive, a non-letter drive such as "1:" and a bare server all give empty.
TEST(DriveRootOf, Table) {
    struct Case {
        const char* path;
        bool force;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\Dir\\Sub\\File", false, "C:\\Dir"},
        {"C:\\Dir\\Sub\\File", true, "C:\\"},
        {"c:/dir/sub", false, "c:\\dir"},
        {"c:/dir/sub", true, "C:\\"},
        {"C:\\Dir", false, "C:\\Dir"},
        {"C:\\", false, "C:\\"},
        {"C:", false, "C:\\"},
        {"d", false, "D:\\"},
        {"", false, ""},
        {"", true, ""},
        // No drive letter: a forced root has nothing to name.
        {"nodrive\\x", false, "nodrive"},
        {"nodrive\\x", true, ""},
        {"ab", false, ""},
        {"1:\\x", true, ""},
        // Network shares: the share with its trailing backslash.
        {"\\\\server\\share\\dir\\file", false, "\\\\server\\share\\"},
        {"\\\\server\\share\\dir\\file", true, "\\\\server\\share\\"},
        {"//server/share", false, "\\\\server\\share\\"},
        {"\\\\server", false, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(DriveRootOf(c.path, c.force), c.expected) << c.path << " " << c.force;
}

// A drive with or without a separator, a lone separator, a share with or without a trailing
// separator, and a bare "\\\\server" all count as roots. Any path with a further folder, a
// relative name or an empty string does not.
TEST(IsDriveOrShareRoot, Table) {
    struct Case {
        const char* path;
        bool expected;
    };
    const Case cases[] = {
        {"C:", true},           {"C:\\", true},          {"c:/", true},           {"\\", true},
        {"/", true},            {"\\\\server\\share", true}, {"\\\\server\\share\\", true}, {"//server/share", true},
        {"\\\\server", true},  {"C:\\Temp", false},     {"C:\\Temp\\", false},    {"\\\\server\\share\\dir", false},
        {"Temp", false},        {"", false},             {"C:\\Temp\\SETUP_1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsDriveOrShareRoot(c.path), c.expected) << c.path;
}

// Splits at LF and drops one CR before each LF. allCrLf ends false if any LF lacks its CR or if
// the text does not end in LF. A final LF does not produce an empty extra line.
std::vector<std::string> Lines(const std::string& text, bool& allCrLf) {
    std::vector<std::string> lines;
    allCrLf = true;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            allCrLf = false;
            lines.push_back(text.substr(start));
            break;
        }
        // When end == start the line is empty and no CR can precede its LF. The short-circuit also
        // keeps text[end - 1] from being read at index -1 when end is 0.
        if (end == start || text[end - 1] != '\r') allCrLf = false;
        // One character is subtracted for the CR. The end > start guard keeps an empty line from
        // inspecting the previous line's LF.
        lines.push_back(text.substr(start, end - start - (end > start && text[end - 1] == '\r' ? 1 : 0)));
        start = end + 1;
    }
    return lines;
}

// The fourth argument adds the RD line and the fifth quotes the paths. The batch retries DEL up to
// 60 times, waiting about a second between tries by pinging the loopback twice. It then removes
// the folder and finally deletes its own file.
TEST(DeleteMySelfBatchText, QuotedWithFolderRemoval) {
    const std::string text = DeleteMySelfBatchText("C:\\Program Files\\App\\agent.exe", "C:\\Program Files\\App",
                                                    "C:\\Temp\\_DEL_ME_.BAT", true, true);
    bool crlf = false;
    const std::vector<std::string> lines = Lines(text, crlf);
    EXPECT_TRUE(crlf);
    const std::vector<std::string> expected = {
        "SET KX_DEL_TRY=0",
        ":START",
        "DEL \"C:\\Program Files\\App\\agent.exe\"",
        "SET /A KX_DEL_TRY+=1",
        "IF %KX_DEL_TRY% GEQ 60 GOTO KX_END",
        "IF exist \"C:\\Program Files\\App\\agent.exe\" ping -n 2 127.0.0.1 >NUL",
        "IF exist \"C:\\Program Files\\App\\agent.exe\" GOTO START",
        ":KX_END",
        "RD \"C:\\Program Files\\App\"",
        "DEL \"C:\\Temp\\_DEL_ME_.BAT\"",
    };
    EXPECT_EQ(lines, expected);
}

// With both flags false, paths that hold no blank or separator stay unquoted, and no RD line is
// written.
TEST(DeleteMySelfBatchText, ShortNamesWithoutQuotesAndWithoutFolderRemoval) {
    const std::string text = DeleteMySelfBatchText("C:\\PROGRA~1\\App\\agent.exe", "C:\\PROGRA~1\\App",
                                                    "C:\\Temp\\_DEL_ME_.BAT", false, false);
    bool crlf = false;
    const std::vector<std::string> lines = Lines(text, crlf);
    EXPECT_TRUE(crlf);
    const std::vector<std::string> expected = {
        "SET KX_DEL_TRY=0",
        ":START",
        "DEL C:\\PROGRA~1\\App\\agent.exe",
        "SET /A KX_DEL_TRY+=1",
        "IF %KX_DEL_TRY% GEQ 60 GOTO KX_END",
        "IF exist C:\\PROGRA~1\\App\\agent.exe ping -n 2 127.0.0.1 >NUL",
        "IF exist C:\\PROGRA~1\\App\\agent.exe GOTO START",
        ":KX_END",
        "DEL C:\\Temp\\_DEL_ME_.BAT",
    };
    EXPECT_EQ(lines, expected);
}

TEST(DeleteMySelfBatchText, UnsafePathsAreQuotedAndPercentStaysLiteral) {
    // A short form that still holds a blank or a command separator is quoted
    // anyway: unquoted it would name other files.
    const std::string text =
        DeleteMySelfBatchText("C:\\A&B\\x.exe", "C:\\A&B", "C:\\My Temp\\_DEL_ME_.BAT", true, false);
    EXPECT_NE(text.find("DEL \"C:\\A&B\\x.exe\"\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("RD \"C:\\A&B\"\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DEL \"C:\\My Temp\\_DEL_ME_.BAT\"\r\n"), std::string::npos) << text;
    // "%" would start a variable in a batch file; doubled it stays literal.
    const std::string percent =
        DeleteMySelfBatchText("C:\\100%\\x.exe", "C:\\100%", "C:\\T\\_DEL_ME_.BAT", true, true);
    EXPECT_NE(percent.find("DEL \"C:\\100%%\\x.exe\"\r\n"), std::string::npos) << percent;
    EXPECT_NE(percent.find("RD \"C:\\100%%\"\r\n"), std::string::npos) << percent;
}

TEST(CenteredStart, RoundsTowardZero) {
    // The start is origin + (extent - size) / 2 using integer division. For example, (1280 - 492)
    // / 2 = 394, and C++ truncation toward zero makes (100 - 201) / 2 equal -50.
    EXPECT_EQ(CenteredStart(0, 1280, 492), 394);
    EXPECT_EQ(CenteredStart(0, 1024, 110), 457);
    EXPECT_EQ(CenteredStart(30, 995, 110), 30 + 442);  // 885 / 2 = 442
    // Wider than the area: (-101) / 2 is -50 (toward zero), not -51.
    EXPECT_EQ(CenteredStart(0, 100, 201), -50);
    EXPECT_EQ(CenteredStart(10, 100, 201), -40);
}

}  // namespace
}  // namespace kx
