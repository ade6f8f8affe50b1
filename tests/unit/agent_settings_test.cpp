// The agent's settings as values: integer and boolean texts, the names of
// the two settings files, the shadow-key time text, the transient settings
// and their list, the default message texts.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "agent/settings_core.h"

namespace kx {
namespace {

// The extremes are used both as parsed texts and as defaults, to check the edges of the 64-bit
// range.
constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();

// SettingInt accepts an optional sign followed by decimal digits, with blanks or tabs around them,
// and leading zeros are allowed. Hex, exponents, decimals, doubled or lone signs, inner blanks and
// values outside the signed 64-bit range all return the default unchanged.
TEST(AgentSettingsValues, IntegerTexts) {
    const int64_t def = 77;
    const struct {
        const char* text;
        int64_t expected;
    } cases[] = {
        {"0", 0},
        {"123", 123},
        {"-1", -1},
        {"+5", 5},
        {"01", 1},
        {" 1", 1},  // the file's reader drops blanks around values; so does the parser
        {"1 ", 1},
        {"\t-42\t", -42},
        {"9223372036854775807", kMax64},
        {"-9223372036854775808", kMin64},
        {"3974000000", 3974000000LL},
        {"", def},
        {" ", def},
        {"abc", def},
        {"12x", def},
        {"1 2", def},
        {"0x10", def},
        {"$10", def},
        {"1e3", def},
        {"1.0", def},
        {"-", def},
        {"+", def},
        {"+-1", def},
        {"--1", def},
        {"9223372036854775808", def},
        {"-9223372036854775809", def},
        {"99999999999999999999999999", def},
    };
    // The quotes in the failure message make blank-only texts visible.
    for (const auto& c : cases) EXPECT_EQ(SettingInt(c.text, def), c.expected) << '"' << c.text << '"';
    // The default itself may be any 64-bit value.
    EXPECT_EQ(SettingInt("abc", kMin64), kMin64);
    EXPECT_EQ(SettingInt("", kMax64), kMax64);
}

// SettingLow32 keeps the low 32 bits as a signed value. 2147483648 (0x80000000) becomes INT32_MIN,
// and 4294967297 (0x100000001) becomes 1. INT64_MAX has all low bits set and gives -1, while
// INT64_MIN's low half is zero.
TEST(AgentSettingsValues, Low32IsTheLowHalf) {
    const struct {
        int64_t value;
        int32_t expected;
    } cases[] = {
        {0, 0},
        {-1, -1},
        {2147483647, 2147483647},
        {2147483648LL, std::numeric_limits<int32_t>::min()},
        {4294967295LL, -1},
        {4294967297LL, 1},
        {kMax64, -1},
        {kMin64, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(SettingLow32(c.value), c.expected) << c.value;
}

// Unlike SettingLow32, SettingInt32 returns the default for any value outside the signed 32-bit
// range rather than truncating it. 4294967297 would truncate to 1 but gives 360 here.
TEST(AgentSettingsValues, Int32Texts) {
    const struct {
        const char* text;
        int expected;
    } cases[] = {
        {"8", 8},
        {"-3", -3},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"2147483648", 360},
        {"-2147483649", 360},
        {"4294967297", 360},
        {"9223372036854775807", 360},
        {"abc", 360},
        {"", 360},
    };
    for (const auto& c : cases) EXPECT_EQ(SettingInt32(c.text, 360), c.expected) << '"' << c.text << '"';
}

// Only the exact one-character text "1" is true; blanks, signs, words and look-alike letters are
// false. A trailing NUL is also false: the two-byte string below would compare equal as a C string
// but not as a std::string.
TEST(AgentSettingsValues, BooleanOnlyForTheExactOne) {
    EXPECT_TRUE(SettingBool("1"));
    for (const char* text : {"", "0", "01", " 1", "1 ", "11", "-1", "+1", "yes", "true", "TRUE", "I", "l"})
        EXPECT_FALSE(SettingBool(text)) << '"' << text << '"';
    EXPECT_FALSE(SettingBool(std::string("1\0", 2)));
}

// The info name is the last path part after '/', '\\' or a drive colon. The original name is that
// part cut at its first dot, plus ".original", or the whole part plus ".original" when it has no
// dot. For example "Prod.v2.info" gives "Prod.original". When the last part is empty, "." or "..",
// both names are empty.
TEST(AgentSettingsFiles, NamesFromItemOne) {
    const struct {
        const char* item1;
        const char* info;
        const char* original;
    } cases[] = {
        {"MyApp.info", "MyApp.info", "MyApp.original"},
        {"Product.Setup.info", "Product.Setup.info", "Product.original"},
        {"A.B.C.D.INFO", "A.B.C.D.INFO", "A.original"},
        {"NoDot", "NoDot", "NoDot.original"},
        {".info", ".info", ".original"},
        {"My App.info", "My App.info", "My App.original"},
        // Only the file-name part counts.
        {"http://host/dir/Prod.v2.info", "Prod.v2.info", "Prod.original"},
        {"C:\\Updates\\Prod.info", "Prod.info", "Prod.original"},
        {"..\\..\\evil.info", "evil.info", "evil.original"},
        {"C:Prod.info", "Prod.info", "Prod.original"},
        // No file name at all: no file.
        {"", "", ""},
        {"http://host/dir/", "", ""},
        {".", "", ""},
        {"..", "", ""},
        {"x\\..", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(InfoFileNameOf(c.item1), c.info) << c.item1;
        EXPECT_EQ(OriginalFileNameOf(c.item1), c.original) << c.item1;
    }
}

// SettingsFilePath joins directory and name with a single backslash, adding one only when the
// directory lacks it. An empty name yields an empty path, and an empty directory yields the bare
// name.
TEST(AgentSettingsFiles, PathsBesideTheExecutable) {
    EXPECT_EQ(SettingsFilePath("C:\\Program Files\\App\\", "Prod.info"), "C:\\Program Files\\App\\Prod.info");
    EXPECT_EQ(SettingsFilePath("C:\\Program Files\\App", "Prod.info"), "C:\\Program Files\\App\\Prod.info");
    EXPECT_EQ(SettingsFilePath("C:\\App\\", ""), "");
    EXPECT_EQ(SettingsFilePath("", "Prod.info"), "Prod.info");
}

// ShadowTimeText writes a signed second count as "DD-MON-YYYY HH:MM:SS" with the month upper-case.
// It counts from the day the 0 case shows, so -1 is the last second of the day before. A count
// whose year falls outside 1 to 9999 gives an empty text. For example, 2*86400+3600+60+1 is two
// days plus 01:01:01.
TEST(AgentSettingsTime, ShadowTimeText) {
    const struct {
        int64_t seconds;
        const char* text;
    } cases[] = {
        {3974000000LL, "04-DEC-2025 08:53:20"},
        {0, "30-DEC-1899 00:00:00"},
        {86399, "30-DEC-1899 23:59:59"},
        {86400, "31-DEC-1899 00:00:00"},
        {-1, "29-DEC-1899 23:59:59"},
        {-86400, "29-DEC-1899 00:00:00"},
        {2 * 86400 + 3600 + 60 + 1, "01-JAN-1900 01:01:01"},
        // 29 February of a leap year, and the day after.
        {(45000LL + 351) * 86400, "29-FEB-2024 00:00:00"},
        {(45000LL + 352) * 86400 + 12 * 3600, "01-MAR-2024 12:00:00"},
        // The first and last second that have a four-digit year.
        {-693593LL * 86400, "01-JAN-0001 00:00:00"},
        {2958466LL * 86400 - 1, "31-DEC-9999 23:59:59"},
        // Beyond them there is no readable text.
        {-693593LL * 86400 - 1, ""},
        {2958466LL * 86400, ""},
        {kMax64, ""},
        {kMin64, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ShadowTimeText(c.seconds), c.text) << c.seconds;
    // ShadowKeyName puts two underscores before the setting name.
    EXPECT_EQ(ShadowKeyName("ProbeSecondsLast"), "__ProbeSecondsLast");
}

// Writes the eight settings of a list like "1,0,-,..." (digits, "-" = 255)
// for compact expectations.
std::string Shape(const TransientSettings& s) {
    std::string out;
    // The separator goes before every value except the first. An empty out marks the first value,
    // which works because each value adds at least one character.
    for (uint8_t v : s.values) out += (out.empty() ? "" : ",") + (v == 255 ? std::string("-") : std::to_string(v));
    return out;
}

// A default-built TransientSettings holds 255 (kTransientNotSet) in all eight places. The encoding
// wraps each value in '|'. The last encoding shows the named constants address settings 1, 8 and
// 4.
TEST(AgentTransient, InitialStateAndEncoding) {
    TransientSettings s;
    EXPECT_EQ(EncodeTransientList(s), "|255|255|255|255|255|255|255|255|");
    for (int n = 1; n <= 8; ++n) EXPECT_EQ(s.Get(n), kTransientNotSet) << n;
    EXPECT_TRUE(s.Set(kTransientAskBeforeCheck, 1));
    EXPECT_TRUE(s.Set(kTransientConfirmInstallForce, 0));
    EXPECT_TRUE(s.Set(kTransientBackgroundUpdate, 7));
    EXPECT_EQ(EncodeTransientList(s), "|1|255|255|7|255|255|255|0|");
}

// Set accepts numbers 1 to 8 only, returning false and changing nothing for others. It stores the
// value's low byte, so 256 gives 0, 257 gives 1, and -1 gives 255, which reads back as not set.
// Get returns kTransientNotSet outside 1 to 8.
TEST(AgentTransient, SetOneByNumber) {
    const struct {
        int n;
        int64_t value;
        bool accepted;
        const char* shape;
    } cases[] = {
        {1, 1, true, "1,-,-,-,-,-,-,-"},
        {6, 0, true, "-,-,-,-,-,0,-,-"},
        {8, 1, true, "-,-,-,-,-,-,-,1"},
        {2, 256, true, "-,0,-,-,-,-,-,-"},  // the low byte
        {2, 257, true, "-,1,-,-,-,-,-,-"},
        {3, -1, true, "-,-,-,-,-,-,-,-"},  // low byte 255: not set again
        {4, 0x100000001LL, true, "-,-,-,1,-,-,-,-"},
        {0, 1, false, "-,-,-,-,-,-,-,-"},
        {9, 1, false, "-,-,-,-,-,-,-,-"},
        {-1, 1, false, "-,-,-,-,-,-,-,-"},
    };
    for (const auto& c : cases) {
        TransientSettings s;
        EXPECT_EQ(s.Set(c.n, c.value), c.accepted) << c.n << "=" << c.value;
        EXPECT_EQ(Shape(s), c.shape) << c.n << "=" << c.value;
    }
    TransientSettings s;
    EXPECT_EQ(s.Get(0), kTransientNotSet);
    EXPECT_EQ(s.Get(9), kTransientNotSet);
}

// The list's first character is the separator, and only fields closed by a later separator count,
// at most eight. A field that parses as a 64-bit integer sets its setting to the low byte (300
// gives 44, -256 gives 0) and adds to the returned count. Empty, non-numeric or out-of-range
// fields leave their setting alone and are not counted.
TEST(AgentTransient, DecodeTable) {
    // Every case starts from settings 1..8 = 0,1,0,1,0,1,0,1 so that a field
    // that is left alone shows.
    const struct {
        const char* list;
        int set;
        const char* shape;
    } cases[] = {
        {"|1|0|", 2, "1,0,0,1,0,1,0,1"},  // first two fields only: the others unchanged
        {"|255|255|255|255|255|255|255|255|", 8, "-,-,-,-,-,-,-,-"},
        {"|1|1|1|1|1|1|1|1|", 8, "1,1,1,1,1,1,1,1"},
        {"|1|1|1|1|1|1|1|1|0|0|", 8, "1,1,1,1,1,1,1,1"},  // fields beyond the eighth ignored
        {"", 0, "0,1,0,1,0,1,0,1"},
        {"|", 0, "0,1,0,1,0,1,0,1"},
        {"||||||||", 0, "0,1,0,1,0,1,0,1"},  // eight empty fields
        {"|x|abc|1.5| |-|0x1|1e2|+|", 0, "0,1,0,1,0,1,0,1"},
        {"||0||", 1, "0,0,0,1,0,1,0,1"},  // empty fields keep their value
        {"|1|0", 1, "1,1,0,1,0,1,0,1"},  // the unclosed last field is missing
        {"|256|257|300|-1|-256|1000|", 6, "0,1,44,-,0,232,0,1"},  // low bytes
        {"| 1 |\t0\t|", 2, "1,0,0,1,0,1,0,1"},
        {";1;0;1;", 3, "1,0,1,1,0,1,0,1"},  // any first character is the separator
        {"x5x6x", 2, "5,6,0,1,0,1,0,1"},
        {"|99999999999999999999|1|", 1, "0,1,0,1,0,1,0,1"},
        {"|-9223372036854775808|", 1, "0,1,0,1,0,1,0,1"},
    };
    for (const auto& c : cases) {
        TransientSettings s;
        // Odd numbers start at 0 and even ones at 1, so a field that changes, or fails to change,
        // is visible in the shape.
        for (int n = 1; n <= 8; ++n) s.Set(n, n % 2 == 0 ? 1 : 0);
        EXPECT_EQ(DecodeTransientList(c.list, s), c.set) << c.list;
        EXPECT_EQ(Shape(s), c.shape) << c.list;
    }
}

// Decoding the encoding restores every byte, including 255. It reports 8 because each "255" field
// is numeric and counts as set.
TEST(AgentTransient, EncodeDecodeRoundTrip) {
    TransientSettings a;
    const uint8_t values[8] = {0, 1, 255, 1, 0, 255, 1, 0};
    for (int n = 1; n <= 8; ++n) a.Set(n, values[n - 1]);
    TransientSettings b;
    EXPECT_EQ(DecodeTransientList(EncodeTransientList(a), b), 8);
    EXPECT_EQ(b.values, a.values);
}

// TransientOr falls back to the callable only for kTransientNotSet. fileReads shows the callable
// runs exactly once per such query and never otherwise, and 7 shows that any value other than 1 is
// false.
TEST(AgentTransient, OverrideOfAFileBoolean) {
    int fileReads = 0;
    auto fileTrue = [&] { ++fileReads; return true; };
    auto fileFalse = [&] { ++fileReads; return false; };
    EXPECT_TRUE(TransientOr(kTransientNotSet, fileTrue));
    EXPECT_FALSE(TransientOr(kTransientNotSet, fileFalse));
    EXPECT_EQ(fileReads, 2);
    // A set value decides without reading the file; only 1 is true.
    EXPECT_FALSE(TransientOr(0, fileTrue));
    EXPECT_TRUE(TransientOr(1, fileFalse));
    EXPECT_FALSE(TransientOr(7, fileTrue));
    EXPECT_EQ(fileReads, 2);
}

// Keys match with either letter case ("S35"), but otherwise only exactly. A trailing blank, an
// empty key or an unlisted number gives an empty text.
TEST(AgentSettingsTexts, MessageDefaults) {
    const struct {
        const char* key;
        const char* text;
    } cases[] = {
        {"s3", "File Download Aborted!"},
        {"s4", "File not Found!"},
        {"s5", "Unable to Download File!"},
        {"s31", "Downloading INFO File..."},
        {"s32", "Downloading UPDATE File..."},
        {"s33", "Downloading INFORM File..."},
        {"s34", "New Version"},
        {"s35", "Download"},
        {"S35", "Download"},
        {"s2", ""},
        {"s11", ""},
        {"s24", ""},
        {"s36", ""},
        {"", ""},
        {"s3 ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(AUMsgDefault(c.key), c.text) << c.key;
    // The captions are enclosed and separated by '|', each with '&' before its access letter.
    EXPECT_STREQ(kStandardButtons, "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|");
}

}  // namespace
}  // namespace kx
