// Text, number, date and version helpers.
#include <gtest/gtest.h>

#include <cmath>

#include "util/utils.h"

using namespace kx;

TEST(UtilBasics, TrimCaseAndIntegers) {
    // Trim removes tabs, carriage returns and line feeds as well as blanks.
    EXPECT_EQ(Trim(" \t a b \r\n"), "a b");
    EXPECT_EQ(TrimLeft("  a "), "a ");
    EXPECT_EQ(TrimRight("  a "), "  a");
    EXPECT_EQ(UpperCase("aBc\xE4"), "ABC\xE4");  // ASCII only
    EXPECT_EQ(LowerCase("AbC"), "abc");
    EXPECT_TRUE(SameText("Setup.EXE", "setup.exe"));
    EXPECT_FALSE(SameText("Setup.exe", "Setup.ex"));
    EXPECT_EQ(IntToStr(-42), "-42");

    // Blanks around the number and one leading sign are accepted, and both ends of the int64 range
    // parse. Hex, inner blanks, a doubled sign and any overflow fail.
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    } cases[] = {
        {"12", true, 12},     {" -7 ", true, -7},   {"+5", true, 5},   {"", false, 0},
        {"1x", false, 0},     {"x1", false, 0},     {"+-5", false, 0}, {"--5", false, 0},
        {"0x10", false, 0},   {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN}, {"9223372036854775808", false, 0}, {"1 2", false, 0},
    };
    for (const auto& c : cases) {
        // The value is compared only when parsing succeeds, so what a failed parse leaves in v is
        // not checked.
        int64_t v = 999;
        EXPECT_EQ(TryStrToInt64(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
        // StrToInt64Def gives its default in exactly the cases where TryStrToInt64 fails.
        EXPECT_EQ(StrToInt64Def(c.text, 999), c.ok ? c.value : 999) << c.text;
    }
}

// Every non-overlapping occurrence is replaced, scanning left to right from just after each match.
// So "aaa" with "aa" becomes "b" followed by the leftover "a". An empty search text changes
// nothing.
TEST(UtilReplaceText, Table) {
    struct Case {
        const char* text;
        const char* oldPart;
        const char* newPart;
        bool ignoreCase, trim;
        const char* want;
    } cases[] = {
        {"PROG_NAME is PROG_NAME", "PROG_NAME", "Foo", false, false, "Foo is Foo"},
        {"prog_name", "PROG_NAME", "Foo", false, false, "prog_name"},  // case-sensitive
        {"a<InstallDir>b<installdir>", "<INSTALLDIR>", "C:\\x", true, false, "aC:\\xbC:\\x"},
        {"aa", "a", "aa", false, false, "aaaa"},  // inserted text is not searched again
        {"<X>", "<X>", "<X><X>", true, false, "<X><X>"},
        {" abc ", "b", "", false, true, "ac"},
        {"abc", "", "z", false, false, "abc"},
        {"aaa", "aa", "b", false, false, "ba"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceText(c.text, c.oldPart, c.newPart, c.ignoreCase, c.trim), c.want) << c.text;
    EXPECT_EQ(ReplaceChar("a/b/c", '/', '\\'), "a\\b\\c");
    EXPECT_EQ(ReplaceChar("abc", 'b', 'b'), "abc");
}

TEST(UtilTextBeforeAfter, Table) {
    // Both split at the first separator. A missing separator gives the default, and the fourth
    // argument trims the returned part.
    EXPECT_EQ(TextBefore("key=value=x", "="), "key");
    EXPECT_EQ(TextAfter("key=value=x", "="), "value=x");
    EXPECT_EQ(TextBefore("novalue", "=", "def"), "def");
    EXPECT_EQ(TextAfter("novalue", "=", "def"), "def");
    EXPECT_EQ(TextBefore(" k = v ", "=", "", true), "k");
    EXPECT_EQ(TextAfter(" k = v ", "=", "", true), "v");
    EXPECT_EQ(TextAfter("a::b", "::"), "b");
}

TEST(UtilPositions, Table) {
    // Positions are 1-based and 0 means not found. The sought text comes first, then the text
    // searched.
    EXPECT_EQ(PosNoCase("EXE", "setup.exe"), 7);
    EXPECT_EQ(PosNoCase("x", "abc"), 0);
    EXPECT_EQ(PosNoCase("", "abc"), 0);
    // A start of 0 behaves like 1. A start equal to the length still checks the last character,
    // and a start past the end gives 0. The last argument makes the match ignore case.
    EXPECT_EQ(PosFrom("a", "abca", 1, false), 1);
    EXPECT_EQ(PosFrom("a", "abca", 0, false), 1);
    EXPECT_EQ(PosFrom("a", "abca", 2, false), 4);
    EXPECT_EQ(PosFrom("A", "abca", 2, false), 0);
    EXPECT_EQ(PosFrom("A", "abca", 2, true), 4);
    EXPECT_EQ(PosFrom("a", "abca", 4, false), 4);
    EXPECT_EQ(PosFrom("a", "abca", 5, false), 0);  // text shorter than start
    // In "C:\a\b" the backslashes sit at 3 and 5, so the last one is at 5.
    EXPECT_EQ(LastPos("\\", "C:\\a\\b"), 5);
    EXPECT_EQ(LastPos("z", "abc"), 0);
    // SameTextTrim ignores blanks only at the ends, so "a b" and "ab" differ. StartsWith and
    // EndsWith take the part first, are case-sensitive unless the third argument is true, and fail
    // when the part is longer than the text.
    EXPECT_TRUE(SameTextTrim(" Abc ", "aBC"));
    EXPECT_FALSE(SameTextTrim("a b", "ab"));
    EXPECT_TRUE(StartsWith("X_", "X_agent.exe"));
    EXPECT_FALSE(StartsWith("x_", "X_agent.exe"));
    EXPECT_TRUE(StartsWith("x_", "X_agent.exe", true));
    EXPECT_FALSE(StartsWith("X_agent.exe!", "X_agent.exe"));
    EXPECT_TRUE(EndsWith(".EXE", "a.exe", true));
    EXPECT_FALSE(EndsWith(".EXE", "a.exe"));
    EXPECT_FALSE(EndsWith("long.exe", ".exe"));
}

// A negative width pads to its size and, if the text is longer, cuts it to one less and adds ".".
// With -2 the text stays whole.
TEST(UtilPadding, Table) {
    struct Case {
        const char* text;
        int width;
        char fill;
        const char* want;
    } cases[] = {
        {"123", 5, ' ', "  123"},
        {"123", 3, ' ', "123"},
        {"12345", 3, ' ', "12345"},   // a positive width never cuts
        {"123456", -5, ' ', "1234."},  // cut to 4 characters and "."
        {"12", -5, '*', "***12"},
        {"123456", -2, ' ', "123456"},
        {"", 2, '0', "00"},
    };
    for (const auto& c : cases) EXPECT_EQ(PadLeft(c.text, c.width, c.fill), c.want) << c.text << " " << c.width;
    EXPECT_EQ(ZeroPad(7, 2), "07");
    EXPECT_EQ(ZeroPad(123, 2), "123");
    EXPECT_EQ(ZeroPad(0, 3), "000");
    // The minus sign counts toward the width, so -7 at width 3 is "-07".
    EXPECT_EQ(ZeroPad(-7, 3), "-07");
}

TEST(UtilStripQuote, Table) {
    // Without the flag, the character is stripped only when it sits at both ends, and then the
    // whole run goes from each end. "\"\"a\"" loses both leading quotes. With the flag, one end is
    // enough.
    EXPECT_EQ(StripChar("\"", '"', false), "");
    EXPECT_EQ(StripChar("\"\"a\"", '"', false), "a");
    EXPECT_EQ(StripChar("\"a", '"', false), "\"a");  // only one end: kept
    EXPECT_EQ(StripChar("\"a", '"', true), "a");
    EXPECT_EQ(StripChar("", '"', true), "");
    EXPECT_EQ(Unquote("  \"C:\\Program Files\\a.exe\"  "), "C:\\Program Files\\a.exe");
    EXPECT_EQ(Unquote("C:\\a.exe"), "C:\\a.exe");
    // Quote trims and drops existing quotes before adding its own, so the text is never
    // double-quoted.
    EXPECT_EQ(Quote(" \"a b\" "), "\"a b\"");
    EXPECT_EQ(Quote("a b"), "\"a b\"");
    EXPECT_EQ(KeepChars("v1,2.3-beta", "0123456789.,"), "1,2.3");
    // The third argument names characters removed even though the keep set allows them.
    EXPECT_EQ(KeepChars("v1,2.3", "0123456789.,", ","), "12.3");
    EXPECT_EQ(ReverseText("abc"), "cba");
    EXPECT_EQ(BoolText(true), "TRUE");
    EXPECT_EQ(BoolText(false), "FALSE");
    EXPECT_EQ(BoolDigit(true), '1');
    EXPECT_EQ(BoolDigit(false), '0');
}

// A lone comma acts as the decimal point. Alongside a dot, commas are digit grouping, but several
// commas without a dot are rejected. Exponents parse, while inf, nan and hex give the default.
TEST(UtilParseReal, Table) {
    struct Case {
        const char* text;
        double want;
    } cases[] = {
        {"1.5", 1.5},      {"1,5", 1.5},           {"1,234.5", 1234.5}, {"1,234,567.25", 1234567.25},
        {" -2.25 ", -2.25}, {"3", 3},              {"1e3", 1000},       {"abc", -99},
        {"", -99},         {".", -99},             {"1.2.3", -99},      {"1,2,3", -99},
        {"inf", -99},      {"nan", -99},           {"0x10", -99},       {".5", 0.5},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(ParseReal(c.text, -99), c.want) << c.text;
}

// Trimming drops trailing zeros and a bare dot. It also drops a lone leading zero, giving ".5",
// yet "-0.5" keeps it and zero stays "0".
TEST(UtilRealText, Table) {
    struct Case {
        double value;
        int decimals;
        bool trim;
        const char* want;
    } cases[] = {
        {0.5, 2, false, "0.50"}, {0.5, 2, true, ".5"},   {100, 2, true, "100"},  {100, 2, false, "100.00"},
        {0, 2, true, "0"},       {1.26, 1, false, "1.3"}, {12.4, 0, true, "12"}, {10.10, 2, true, "10.1"},
        {-0.5, 2, true, "-0.5"}, {1234567.891, 2, false, "1234567.89"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RealText(c.value, c.decimals, c.trim), c.want) << c.value << " " << c.decimals;
}

// The value is divided by the unit and grouped with commas in the integer part. With no decimals
// the quotient rounds up, so 1025/1024 ≈ 1.001 gives "2".
TEST(UtilSizeText, Table) {
    struct Case {
        double value, unit;
        int decimals;
        bool grouping;
        const char* want;
    } cases[] = {
        {1536, 1024, 1, true, "1.5"},
        {1025, 1024, 0, false, "2"},  // whole numbers round up
        {2048, 1024, 0, false, "2"},
        {0, 1024, 1, true, "0.0"},
        {1234567.8, 1, 1, true, "1,234,567.8"},
        {999, 1, 1, true, "999.0"},
        {1234567.8, 1, 1, false, "1234567.8"},
        {123456789, 1, 0, true, "123,456,789"},
        {1000, 1, 0, true, "1,000"},
        {5 * 1048576.0, 1048576, 1, true, "5.0"},
        {10, 0, 1, false, "10.0"},  // no unit: the value itself
    };
    for (const auto& c : cases)
        EXPECT_EQ(SizeText(c.value, c.unit, c.decimals, c.grouping), c.want) << c.value << "/" << c.unit;
}

// An optional "0x" in any case and surrounding blanks are accepted. Empty text, a sign, a bad
// digit or a value past INT64_MAX all give -1.
TEST(UtilHexToInt, Table) {
    struct Case {
        const char* text;
        int64_t want;
    } cases[] = {
        {"0x1F", 31}, {"1G", -1},  {"1f", 31},   {" 0XfF ", 255}, {"00", 0},   {"", -1},
        {"0x", -1},   {"-1", -1},  {"7FFFFFFFFFFFFFFF", INT64_MAX}, {"10000000000000000", -1},
        {"4A3B2C1D", 0x4A3B2C1D},
    };
    for (const auto& c : cases) EXPECT_EQ(HexToInt(c.text), c.want) << c.text;
}

// Both bounds are inclusive. With four equally likely values, missing 3 or 6 in 400 draws has odds
// near (3/4)^400.
TEST(UtilRandomRange, StaysInRangeAndVaries) {
    bool seenLow = false, seenHigh = false;
    for (int i = 0; i < 400; ++i) {
        int v = RandomRange(3, 6);
        ASSERT_GE(v, 3);
        ASSERT_LE(v, 6);
        seenLow |= v == 3;
        seenHigh |= v == 6;
    }
    EXPECT_TRUE(seenLow);
    EXPECT_TRUE(seenHigh);
    EXPECT_EQ(RandomRange(5, 5), 5);
    // Reversed bounds are taken as the range between them.
    int v = RandomRange(10, 1);  // reversed bounds
    EXPECT_GE(v, 1);
    EXPECT_LE(v, 10);
}

TEST(UtilDates, EncodeDecodeRoundTrip) {
    // Values count days from 30 Dec 1899, with the time of day as a fraction. So 1 Jan 1900 at
    // noon is 2 days plus 0.5.
    EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 30, 0, 0, 0), 0.0);
    EXPECT_DOUBLE_EQ(EncodeDateTime(1900, 1, 1, 12, 0, 0), 2.5);
    EXPECT_DOUBLE_EQ(EncodeDateTime(2000, 1, 1, 0, 0, 0), 36526.0);
    struct Case {
        int y, m, d, h, n, s;
    } cases[] = {{2026, 12, 6, 23, 59, 59}, {2024, 2, 29, 0, 0, 1}, {1980, 1, 1, 0, 0, 0},
                 {2107, 12, 31, 13, 14, 15}, {1899, 12, 29, 6, 0, 0}};
    for (const auto& c : cases) {
        int y, m, d, h, n, s;
        DecodeDateTime(EncodeDateTime(c.y, c.m, c.d, c.h, c.n, c.s), y, m, d, h, n, s);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(m, c.m);
        EXPECT_EQ(d, c.d);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(n, c.n);
        EXPECT_EQ(s, c.s);
    }
}

TEST(UtilDates, Stamps) {
    const double dt = EncodeDateTime(2026, 12, 6, 7, 8, 9);
    EXPECT_EQ(DateStamp(dt), "06-DEC-2026");
    EXPECT_EQ(DateStamp(EncodeDateTime(2027, 1, 15, 0, 0, 0)), "15-JAN-2027");
    // The second and third arguments are the date and time separators. Years are written with two
    // digits and months in English capitals.
    EXPECT_EQ(LogStamp(dt), "06/12/26 07:08:09");
    EXPECT_EQ(LogStamp(dt, '.', '-'), "06.12.26 07-08-09");
    EXPECT_EQ(LogStamp(EncodeDateTime(2005, 3, 4, 23, 0, 0)), "04/03/05 23:00:00");
    EXPECT_EQ(DateTimeStamp(" ", dt), "06-DEC-2026 07:08:09");
    EXPECT_EQ(DateTimeStamp("_", dt), "06-DEC-2026_07:08:09");
}

// -1 stands for the current time. The stamp may match either reading, in case the day changes
// between them.
TEST(UtilDates, NowIsUsedForMinusOne) {
    const double before = NowDateTime();
    const std::string stamp = DateStamp(-1);
    const double after = NowDateTime();
    EXPECT_GT(before, EncodeDateTime(2020, 1, 1, 0, 0, 0));
    EXPECT_TRUE(stamp == DateStamp(before) || stamp == DateStamp(after)) << stamp;
    // "dd/mm/yy hh:nn:ss" is 8 + 1 + 8 = 17 characters.
    EXPECT_EQ(LogStamp(-1).size(), 17u);
    EXPECT_LE(after - before, 1.0 / 86400);
}

TEST(UtilDos, PackedForm) {
    // 6 Dec 2026 07:08:10: date (46<<9)|(12<<5)|6, time (7<<11)|(8<<5)|5.
    const uint32_t want = ((46u << 9 | 12u << 5 | 6u) << 16) | (7u << 11 | 8u << 5 | 5u);
    EXPECT_EQ(DateTimeToDos(EncodeDateTime(2026, 12, 6, 7, 8, 10)), want);
    EXPECT_EQ(DateTimeToDos(EncodeDateTime(2026, 12, 6, 7, 8, 11)), want);  // two-second steps
    EXPECT_DOUBLE_EQ(DosToDateTime(want), EncodeDateTime(2026, 12, 6, 7, 8, 10));
    EXPECT_EQ(DateTimeToDos(EncodeDateTime(1980, 1, 1, 0, 0, 0)), 0x00210000u);
    // Year 127, month 12 and day 31 give 0xFF9F; 23:59:58 packs hour 23, minute 59 and 29
    // half-seconds into 0xBF7D.
    EXPECT_EQ(DateTimeToDos(EncodeDateTime(2107, 12, 31, 23, 59, 58)), 0xFF9FBF7Du);
    // Out of the packed range: 0, the "no date" value.
    EXPECT_EQ(DateTimeToDos(EncodeDateTime(1979, 12, 31, 0, 0, 0)), 0u);
    EXPECT_EQ(DateTimeToDos(EncodeDateTime(2108, 1, 1, 0, 0, 0)), 0u);
    // Invalid packed fields give 0.
    EXPECT_EQ(DosToDateTime(0), 0.0);
    EXPECT_EQ(DosToDateTime(((0u << 9 | 13u << 5 | 1u) << 16)), 0.0);  // month 13
    EXPECT_EQ(DosToDateTime(((44u << 9 | 2u << 5 | 30u) << 16)), 0.0);  // 30 Feb 2024
    EXPECT_EQ(DosToDateTime(((44u << 9 | 2u << 5 | 29u) << 16) | (24u << 11)), 0.0);  // hour 24
    EXPECT_NE(DosToDateTime(((44u << 9 | 2u << 5 | 29u) << 16)), 0.0);  // 29 Feb 2024 exists
}

// Parts split on "." or ",", non-digits are dropped, and each number is zero-padded to the width
// without ever being cut. Missing or empty parts become 0 and extra parts are dropped.
TEST(UtilFormatVersion, Table) {
    struct Case {
        const char* text;
        int width, parts;
        const char* want;
    } cases[] = {
        {"1.0.0.1", 2, 3, "01.00.00"},
        {"1.0.0.1", 1, 4, "1.0.0.1"},
        {"1,2", 1, 4, "1.2.0.0"},
        {"v 3.10 beta", 3, 2, "003.010"},
        {"", 1, 2, "0.0"},
        {"12.345.6.7", 2, 4, "12.345.06.07"},
        {"007.1", 1, 2, "7.1"},
        {"1..3", 1, 3, "1.0.3"},
        {"5.6", 1, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatVersion(c.text, c.width, c.parts), c.want) << c.text << " " << c.width << " " << c.parts;
}
