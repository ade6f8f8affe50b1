// Registry paths, root-key names, value texts and the version-key name.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sys/registry_core.h"

namespace kx {
namespace {

TEST(RegistryRootKey, NamesAndShortNamesInAnyCase) {
    struct Case {
        const char* name;
        uint32_t code;
    };
    const Case cases[] = {
        {"HKEY_CLASSES_ROOT", 0x80000000u},   {"HKCR", 0x80000000u},  {"hkcr", 0x80000000u},
        {"HKEY_CURRENT_USER", 0x80000001u},   {"HKCU", 0x80000001u},  {"HKEY_LOCAL_MACHINE", 0x80000002u},
        {"hkey_local_machine", 0x80000002u},  {"HKLM", 0x80000002u},  {"HKEY_USERS", 0x80000003u},
        {"HKU", 0x80000003u},                 {"Hku", 0x80000003u},   {"HKEY_CURRENT_CONFIG", 0x80000005u},
        {"HKCC", 0x80000005u},                {"HKEY_DYN_DATA", 0x80000006u}, {"HKDD", 0x80000006u},
        // Anything else is the current user's key.
        {"HKXX", 0x80000001u},                {"", 0x80000001u},      {"HKLM ", 0x80000001u},
        {"HKEY_LOCAL_MACHINEX", 0x80000001u},
    };
    for (const Case& c : cases) EXPECT_EQ(RootKeyCodeFromName(c.name), c.code) << "name: [" << c.name << "]";
}

TEST(RegistryPath, SplitsRootAndSubKey) {
    struct Case {
        const char* path;
        uint32_t root;
        const char* subKey;
    };
    const Case cases[] = {
        {"HKLM\\SOFTWARE\\X", kRootLocalMachine, "SOFTWARE\\X"},
        {"hklm\\SOFTWARE\\X", kRootLocalMachine, "SOFTWARE\\X"},
        {"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion", kRootLocalMachine,
         "SOFTWARE\\Microsoft\\Windows\\CurrentVersion"},
        // No "HK" in front: a sub-key of the current user, kept whole.
        {"SOFTWARE\\X", kRootCurrentUser, "SOFTWARE\\X"},
        {"Software\\HKLM\\X", kRootCurrentUser, "Software\\HKLM\\X"},
        // An unknown root name is the current user, with the rest as sub-key.
        {"HKXX\\SOFTWARE\\X", kRootCurrentUser, "SOFTWARE\\X"},
        // A root alone opens the root itself.
        {"HKEY_USERS", kRootUsers, ""},
        {"hkcr", kRootClassesRoot, ""},
        {"HKEY_USERS\\", kRootUsers, ""},
        // Blanks around the path do not count; only the first "\" separates.
        {"  HKCU\\A\\B  ", kRootCurrentUser, "A\\B"},
        {"HKCC\\\\X", kRootCurrentConfig, "\\X"},
        {"", kRootCurrentUser, ""},
    };
    for (const Case& c : cases) {
        uint32_t root = 0;
        std::string subKey = "junk";
        SplitRegistryPathCode(c.path, root, subKey);
        EXPECT_EQ(root, c.root) << "path: [" << c.path << "]";
        EXPECT_EQ(subKey, c.subKey) << "path: [" << c.path << "]";
    }
}

std::string Bytes(const char* s, size_t n) { return std::string(s, n); }

TEST(RegistryValueText, DwordIsUnsignedDecimal) {
    EXPECT_EQ(RegistryValueText(kRegTypeDword, Bytes("\xFF\xFF\xFF\xFF", 4)), "4294967295");
    EXPECT_EQ(RegistryValueText(kRegTypeDword, Bytes("\x04\x03\x02\x01", 4)), "16909060");  // little-endian
    EXPECT_EQ(RegistryValueText(kRegTypeDword, Bytes("\0\0\0\0", 4)), "0");
    // Not exactly four bytes: taken as text up to the first zero byte.
    EXPECT_EQ(RegistryValueText(kRegTypeDword, Bytes("AB\0", 3)), "AB");
}

TEST(RegistryValueText, MultiStringShowsInnerZerosAsMarkers) {
    EXPECT_EQ(RegistryValueText(kRegTypeMultiSz, Bytes("a\0b\0\0", 5)), "a<0>b");
    EXPECT_EQ(RegistryValueText(kRegTypeMultiSz, Bytes("one\0\0two\0\0", 10)), "one<0><0>two");
    EXPECT_EQ(RegistryValueText(kRegTypeMultiSz, Bytes("abc", 3)), "abc");
    // Two bytes or fewer: text up to the first zero.
    EXPECT_EQ(RegistryValueText(kRegTypeMultiSz, Bytes("\0\0", 2)), "");
    EXPECT_EQ(RegistryValueText(kRegTypeMultiSz, Bytes("x\0", 2)), "x");
}

TEST(RegistryValueText, OtherTypesEndAtTheFirstZeroAndAreNotExpanded) {
    const uint32_t kSz = 1, kExpandSz = 2, kBinary = 3;
    EXPECT_EQ(RegistryValueText(kSz, Bytes("hello\0junk", 10)), "hello");
    EXPECT_EQ(RegistryValueText(kSz, "no terminator"), "no terminator");
    EXPECT_EQ(RegistryValueText(kExpandSz, Bytes("%TEMP%\\x\0", 9)), "%TEMP%\\x");
    EXPECT_EQ(RegistryValueText(kBinary, Bytes("\x41\x42\0\x43", 4)), "AB");
    EXPECT_EQ(RegistryValueText(kSz, ""), "");
}

TEST(CurrentVersionKey, NtFamilyNamesWindowsNt) {
    EXPECT_EQ(CurrentVersionKeyFor(false), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion");
    EXPECT_EQ(CurrentVersionKeyFor(true), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion");
}

TEST(IniInt64Value, DecimalOrDefault) {
    EXPECT_EQ(IniInt64Value("42", 7), 42);
    EXPECT_EQ(IniInt64Value("-9223372036854775808", 7), INT64_MIN);
    EXPECT_EQ(IniInt64Value("9223372036854775807", 7), INT64_MAX);
    EXPECT_EQ(IniInt64Value("12x", 7), 7);
    EXPECT_EQ(IniInt64Value("", 7), 7);
    EXPECT_EQ(IniInt64Value("9223372036854775808", 7), 7);  // out of range
}

}  // namespace
}  // namespace kx
