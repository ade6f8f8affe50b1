// Portable parts of extraction: volume naming, entry-name safety, the agent
// image, folder names and the save-error report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "package/unpack.h"

namespace kx {
namespace {

// VolumeBaseName strips a trailing ".001" once, and only at the very end. Other volume numbers,
// four-digit suffixes and an inner ".001" stay as they are, and a name that is only ".001" becomes
// empty.
TEST(UnpackVolumes, BaseNameCutsOnlyAFinal001) {
    struct Case {
        const char* source;
        const char* base;
    } cases[] = {
        {"C:\\disk\\setup.exe.001", "C:\\disk\\setup.exe"},
        {"disk.001.bin", "disk.001.bin"},  // ".001" not at the end
        {"setup.001.001", "setup.001"},     // only the last one
        {"Setup.exe", "Setup.exe"},
        {"setup.exe.002", "setup.exe.002"},
        {"setup.exe.0001", "setup.exe.0001"},
        {".001", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(VolumeBaseName(c.source), c.base) << c.source;
}

// VolumeName appends a dot and the volume number padded to three digits, so 2 gives ".002" and 12
// gives ".012". Combined with VolumeBaseName, it turns the first volume's path into the next
// volume's name.
TEST(UnpackVolumes, NextNamesHaveThreeDigits) {
    EXPECT_EQ(VolumeName("setup.exe", 2), "setup.exe.002");
    EXPECT_EQ(VolumeName("A:\\setup.exe", 12), "A:\\setup.exe.012");
    EXPECT_EQ(VolumeName("setup.exe", 123), "setup.exe.123");
    EXPECT_EQ(VolumeName(VolumeBaseName("x.exe.001"), 2), "x.exe.002");
}

// Equal values pass. The table also expects a pass whenever either side is 1234. Zero gets no such
// treatment: 0 against 1 fails.
TEST(UnpackVolumes, ChecksumPassesOnMatchOrTheOffValue) {
    struct Case {
        uint32_t sum, stored;
        bool passes;
    } cases[] = {
        {77, 77, true}, {77, 78, false}, {1234, 5, true}, {5, 1234, true}, {0, 0, true}, {0, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VolumeChecksumPasses(c.sum, c.stored), c.passes) << c.sum << " " << c.stored;
}

// Each name must be accepted with the error left empty. The names sit just outside the refusal
// rules: dots inside or at the start, device-like stems with extra letters, CONFIG.SYS in a
// subfolder, a leading blank, forward slashes and a byte above 0x7F.
TEST(UnpackNames, SafeNamesStayInsideTheTarget) {
    const char* ok[] = {"Engine.exe",     "docs\\guide.txt", "docs/guide.txt", "a\\b\\c\\d.txt", "00001#Engine.exe",
                        ".hidden",        "a..b",            "..a",            "console.txt",   "COM10.txt",
                        "LPTX",           "nul-device.txt",  "x\\CONFIG.SYS",  " lead",         "Kur\xFDlum.txt"};
    for (const char* name : ok) {
        std::string error;
        EXPECT_TRUE(CheckEntryName(name, error)) << name << ": " << error;
        EXPECT_TRUE(error.empty());
    }
}

// Each name must be refused with an error containing the listed fragment, which ties the case to
// the rule that refuses it. The rules cover rooted and UNC paths, drive letters, ":" streams, ".."
// and "." parts, empty parts, parts ending in a dot or blank, device names, and control or
// wildcard characters.
TEST(UnpackNames, UnsafeNamesAreRefusedWithAReason) {
    struct Case {
        std::string name;
        const char* reason;  // part of the reason
    } cases[] = {
        {"", "empty"},
        {"\\Windows\\evil.dll", "absolute"},
        {"/etc/passwd", "absolute"},
        {"\\\\server\\share\\x", "absolute"},
        {"C:\\evil.txt", "drive"},
        {"C:evil.txt", "drive"},
        {"file.txt:stream", ":"},
        {"..\\evil.txt", ".."},
        {"a\\..\\..\\evil.txt", ".."},
        {"a/../../evil.txt", ".."},
        {"..", ".."},
        {".", "\".\""},
        {"a\\.\\b", "\".\""},
        {"a\\\\b", "empty folder"},
        {"a\\", "empty folder"},
        {"...", "dot"},
        {".. ", "blank"},
        {"a. \\b", "blank"},
        {"docs.\\b", "dot"},
        {"CON", "device"},
        {"con.txt", "device"},
        {"NUL.tar.gz", "device"},
        {"CON .txt", "device"},
        {"docs\\AUX\\x.txt", "device"},
        {"lpt1", "device"},
        {"COM9.log", "device"},
        {"COM0", "device"},
        {"CONIN$", "device"},
        {"clock$.x", "device"},
        {"COM\xB9", "device"},
        {std::string("a\x01" "b"), "character"},
        {"a?b", "character"},
        {"a*b", "character"},
        {"a<b>", "character"},
        {"a|b", "character"},
        {"a\"b", "character"},
    };
    for (const Case& c : cases) {
        std::string error;
        // PrintableName is used in failure output because some of these names hold control bytes.
        EXPECT_FALSE(CheckEntryName(c.name, error)) << PrintableName(c.name);
        EXPECT_NE(error.find(c.reason), std::string::npos) << PrintableName(c.name) << ": " << error;
    }
}

// The stem before the first dot is compared with the device list regardless of case, with trailing
// blanks ignored ("LPT9 .txt"). A longer stem, "COM" without a digit, or extra letters in front do
// not match.
TEST(UnpackNames, DeviceNamesWithAndWithoutExtensions) {
    EXPECT_TRUE(IsReservedDeviceName("prn"));
    EXPECT_TRUE(IsReservedDeviceName("Aux.h"));
    EXPECT_TRUE(IsReservedDeviceName("LPT9 .txt"));
    EXPECT_FALSE(IsReservedDeviceName("CONS"));
    EXPECT_FALSE(IsReservedDeviceName("COM"));
    EXPECT_FALSE(IsReservedDeviceName("xCON"));
}

// EntryTargetPath joins folder and entry with exactly one backslash and turns "/" into "\". Extra
// trailing backslashes on the folder are dropped. EntryKey ignores case and slash kind, so both
// spellings of Guide.txt collide.
TEST(UnpackNames, TargetPathsAndKeys) {
    EXPECT_EQ(EntryTargetPath("C:\\t", "Engine.exe"), "C:\\t\\Engine.exe");
    EXPECT_EQ(EntryTargetPath("C:\\t\\\\", "docs/guide.txt"), "C:\\t\\docs\\guide.txt");
    EXPECT_EQ(EntryKey("Docs/Guide.txt"), EntryKey("docs\\GUIDE.TXT"));
    EXPECT_NE(EntryKey("docs\\a.txt"), EntryKey("docs\\b.txt"));
    // Control bytes such as 0x01 and 0x7F are written as "\x" followed by two upper-case hex
    // digits.
    EXPECT_EQ(PrintableName(std::string("a\x01\x7F" "b")), "a\\x01\\x7Fb");
}

// The bound is the first space value plus kEntryHeaderRoom. Both 0 and 0xFFFFFFFF give
// kNoInflateLimit instead.
TEST(UnpackLimits, InflateBoundFollowsTheSpaceTable) {
    PackageTrailer t;
    t.space[0] = 1000;
    EXPECT_EQ(EntryInflateLimit(t), 1000u + kEntryHeaderRoom);
    t.space[0] = 0;  // no table
    EXPECT_EQ(EntryInflateLimit(t), kNoInflateLimit);
    t.space[0] = 0xFFFFFFFFu;  // saturated
    EXPECT_EQ(EntryInflateLimit(t), kNoInflateLimit);
    // Entries stream to their files: a total far past what memory holds is the bound itself.
    t.space[0] = 0xF0000000u;
    // The expected value is built in 64 bits, so the sum is expected without 32-bit truncation.
    EXPECT_EQ(EntryInflateLimit(t), 0xF0000000ull + kEntryHeaderRoom);
}

// Only a name ending in ".exe", or in ".exe.001" for a first volume, may carry an agent,
// regardless of case. Later volumes and any further suffix cannot.
TEST(UnpackAgent, OnlyExeSourcesCarryAnAgent) {
    EXPECT_TRUE(CanCarryAgent("C:\\x\\Setup.exe"));
    EXPECT_TRUE(CanCarryAgent("SETUP.EXE"));
    EXPECT_TRUE(CanCarryAgent("setup.Exe.001"));
    EXPECT_FALSE(CanCarryAgent("setup.exe.002"));
    EXPECT_FALSE(CanCarryAgent("setup.bin"));
    EXPECT_FALSE(CanCarryAgent("setup.exe.001.bak"));
}

TEST(UnpackAgent, ImageHasNoPackageEndAndIsMarkedAsAgent) {
    std::string front(700, '\0');
    // The pattern is non-zero at offsets 252 to 255, so zeroing those bytes shows up in the image.
    for (size_t i = 0; i < front.size(); ++i) front[i] = char(i * 7 + 1);
    PackageTrailer t;
    t.format = 1;
    t.blockCount = 3;
    t.start = 512;
    t.entryCount = 9;
    t.magic = kPackageMagic;
    t.checksum = 4321;
    t.options = kOptIsSpanned | kOptHasNextVolume;
    t.makeAgentCopy = 1;
    t.space[0] = 99;
    t.size = 60;  // an older trailer size is written as 74

    std::string image;
    // The image is the front part with bytes 252 to 255 zeroed, followed by a trailer marked as
    // agent whose size field becomes kTrailerSize. The other fields must survive a Parse round
    // trip.
    ASSERT_TRUE(BuildAgentImage(front, t, image));
    ASSERT_EQ(image.size(), front.size() + kTrailerSize);
    EXPECT_EQ(image.substr(0, 252), front.substr(0, 252));
    EXPECT_EQ(image.substr(252, 4), std::string(4, '\0'));
    EXPECT_EQ(image.substr(256, front.size() - 256), front.substr(256));

    PackageTrailer back;
    back.Parse(reinterpret_cast<const uint8_t*>(image.data() + front.size()), kTrailerSize);
    EXPECT_EQ(back.isAutoUpdate, 1);
    EXPECT_EQ(back.size, kTrailerSize);
    // The raw byte at trailer offset 69 must be 1, which pins a layout position independently of
    // Parse.
    EXPECT_EQ(uint8_t(image[front.size() + 69]), 1);
    EXPECT_EQ(back.blockCount, 3);
    EXPECT_EQ(back.start, 512u);
    EXPECT_EQ(back.entryCount, 9u);
    EXPECT_EQ(back.checksum, 4321u);
    EXPECT_EQ(back.options, t.options);
    EXPECT_EQ(back.makeAgentCopy, 1);
    EXPECT_EQ(back.space[0], 99u);

    // A 200-byte front part does not reach past the zeroed range, so the build must fail and leave
    // the image empty.
    EXPECT_FALSE(BuildAgentImage(std::string(200, 'x'), t, image));
    EXPECT_TRUE(image.empty());
}

// The result is "SETUP_" plus the decimal low 16 bits of the value, appended to the temp folder
// with a backslash added if it is missing. 0xFFFFFFFF gives 65535, and a zero low word gives 0.
TEST(UnpackTempDirs, SetupFolderFromTheLowWordOfTheDosTime) {
    // 2020-05-17 13:45:22: date 0x50B1, time 13<<11 | 45<<5 | 11 = 28075.
    const uint32_t dos = 0x50B10000u | 28075u;
    EXPECT_EQ(SetupTempDirName("C:\\users\\root\\Temp\\", dos), "C:\\users\\root\\Temp\\SETUP_28075");
    EXPECT_EQ(SetupTempDirName("C:\\Temp", dos), "C:\\Temp\\SETUP_28075");
    EXPECT_EQ(SetupTempDirName("C:\\Temp\\", 0xFFFFFFFFu), "C:\\Temp\\SETUP_65535");
    EXPECT_EQ(SetupTempDirName("C:\\Temp\\", 0x12340000u), "C:\\Temp\\SETUP_0");
}

// The drive with the most noted space wins, and ties go to the earliest of C, D and E. When
// nothing is noted, the default drive stays, even one outside C..E.
TEST(UnpackTempDirs, AltRootOnTheDriveWithTheMostSpace) {
    struct Case {
        char defaultDrive;
        double c, d, e;
        char winner;
    } cases[] = {
        {'C', 10, 50, 20, 'D'},  // D has the most
        {'C', 50, 10, 20, 'C'},  // the temp drive has the most: no alternative
        {'C', 10, 10, 10, 'C'},  // later drives need strictly more
        {'D', 10, 10, 0, 'C'},   // C comes first with as much as the default
        {'C', 0, 0, 0, 'C'},     // nothing noted
        {'E', 0, 0, 5, 'E'},
        {'Z', 0, 3, 0, 'D'},     // temp on another drive
        {'C', 0, 7, 7, 'D'},     // C noted nothing (not fixed or not writable)
    };
    for (const Case& c : cases) {
        const double space[3] = {c.c, c.d, c.e};
        EXPECT_EQ(ChooseAltTempDrive(c.defaultDrive, space), c.winner)
            << c.defaultDrive << " " << c.c << " " << c.d << " " << c.e;
    }
    // The flag doubles the folder, giving "X:\TEMP\TEMP" instead of "X:\TEMP".
    EXPECT_EQ(AltTempRootOf('D', false), "D:\\TEMP");
    EXPECT_EQ(AltTempRootOf('D', true), "D:\\TEMP\\TEMP");
}

// The message is followed by three labelled lines in the message box markup, with <P> breaking
// lines and <T> adding tabs. Bytes free is rounded to the nearest whole number, so 2047.6 gives
// 2048, and -1 is printed as it is.
TEST(UnpackReport, SaveErrorReportText) {
    EXPECT_EQ(SaveErrorReportText("There is not enough space on the disk.", 1048576, 4096, 2047.6),
              "There is not enough space on the disk.<P>  Data Size: <T>1048576 Bytes<P>"
              "  File Size:  <T>4096 Bytes<P>  Bytes Free: <T>2048 Bytes");
    EXPECT_EQ(SaveErrorReportText("", 0, 0, -1), "<P>  Data Size: <T>0 Bytes<P>  File Size:  <T>0 Bytes<P>"
                                                 "  Bytes Free: <T>-1 Bytes");
}

}  // namespace
}  // namespace kx
