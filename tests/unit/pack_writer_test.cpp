// The package writer's pieces: token scrambling, package names, ini text,
// language block, entry headers and blocks, space table, DOS times, sizes and
// the stub check.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "package/entry.h"
#include "package/pack_writer.h"
#include "package/package_io.h"
#include "package/packx.h"
#include "util/ksub.h"

using namespace kx;

namespace {

// Unit tests for the package writer's building blocks, most checked by round trip through the
// reader side: scrambled tokens through DescrambleItem, header lists and language blocks through
// SUB lookups, and entry headers and blocks through ParseEntryContent and InflateEntry. The name,
// ini and byte-size parsers are checked for the text each refusal reports. SyntheticStub gives a
// small image with 'MZ' at offset 0, 'PE' at offset 256 and patterned bytes from 512 on, which the
// stub check accepts. The DOS time test sets TZ to UTC and restores it afterwards.
std::string SyntheticStub(size_t size = 1024) {
    std::string s(size, '\0');
    s[0] = 'M';
    s[1] = 'Z';
    s[256] = 'P';
    s[257] = 'E';
    for (size_t i = 512; i < size; ++i) s[i] = char(i * 7);
    return s;
}

}  // namespace

// --- tokens ----------------------------------------------------------------------

TEST(PackWriterToken, ScrambledTokensDescrambleToThemselves) {
    std::string binary;
    for (int i = 0; i < 256; ++i) binary += char(i);
    // The tokens cover the empty string, text with list delimiters and wildcards, every byte value
    // from 0 to 255 and a 600-byte run, each under extreme seeds and under the token's own
    // TextSeed.
    const std::vector<std::string> tokens = {"", "a", "secret token", "P@ss|w=rd*", binary, std::string(600, 'z')};
    for (const auto& token : tokens) {
        for (uint32_t seed : {0u, 1u, 77u, 0xFFFFFFFFu, TextSeed(token)}) {
            const std::string s = ScrambleItem(token, seed);
            EXPECT_EQ(DescrambleItem(s), token) << "seed " << seed << " token size " << token.size();
            // Only hexadecimal digits raised by 50: never a list delimiter or a blank.
            for (char c : s) {
                // Subtracting 50 maps each output byte back to a hex digit: 'b' (98) gives '0'
                // (48) and 's' (115) gives 'A' (65).
                const int v = uint8_t(c) - 50;
                EXPECT_TRUE((v >= '0' && v <= '9') || (v >= 'A' && v <= 'F')) << int(uint8_t(c));
            }
        }
    }
}

TEST(PackWriterToken, SameSeedSameTextOtherSeedOtherGarbage) {
    // Scrambling gives the same output for a fixed seed and text, while 20 seeds must give more
    // than 15 distinct outputs for the same three letters.
    EXPECT_EQ(ScrambleItem("abc", 5), ScrambleItem("abc", 5));
    std::set<std::string> texts;
    for (uint32_t seed = 0; seed < 20; ++seed) texts.insert(ScrambleItem("abc", seed));
    EXPECT_GT(texts.size(), 15u);
    EXPECT_EQ(TextSeed("abc"), TextSeed("abc"));
    EXPECT_NE(TextSeed("abc"), TextSeed("abd"));
}

TEST(PackWriterToken, DamagedScrambledTokenIsRejected) {
    std::string s = ScrambleItem("token", 9);
    // 'b' is '0' raised by 50 and 'c' is '1' raised by 50, so the swap keeps every byte in the
    // allowed alphabet but changes the digit at index 8.
    s[8] = char(s[8] == 'b' ? 'c' : 'b');  // another hex digit: the check value no longer matches
    // The descrambler falls back to a random number, never to the token.
    EXPECT_NE(DescrambleItem(s), "token");
}

TEST(PackWriterToken, HeaderListsCarryScrambledTokens) {
    AgentListItems a;
    a.updateBaseUrl = "http://updates.example/app";
    a.infoFileName = "MyApp.exe.info";
    a.agentExeName = "MyAgent.exe";
    a.packageToken = "PKG-1";
    a.runHidden = true;
    // The agent list has five items: update URL, info file name, agent exe name, the scrambled
    // package token, and the hidden flag written as "1" or "0".
    const std::string agent = BuildAgentList(a);
    EXPECT_EQ(SUB::Count(agent), 5);
    EXPECT_EQ(SUB::Item(agent, 0), "http://updates.example/app");
    EXPECT_EQ(SUB::Item(agent, 1), "MyApp.exe.info");
    EXPECT_EQ(SUB::Item(agent, 2), "MyAgent.exe");
    EXPECT_NE(SUB::Item(agent, 3), "PKG-1");
    EXPECT_EQ(DescrambleItem(SUB::Item(agent, 3)), "PKG-1");
    EXPECT_EQ(SUB::Item(agent, 4), "1");

    const std::string plain = BuildAgentList(AgentListItems());
    EXPECT_EQ(SUB::Count(plain), 5);
    EXPECT_EQ(SUB::Item(plain, 0), "http://");
    EXPECT_EQ(SUB::Item(plain, 1), ".info");
    EXPECT_EQ(SUB::Item(plain, 2), ".exe");
    EXPECT_EQ(SUB::Item(plain, 3), "");  // no token: never equal to another package's token
    EXPECT_EQ(SUB::Item(plain, 4), "0");

    DownloadListItems d;
    d.setupBaseUrl = "http://dl.example/a|b";  // holds the usual delimiter
    d.setupFileName = "Full.exe";
    d.alwaysDownload = true;
    d.setupToken = "SETUP-2";
    d.setupFileSize = 123456789;
    const std::string dl = BuildDownloadList(d);
    // The URL holds '|', so the list must not open with '|'; item 0 still reads back whole with
    // its '|' inside.
    EXPECT_NE(dl[0], '|');
    EXPECT_EQ(SUB::Count(dl), 5);
    EXPECT_EQ(SUB::Item(dl, 0), "http://dl.example/a|b");
    EXPECT_EQ(SUB::Item(dl, 1), "Full.exe");
    EXPECT_EQ(SUB::Item(dl, 2), "1");
    EXPECT_EQ(DescrambleItem(SUB::Item(dl, 3)), "SETUP-2");
    // The file size is written as decimal text.
    EXPECT_EQ(SUB::Item(dl, 4), "123456789");
}

// --- names ---------------------------------------------------------------------------

TEST(PackWriterNames, GoodNamesInPackageForm) {
    // Forward slashes become backslashes. Names that only begin like a device (CONSOLE, COM10),
    // blanks and parentheses, a leading dot and dots inside a part are all accepted unchanged.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Engine.exe", "Engine.exe"},
        {"data/sub/file.bin", "data\\sub\\file.bin"},
        {"data\\x.txt", "data\\x.txt"},
        {"CONSOLE.txt", "CONSOLE.txt"},
        {"COM10", "COM10"},
        {"my file (1).dat", "my file (1).dat"},
        {".hidden", ".hidden"},
        {"a..b", "a..b"},
    };
    for (const auto& c : cases) {
        std::string out, err;
        EXPECT_TRUE(NormalizePackageName(c.first, out, err)) << c.first << ": " << err;
        EXPECT_EQ(out, c.second);
    }
}

TEST(PackWriterNames, HostileNamesRefusedWithReason) {
    // Each refused name is paired with a piece of the reason text that must appear in err. A colon
    // after the first part counts as a bad character rather than a drive letter, and "aux .txt" is
    // still a device name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "empty"},
        {"..\\evil.exe", "\"..\""},
        {"a/../../evil.exe", "\"..\""},
        {"a\\.\\b", "\".\""},
        {"/etc/passwd", "absolute"},
        {"\\Windows\\x.dll", "absolute"},
        {"\\\\server\\share\\x", "absolute"},
        {"C:\\Windows\\x.dll", "drive letter"},
        {"c:evil", "drive letter"},
        {"sub\\D:x", "character"},
        {"CON", "device"},
        {"nul.txt", "device"},
        {"sub/Com1.log", "device"},
        {"LPT9", "device"},
        {"aux .txt", "device"},
        {"PRN", "device"},
        {"CONIN$", "device"},
        {"a|b", "character"},
        {"a*b", "character"},
        {"what?", "character"},
        {std::string("a\x01b"), "character"},
        {"a//b", "empty folder"},
        {"dir\\", "empty folder"},
        {"name.", "ends in a dot"},
        {"name ", "ends in a dot or blank"},
        {std::string(300, 'a'), "longer"},
    };
    for (const auto& c : cases) {
        std::string out, err;
        EXPECT_FALSE(NormalizePackageName(c.first, out, err)) << c.first;
        EXPECT_NE(err.find(c.second), std::string::npos) << c.first << " -> " << err;
        // A refusal also leaves out empty.
        EXPECT_TRUE(out.empty());
    }
}

// --- ini -------------------------------------------------------------------------------

TEST(PackWriterIni, SectionsKeysCommentsQuotesAndLineEnds) {
    // The text starts with a UTF-8 byte order mark, mixes \r\n and \n line ends, uses both ';' and
    // '#' comments, pads values and a section name with blanks, and puts a second '=' inside a
    // value.
    const std::string text =
        "\xEF\xBB\xBF; comment\r\n"
        "[English]\r\n"
        "s0 = My Setup \r\n"
        "# another comment\n"
        "s4=\"  padded  \"\n"
        "empty=\n"
        "\n"
        "[ Turkish ]\n"
        "s1=Dosyalar = cikariliyor\n";
    std::vector<IniSection> s;
    std::string err;
    ASSERT_TRUE(ParseIni(text, s, err)) << err;
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].name, "English");
    EXPECT_EQ(s[0].line, 2);
    ASSERT_EQ(s[0].keys.size(), 3u);
    // Unquoted values are trimmed, quoted values keep their inner blanks, and a value may be
    // empty.
    EXPECT_EQ(s[0].keys[0], std::make_pair(std::string("s0"), std::string("My Setup")));
    EXPECT_EQ(s[0].keys[1].second, "  padded  ");
    EXPECT_EQ(s[0].keys[2].second, "");
    EXPECT_EQ(s[1].name, "Turkish");
    // Only the first '=' splits the key from the value.
    EXPECT_EQ(s[1].keys[0].second, "Dosyalar = cikariliyor");
}

TEST(PackWriterIni, ErrorsNameTheLine) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"key=value\n", "line 1: key outside"},
        {"[A]\nno equals sign\n", "line 2: expected key=value"},
        {"[A]\n[B\n", "line 2: malformed"},
        {"[A]\n=value\n", "line 2: empty key"},
        {"[]\n", "line 1"},
    };
    for (const auto& c : cases) {
        std::vector<IniSection> s;
        std::string err;
        EXPECT_FALSE(ParseIni(c.first, s, err)) << c.first;
        EXPECT_NE(err.find(c.second), std::string::npos) << err;
    }
}

// --- language block ------------------------------------------------------------------------

TEST(PackWriterLang, BlockLayoutWithTwoLanguages) {
    std::vector<IniSection> ini;
    std::string err;
    ASSERT_TRUE(ParseIni("[English]\ns0=Setup\ns1=Extracting...\n[Turkish]\ns0=Kurulum\nCharset=162\n", ini, err));
    std::vector<LangSection> langs;
    ASSERT_TRUE(LangSectionsFromIni(ini, langs, err)) << err;
    std::string block;
    ASSERT_TRUE(BuildLangBlock(langs, block, err)) << err;
    // The block is a \2-delimited list of sections. Each section is a \1-delimited list whose
    // first item is the language name and whose other items are the key=value pairs in ini order.
    EXPECT_EQ(block, std::string("\2\1English\1s0=Setup\1s1=Extracting...\1\2\1Turkish\1s0=Kurulum\1Charset=162\1\2"));
    ASSERT_EQ(SUB::Count(block), 2);
    const std::string tr = SUB::Item(block, 1);
    EXPECT_EQ(SUB::Item(tr, 0), "Turkish");
    // SUB::Value finds a key's value inside a section list.
    EXPECT_EQ(SUB::Value(tr, "Charset"), "162");
    // "s1" never matches the item of "s10".
    EXPECT_EQ(SUB::Value(SUB::Item(block, 0), "s1"), "Extracting...");
}

TEST(PackWriterLang, DefaultBlockHasTitleAndFontKeys) {
    std::string block, err;
    // DefaultLangSections builds one English section whose s0 is the given title; s1, FontName,
    // FontSize and Charset carry the fixed defaults checked below.
    ASSERT_TRUE(BuildLangBlock(DefaultLangSections("Acme Setup"), block, err));
    ASSERT_EQ(SUB::Count(block), 1);
    const std::string en = SUB::Item(block, 0);
    EXPECT_EQ(SUB::Item(en, 0), "English");
    EXPECT_EQ(SUB::Value(en, "s0"), "Acme Setup");
    EXPECT_EQ(SUB::Value(en, "s1"), "Extracting Files...");
    EXPECT_EQ(SUB::Value(en, "FontName"), "Tahoma");
    EXPECT_EQ(SUB::Value(en, "FontSize"), "8");
    EXPECT_EQ(SUB::Value(en, "Charset"), "0");

    std::vector<LangSection> two = DefaultLangSections("x");
    two.push_back({"German", {{"s1", "Entpacken"}}});
    // SetLangKey matches the key regardless of case and sets it in every section, which adds s0 to
    // the German section that had none.
    SetLangKey(two, "S0", "New Title");
    ASSERT_TRUE(BuildLangBlock(two, block, err));
    EXPECT_EQ(SUB::Value(SUB::Item(block, 0), "s0"), "New Title");
    EXPECT_EQ(SUB::Value(SUB::Item(block, 1), "s0"), "New Title");
}

TEST(PackWriterLang, BadSectionsRefused) {
    std::string block, err;
    // An empty section list is refused, as are values holding \1 or \2, a name holding \2 (any of
    // these would split the block) and a blank name.
    EXPECT_FALSE(BuildLangBlock({}, block, err));
    EXPECT_FALSE(BuildLangBlock({{"English", {{"s0", std::string("a\1b")}}}}, block, err));
    EXPECT_NE(err.find("control"), std::string::npos) << err;
    EXPECT_FALSE(BuildLangBlock({{"English", {{"s0", std::string("a\2b")}}}}, block, err));
    EXPECT_FALSE(BuildLangBlock({{"Eng\2lish", {}}}, block, err));
    EXPECT_FALSE(BuildLangBlock({{"  ", {}}}, block, err));

    std::vector<IniSection> ini;
    std::vector<LangSection> langs;
    // Section names are compared regardless of case, so English and english count as one language,
    // and the error says it came twice.
    ASSERT_TRUE(ParseIni("[English]\ns0=a\n[english]\ns0=b\n", ini, err));
    EXPECT_FALSE(LangSectionsFromIni(ini, langs, err));
    EXPECT_NE(err.find("twice"), std::string::npos);
    // Keys that differ only in case within one section are refused too, as is an ini with no
    // sections.
    ASSERT_TRUE(ParseIni("[English]\ns0=a\nS0=b\n", ini, err));
    EXPECT_FALSE(LangSectionsFromIni(ini, langs, err));
    EXPECT_FALSE(LangSectionsFromIni({}, langs, err));
}

// --- entries -----------------------------------------------------------------------------------

TEST(PackWriterEntry, HeadersReadBackAsTheStubReadsThem) {
    // Each case gives the line passed to BuildEntryHeader and what the reader side must recover
    // from it.
    struct Case {
        std::string line;
        uint32_t time;
        std::string name;
        bool isMain;
        std::string mainLine;
    };
    // The main mark is the '*' right after the name. Everything after it, including a quoted '|',
    // stays in the main line.
    const std::vector<Case> cases = {
        {"Engine.exe*", 0x5A21634Bu, "Engine.exe", true, "Engine.exe*"},
        {"Engine.exe*/S /LOG=\"a|b\"", 1, "Engine.exe", true, "Engine.exe*/S /LOG=\"a|b\""},
        {"sub\\data.bin", 0x21000u, "sub\\data.bin", false, ""},
    };
    for (const auto& c : cases) {
        std::string header, err;
        ASSERT_TRUE(BuildEntryHeader(c.line, c.time, header, err)) << err;
        EXPECT_NE(header[0], '*');
        // A header is followed by one 0 byte and then the file data, the layout that
        // ParseEntryContent splits.
        const std::string content = header + std::string(1, '\0') + "DATA";
        EntryHeader h;
        size_t off = 0;
        ASSERT_TRUE(ParseEntryContent(content, h, off));
        EXPECT_EQ(h.name, c.name);
        EXPECT_EQ(h.dosTime, c.time);
        EXPECT_EQ(h.isMain, c.isMain);
        EXPECT_EQ(h.mainLine, c.mainLine);
        EXPECT_EQ(content.substr(off), "DATA");
    }
    std::string header, err;
    // An empty line is refused, and so is a line with an embedded 0 byte, since that byte ends the
    // header.
    EXPECT_FALSE(BuildEntryHeader("", 0, header, err));
    EXPECT_FALSE(BuildEntryHeader(std::string("a\0b", 3), 0, header, err));
}

TEST(PackWriterEntry, CompressedWhenItPaysStoredOtherwise) {
    std::string header, err;
    ASSERT_TRUE(BuildEntryHeader("file.txt", 77, header, err));
    const std::string text(50000, 'x');
    std::string random;
    uint32_t r = 12345;
    // 50000 equal bytes deflate well; 5000 bytes taken from the top byte of a linear congruential
    // generator do not.
    for (int i = 0; i < 5000; ++i) random += char((r = r * 1103515245u + 12345u) >> 24);

    struct Case {
        const std::string* data;
        bool store;
        bool expectCompressed;
    };
    const std::string empty;
    // The cases are text that gets deflated, text forced to be stored, random data stored because
    // deflate does not shrink it, and empty data stored.
    const std::vector<Case> cases = {{&text, false, true}, {&text, true, false}, {&random, false, false},
                                     {&empty, false, false}};
    for (const auto& c : cases) {
        const std::string block = PackEntryBlock(header, c.data->data(), c.data->size(), c.store, 9);
        // The block opens with a 4-byte little-endian length read as signed. A positive value
        // means zlib content follows, a negative value means stored content, and its magnitude is
        // the byte count after the length.
        const int32_t len = int32_t(LoadLE32(block.data()));
        ASSERT_EQ(size_t(std::abs(int64_t(len))) + 4, block.size());
        EXPECT_EQ(len > 0, c.expectCompressed);
        std::string content = block.substr(4);
        if (len > 0) {
            std::string out;
            // Inflation is capped at 16 MiB (1u << 24).
            ASSERT_TRUE(InflateEntry(content.data(), content.size(), 1u << 24, out, err)) << err;
            content = out;
        }
        // Compressed or stored, the content is the header, one 0 byte, then the data.
        EXPECT_EQ(content, header + std::string(1, '\0') + *c.data);
    }
}

// --- space table, times, sizes, stub ---------------------------------------------------------------

TEST(PackWriterTrailer, SpaceTableRoundsToEachClusterSize) {
    SpaceTally t;
    for (uint64_t s : {0ull, 1ull, 512ull, 513ull, 70000ull}) t.Add(s);
    uint32_t space[9];
    t.Fill(space);
    // Column 0 sums the raw sizes. Columns 1, 4 and 8 round each size up to 512, 4096 and 65536
    // bytes; for example, 70000 in 4096-byte clusters is 18 * 4096 = 73728. A zero-size file adds
    // nothing to any column.
    EXPECT_EQ(space[0], 0u + 1 + 512 + 513 + 70000);
    EXPECT_EQ(space[1], 0u + 512 + 512 + 1024 + 70144);  // 512-byte clusters
    EXPECT_EQ(space[4], 0u + 4096 + 4096 + 4096 + 73728);
    EXPECT_EQ(space[8], 0u + 65536 * 3 + 131072);
    SpaceTally big;
    // 5 GiB cannot be held in a 32-bit sum.
    big.Add(5ull << 30);
    big.Fill(space);
    EXPECT_EQ(space[0], 0xFFFFFFFFu);  // saturates rather than wrapping to a small number
}

TEST(PackWriterTrailer, DosTimesInLocalTimeClampedToTheDosRange) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    // The DOS fields come from local time, so TZ is set to UTC to fix the result; the old value,
    // or its absence, is restored at the end.
    setenv("TZ", "UTC", 1);
    tzset();
    // 2020-02-29 13:45:31 UTC: seconds are kept in units of two.
    const uint32_t date = (40u << 9) | (2u << 5) | 29u, time = (13u << 11) | (45u << 5) | 15u;
    EXPECT_EQ(DosTimeOfUnixTime(1582983931), (date << 16) | time);
    EXPECT_EQ(DosTimeOfUnixTime(0), 0x00210000u);  // 1970: 1 January 1980
    // Past the DOS range the value clamps to year field 127 (2107), 31 December, 23:59, with 29
    // two-second units, which is 58 seconds.
    EXPECT_EQ(DosTimeOfUnixTime(int64_t(4500000000LL)),  // 2112: the last time of 2107
              (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u);
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(PackWriterTrailer, ByteSizes) {
    // The k, M and G suffixes, with an optional B or iB, multiply by powers of 1024 (1400k is 1400
    // * 1024); blanks around the text are allowed.
    const std::vector<std::pair<std::string, uint64_t>> good = {
        {"0", 0}, {"4096", 4096}, {"8M", 8ull << 20}, {"1400k", 1400ull << 10}, {"2G", 2ull << 30},
        {"64KiB", 64ull << 10}, {"3MB", 3ull << 20}, {" 12 ", 12}};
    for (const auto& c : good) {
        uint64_t v = 1;
        EXPECT_TRUE(ParseByteSize(c.first, v)) << c.first;
        EXPECT_EQ(v, c.second) << c.first;
    }
    // Refused inputs: empty text, a suffix without a number, a sign, a fraction, an unknown
    // suffix, hex notation and a 16-digit number.
    for (const char* bad : {"", "K", "-1", "1.5M", "12X", "0x10", "9999999999999999"}) {
        uint64_t v = 0;
        EXPECT_FALSE(ParseByteSize(bad, v)) << bad;
    }
}

TEST(PackWriterStub, OnlyBareStubImagesAccepted) {
    std::string err;
    // SyntheticStub passes. Replacing its 'PE' or its 'MZ' makes it fail, and the PE refusal names
    // PE; a two-byte image and a shell script fail too.
    EXPECT_TRUE(CheckStubImage(SyntheticStub(), err)) << err;
    std::string noPe = SyntheticStub();
    noPe[256] = 'X';
    EXPECT_FALSE(CheckStubImage(noPe, err));
    EXPECT_NE(err.find("PE"), std::string::npos);
    std::string noMz = SyntheticStub();
    noMz[0] = 'Z';
    EXPECT_FALSE(CheckStubImage(noMz, err));
    EXPECT_FALSE(CheckStubImage("MZ", err));
    EXPECT_FALSE(CheckStubImage("#!/bin/sh\necho hi\n", err));

    // A stub that already carries a package is a built setup, not a stub.
    std::string built = SyntheticStub();
    PackageTrailer t;
    t.magic = kPackageMagic;
    t.size = kTrailerSize;
    t.blockCount = 2;
    // The trailer starts at the stub's old end and counts the two header blocks appended after it.
    t.start = uint32_t(built.size());
    built += HeaderBlock("x") + HeaderBlock("|a|") + t.Serialize();
    // The appended trailer is found, and the refusal says a package is already there.
    EXPECT_FALSE(CheckStubImage(built, err));
    EXPECT_NE(err.find("already"), std::string::npos);
}
