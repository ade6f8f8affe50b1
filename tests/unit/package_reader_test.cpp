// The package reader: trailer layout, package end, header blocks, accessors,
// damaged files, checksum and token descrambling.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>

#include "package_fixture.h"
#include "package/packx.h"

using namespace kx;
using namespace kx::testpkg;

namespace {

// The three header blocks in the order the reader takes them: language block, agent list, download
// list. Each list is a run of items, each closed by '|'. The agent list holds base URL, info file
// name, agent executable, token and run-hidden flag. The download list holds base URL, setup file
// name, always-download flag, token and file size, as the accessor checks below read them back.
const char* kLang = "|English|s1=Setup|";
const char* kAgent = "|http://updates.example/app|MyApp.exe.info|MyAgent.exe|TOKEN1|1|";
const char* kDownload = "|http://downloads.example/app|Setup.exe|1|TOKEN2|123456789|";

// A package with all three header blocks and one stored entry. The 512-byte default stub makes the
// header start at 512, which the damage tests use to find each block's length word.
PackageLayout ThreeBlockLayout() {
    PackageLayout l;
    l.headerBlocks = {kLang, kAgent, kDownload};
    l.entries = {StoredEntry(EntryContent("a.txt", "0", "hello"))};
    l.trailer.format = 1;
    l.trailer.entryCount = 1;
    // The checksum field holds kChecksumOff, the value the checksum functions return for the large
    // files in the checksum tests.
    l.trailer.checksum = kChecksumOff;
    return l;
}

// The process id keeps test processes that run in parallel from sharing one file.
std::string TempPath(const std::string& name) {
    return testing::TempDir() + "kx_pkg_" + std::to_string(getpid()) + "_" + name;
}

// Binary mode keeps the bytes unchanged and trunc replaces an earlier file, so one path can be
// written twice, as the checksum test does.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace

// --- trailer ------------------------------------------------------------------

TEST(PackageTrailer, EveryFieldAtItsOffsetAndBack) {
    // Every field gets a distinct value, so a field written at the wrong offset or in the wrong
    // byte order fails one of the byte checks below; all multi-byte fields are little-endian.
    PackageTrailer t;
    t.format = 0x01;
    t.blockCount = 0x03;
    t.zero = 0xA1B2;
    t.start = 0x11223344;
    t.entryCount = 0x55667788;
    t.magic = kPackageMagic;
    t.checksum = 0x99AABBCC;
    // The reserved bytes E0..E7 fill offsets 20..27, so the checks at offsets 20 and 27 pin both
    // ends of the run.
    for (int i = 0; i < 8; ++i) t.reserved[i] = uint8_t(0xE0 + i);
    // Space word k sits at offset 28 + 4k: word 0 at 28 and word 8 at 60, ending just before
    // reserved2 at 64.
    for (int k = 0; k < 9; ++k) t.space[k] = 0x01020300u + uint32_t(k);
    t.reserved2 = 0x5A;
    t.options = 0x1F;
    t.internetSetup = 0x21;
    t.askBeforeDownload = 0x22;
    t.makeAgentCopy = 0x23;
    t.isAutoUpdate = 0x24;
    t.size = 74;

    const std::string b = t.Serialize();
    ASSERT_EQ(b.size(), 74u);
    auto at = [&](size_t i) { return unsigned(uint8_t(b[i])); };
    EXPECT_EQ(at(0), 0x01u);
    EXPECT_EQ(at(1), 0x03u);
    EXPECT_EQ(at(2), 0xB2u);
    EXPECT_EQ(at(3), 0xA1u);
    EXPECT_EQ(b.substr(4, 4), std::string("\x44\x33\x22\x11", 4));
    EXPECT_EQ(b.substr(8, 4), std::string("\x88\x77\x66\x55", 4));
    EXPECT_EQ(b.substr(12, 4), std::string("\x1D\x2C\x3B\x4A", 4));
    EXPECT_EQ(b.substr(16, 4), std::string("\xCC\xBB\xAA\x99", 4));
    EXPECT_EQ(at(20), 0xE0u);
    EXPECT_EQ(at(27), 0xE7u);
    EXPECT_EQ(b.substr(28, 4), std::string("\x00\x03\x02\x01", 4));
    EXPECT_EQ(b.substr(60, 4), std::string("\x08\x03\x02\x01", 4));  // space word 8
    EXPECT_EQ(at(64), 0x5Au);
    EXPECT_EQ(at(65), 0x1Fu);
    EXPECT_EQ(at(66), 0x21u);
    EXPECT_EQ(at(67), 0x22u);
    EXPECT_EQ(at(68), 0x23u);
    EXPECT_EQ(at(69), 0x24u);
    EXPECT_EQ(b.substr(70, 4), std::string("\x4A\x00\x00\x00", 4));

    // Parsing the 74 bytes must restore every field, and serializing the parsed copy must give the
    // same bytes again.
    PackageTrailer r;
    r.Parse(reinterpret_cast<const uint8_t*>(b.data()), 74);
    EXPECT_EQ(r.format, t.format);
    EXPECT_EQ(r.blockCount, t.blockCount);
    EXPECT_EQ(r.zero, t.zero);
    EXPECT_EQ(r.start, t.start);
    EXPECT_EQ(r.entryCount, t.entryCount);
    EXPECT_EQ(r.magic, t.magic);
    EXPECT_EQ(r.checksum, t.checksum);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(r.reserved[i], t.reserved[i]) << i;
    for (int k = 0; k < 9; ++k) EXPECT_EQ(r.space[k], t.space[k]) << k;
    EXPECT_EQ(r.reserved2, t.reserved2);
    EXPECT_EQ(r.options, t.options);
    EXPECT_EQ(r.internetSetup, t.internetSetup);
    EXPECT_EQ(r.askBeforeDownload, t.askBeforeDownload);
    EXPECT_EQ(r.makeAgentCopy, t.makeAgentCopy);
    EXPECT_EQ(r.isAutoUpdate, t.isAutoUpdate);
    EXPECT_EQ(r.size, t.size);
    EXPECT_EQ(r.Serialize(), b);
}

TEST(PackageTrailer, ShortParseLeavesLaterFieldsZero) {
    PackageTrailer t;
    t.magic = kPackageMagic;
    t.space[6] = 77;
    t.space[7] = 88;
    t.options = 3;
    t.size = 74;
    const std::string b = t.Serialize();
    PackageTrailer r;
    // Only fields that end by offset 56 are read: magic (12..15) and space word 6 (52..55) come
    // back, while space word 7 (56..59), options (65) and size (70..73) keep their zero defaults.
    r.Parse(reinterpret_cast<const uint8_t*>(b.data()), 56);
    EXPECT_EQ(r.magic, kPackageMagic);
    EXPECT_EQ(r.space[6], 77u);
    EXPECT_EQ(r.space[7], 0u);
    EXPECT_EQ(r.options, 0);
    EXPECT_EQ(r.size, 0u);
}

// --- reading a package ------------------------------------------------------------

TEST(PackageReader, ReadsTrailerBlocksAndAccessors) {
    PackageLayout l = ThreeBlockLayout();
    // Options is a bit set: the three flags set here read true, and the other flag accessors read
    // false.
    l.trailer.options = kOptShowTempNotice | kOptIsSpanned | kOptDebugLogOn;
    l.trailer.internetSetup = 1;
    // makeAgentCopy is 7, not 1, and still reads as true.
    l.trailer.makeAgentCopy = 7;
    size_t trailerAt = 0, entriesAt = 0;
    const std::string file = BuildPackage(l, &trailerAt, &entriesAt);

    TGFileInfo info;
    info.CreateFromBytes(file);
    ASSERT_TRUE(info.HasPackage());
    EXPECT_TRUE(info.HeaderComplete());
    // start is the stub size, 512. EntriesStart follows the three header blocks and TrailerOffset
    // follows the single entry, both as BuildPackage reported them.
    EXPECT_EQ(info.Trailer().start, 512u);
    EXPECT_EQ(info.Trailer().blockCount, 3);
    EXPECT_EQ(info.Trailer().entryCount, 1u);
    EXPECT_EQ(info.EntriesStart(), entriesAt);
    EXPECT_EQ(info.TrailerOffset(), trailerAt);
    EXPECT_EQ(info.LangBlock(), kLang);
    EXPECT_EQ(info.AgentList(), kAgent);
    EXPECT_EQ(info.DownloadList(), kDownload);

    EXPECT_TRUE(info.ShowTempNotice());
    EXPECT_FALSE(info.HasNextVolume());
    EXPECT_TRUE(info.IsSpanned());
    EXPECT_FALSE(info.ShowActivityBar());
    EXPECT_TRUE(info.DebugLogOn());
    EXPECT_TRUE(info.IsInternetSetup());
    EXPECT_FALSE(info.AskBeforeDownload());
    EXPECT_TRUE(info.MakeAgentCopy());
    EXPECT_FALSE(info.IsAutoUpdate());

    EXPECT_EQ(info.UpdateBaseUrl(), "http://updates.example/app");
    EXPECT_EQ(info.InfoFileName(), "MyApp.exe.info");
    // OriginalFileName is not stored in any block; it is built from the info file name, here the
    // part before its first dot plus ".original".
    EXPECT_EQ(info.OriginalFileName(), "MyApp.original");
    EXPECT_EQ(info.AgentExeName(), "MyAgent.exe");
    EXPECT_EQ(info.PackageToken(false), "TOKEN1");
    // The last agent item "1" reads as RunHidden true, and the last download item is parsed as a
    // number.
    EXPECT_TRUE(info.RunHidden());
    EXPECT_EQ(info.SetupBaseUrl(), "http://downloads.example/app");
    EXPECT_EQ(info.SetupFileName(), "Setup.exe");
    EXPECT_TRUE(info.AlwaysDownload());
    EXPECT_EQ(info.SetupToken(false), "TOKEN2");
    EXPECT_EQ(info.SetupFileSize(), 123456789);
}

TEST(PackageReader, PlainSetupListItems) {
    PackageLayout l;
    // With only two header blocks BuildPackage sets blockCount to 2, so there is no download list:
    // AlwaysDownload is false and SetupFileSize is 0. The info name ".INFO" has nothing before its
    // dot, so the original name is just ".original"; "0" reads as not hidden.
    l.headerBlocks = {kLang, "|http://|.INFO|.exe|T|0|"};
    TGFileInfo info;
    info.CreateFromBytes(BuildPackage(l));
    ASSERT_TRUE(info.HasPackage());
    EXPECT_EQ(info.InfoFileName(), ".INFO");
    EXPECT_EQ(info.OriginalFileName(), ".original");
    EXPECT_FALSE(info.RunHidden());
    EXPECT_FALSE(info.AlwaysDownload());
    EXPECT_EQ(info.SetupFileSize(), 0);
}

TEST(PackageReader, InfoAndOriginalFileNames) {
    struct Case {
        const char* item;
        const char* info;
        const char* original;
    } cases[] = {
        {"MyApp.exe.info", "MyApp.exe.info", "MyApp.original"},
        {"http://host/dir/Prog.INFO", "Prog.INFO", "Prog.original"},
        {"C:\\Updates\\Tool.v2.info", "Tool.v2.info", "Tool.original"},
        {"NoExtension", "NoExtension", "NoExtension.original"},
    };
    // Each item becomes the second field of an agent list. InfoFileName drops any directory part
    // up to the last '/' or '\', and OriginalFileName keeps what comes before the first dot of
    // that name. So "Tool.v2.info" gives "Tool.original", and a name without a dot is kept whole.
    for (const auto& c : cases) {
        PackageLayout l;
        l.headerBlocks = {kLang, std::string("|u|") + c.item + "|a.exe|t|0|"};
        TGFileInfo info;
        info.CreateFromBytes(BuildPackage(l));
        EXPECT_EQ(info.InfoFileName(), c.info) << c.item;
        EXPECT_EQ(info.OriginalFileName(), c.original) << c.item;
    }
}

TEST(PackageReader, SignatureAfterPackageEndStillReads) {
    PackageLayout l = ThreeBlockLayout();
    l.afterEnd = std::string(300, '\x5C') + "SIGNATURE";
    const std::string file = BuildPackage(l);
    // The end word at 252 records the file size before the signature was added, so GetPackageEnd
    // returns exactly where afterEnd begins, and the trailer is found before that point rather
    // than at the file's end.
    EXPECT_EQ(GetPackageEnd(file), file.size() - l.afterEnd.size());
    TGFileInfo info;
    info.CreateFromBytes(file);
    ASSERT_TRUE(info.HasPackage());
    EXPECT_EQ(info.AgentList(), kAgent);
    EXPECT_EQ(info.DownloadList(), kDownload);

    // Without the package end the signature's last bytes are taken as the size.
    l.writePackageEnd = false;
    // With no end word the trailer is not found, so HasPackage is false and the header texts stay
    // empty.
    TGFileInfo unmarked;
    unmarked.CreateFromBytes(BuildPackage(l));
    EXPECT_FALSE(unmarked.HasPackage());
    EXPECT_TRUE(unmarked.AgentList().empty());
}

TEST(PackageReader, PackageEndUsesHighAndLowWords) {
    // A 600-byte stub with "MZ" at 0 and "PE" at 256. The end is read as a 64-bit value, with the
    // high word at 248 and the low word at 252.
    std::string file = StubImage(600);
    Put32(file, 248, 0);
    Put32(file, 252, 590);
    EXPECT_EQ(GetPackageEnd(file), 590u);
    Put32(file, 252, 0);
    EXPECT_EQ(GetPackageEnd(file), 0u);
    // A high word makes an end of 4 GiB or more: past this file, so it reads as 0.
    Put32(file, 248, 1);
    Put32(file, 252, 10);
    EXPECT_EQ(GetPackageEnd(file), 0u);
    // Not a PE file: no package end at all.
    std::string plain = file;
    // Changing the 'E' at 257 removes the "PE" mark, so the end word is ignored even though it
    // holds 590.
    plain[257] = 'X';
    Put32(plain, 248, 0);
    Put32(plain, 252, 590);
    EXPECT_FALSE(IsPeFile(plain));
    EXPECT_EQ(GetPackageEnd(plain), 0u);
    EXPECT_TRUE(IsPeFile(file));
    // Two bytes, or none, are too short to reach offset 256.
    EXPECT_FALSE(IsPeFile("MZ"));
    EXPECT_FALSE(IsPeFile(""));
}

TEST(PackageReader, OlderSixtyByteTrailer) {
    PackageLayout l;
    l.headerBlocks = {kLang, kAgent};
    l.trailer.space[6] = 600;
    l.trailer.space[7] = 700;
    l.trailer.options = kOptShowActivityBar;
    l.trailer.isAutoUpdate = 1;
    std::string file = BuildPackage(l);
    // Cut the trailer to its first 56 bytes plus a size field of 60.
    const size_t trailerAt = file.size() - 74;
    // The first 56 bytes keep magic and space word 6, and a size field of 60 follows, making a
    // 60-byte trailer at the file's end.
    file = file.substr(0, trailerAt + 56) + Le32(60);
    // The file is now 14 bytes shorter, so the end word must be rewritten; the old value would
    // point past the file.
    Put32(file, 252, uint32_t(file.size()));

    PackageTrailer t;
    ASSERT_TRUE(ReadPackageTrailerFromBytes(file, t));
    EXPECT_EQ(t.size, 60u);
    EXPECT_EQ(t.magic, kPackageMagic);
    EXPECT_EQ(t.space[6], 600u);
    // In a 60-byte trailer the last four bytes are the size field, not space word 7. Space word 7
    // reads as zero along with options and isAutoUpdate, which is why ShowActivityBar is false
    // below.
    EXPECT_EQ(t.space[7], 0u);
    EXPECT_EQ(t.options, 0);
    EXPECT_EQ(t.isAutoUpdate, 0);

    TGFileInfo info;
    info.CreateFromBytes(file);
    ASSERT_TRUE(info.HasPackage());
    EXPECT_EQ(info.AgentList(), kAgent);
    EXPECT_FALSE(info.ShowActivityBar());
}

TEST(PackageReader, StoredBlockCountZeroReadsAsTwo) {
    PackageLayout l = ThreeBlockLayout();
    l.trailer.blockCount = 0;
    std::string file = BuildPackage(l);
    file[file.size() - 74 + 1] = 0;  // the builder helper filled in 3

    TGFileInfo info;
    info.CreateFromBytes(file);
    ASSERT_TRUE(info.HasPackage());
    EXPECT_EQ(info.Trailer().blockCount, 2);
    EXPECT_EQ(info.AgentList(), kAgent);
    // The third block is in the file but lies beyond the two blocks read, so the download list and
    // its items stay empty, and HeaderComplete is judged against two blocks.
    EXPECT_TRUE(info.DownloadList().empty());
    EXPECT_TRUE(info.SetupFileName().empty());
    EXPECT_TRUE(info.HeaderComplete());
}

TEST(PackageReader, NoMagicKeepsTrailerAsReadAndTextsEmpty) {
    PackageLayout l = ThreeBlockLayout();
    l.trailer.magic = 0x12345678;
    l.trailer.entryCount = 42;
    TGFileInfo info;
    info.CreateFromBytes(BuildPackage(l));
    EXPECT_FALSE(info.HasPackage());
    // Without the magic the trailer fields are still reported as read, but no header block is read
    // and HeaderComplete is false.
    EXPECT_EQ(info.Trailer().magic, 0x12345678u);
    EXPECT_EQ(info.Trailer().entryCount, 42u);
    EXPECT_TRUE(info.LangBlock().empty());
    EXPECT_TRUE(info.AgentList().empty());
    EXPECT_TRUE(info.DownloadList().empty());
    EXPECT_TRUE(info.UpdateBaseUrl().empty());
    EXPECT_FALSE(info.HeaderComplete());
}

TEST(PackageReader, MissingFileReadsAsNothing) {
    TGFileInfo info(TempPath("does_not_exist.exe"));
    EXPECT_FALSE(info.HasPackage());
    // A missing file leaves the trailer at its zero defaults, and every accessor returns its empty
    // or false value.
    EXPECT_EQ(info.Trailer().size, 0u);
    EXPECT_EQ(info.Trailer().blockCount, 0);
    EXPECT_FALSE(info.IsAutoUpdate());
    EXPECT_TRUE(info.AgentList().empty());
    PackageTrailer t;
    // t.magic starts at 5 to show that a failed read clears the output trailer.
    t.magic = 5;
    EXPECT_FALSE(ReadPackageTrailer(TempPath("does_not_exist.exe"), t));
    EXPECT_EQ(t.magic, 0u);
}

TEST(PackageReader, CreateReadsFileOnDisk) {
    PackageLayout l = ThreeBlockLayout();
    l.afterEnd = "trailing signature bytes";
    const std::string file = BuildPackage(l);
    const std::string path = TempPath("setup.exe");
    WriteFile(path, file);
    // The constructor that takes a path reads the file from disk. The path-based checks below
    // agree with the byte-based functions used elsewhere, including an end word that stops before
    // the appended bytes.
    TGFileInfo info(path);
    EXPECT_TRUE(info.HasPackage());
    EXPECT_EQ(info.DownloadList(), kDownload);
    PackageTrailer t;
    EXPECT_TRUE(ReadPackageTrailer(path, t));
    EXPECT_EQ(t.magic, kPackageMagic);
    EXPECT_EQ(GetPackageEndOfFile(path), file.size() - l.afterEnd.size());
    EXPECT_TRUE(IsPeFileAt(path));
    std::remove(path.c_str());
}

// --- damaged files ------------------------------------------------------------------

TEST(PackageReader, DamagedFilesReadSafely) {
    size_t trailerAt = 0, entriesAt = 0;
    const std::string good = BuildPackage(ThreeBlockLayout(), &trailerAt, &entriesAt);
    // The language block's length word sits at 512, right after the stub. Each later length word
    // follows the previous block's 4-byte length and its text.
    const size_t lang = 512, agent = lang + 4 + std::string(kLang).size();
    const size_t download = agent + 4 + std::string(kAgent).size();
    // With nothing after the trailer, the file's last 4 bytes are the trailer's size field at
    // trailer offsets 70..73.
    const size_t sizeField = good.size() - 4;

    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        bool package;
        int blocks;  // header blocks read whole (lang, agent, download)
    } cases[] = {
        {"intact", [](std::string&) {}, true, 3},
        {"trailer size 0", [&](std::string& f) { Put32(f, sizeField, 0); }, false, 0},
        {"trailer size 8", [&](std::string& f) { Put32(f, sizeField, 8); }, false, 0},
        {"trailer size huge", [&](std::string& f) { Put32(f, sizeField, 0x7FFFFFFF); }, false, 0},
        {"trailer size negative", [&](std::string& f) { Put32(f, sizeField, uint32_t(-74)); }, false, 0},
        {"trailer size one past the file", [&](std::string& f) { Put32(f, sizeField, uint32_t(f.size() + 1)); },
         false, 0},
        // The end word points past the file: the package is taken to end with the file.
        {"package end past the file", [&](std::string& f) { Put32(f, 252, uint32_t(f.size() + 1000)); }, true, 3},
        {"package end past the file with a signature",
         [&](std::string& f) {
             Put32(f, 252, uint32_t(f.size() + 1000));
             // The end word points past the file, so the package is taken to end with the file;
             // its last four bytes now come from "SIGNATURE" and no trailer is found.
             f += "SIGNATURE";
         },
         false, 0},
        {"package end inside the stub", [&](std::string& f) { Put32(f, 252, 2); }, false, 0},
        {"start past the trailer", [&](std::string& f) { Put32(f, trailerAt + 4, uint32_t(f.size() + 5)); }, true,
         0},
        {"start inside the trailer", [&](std::string& f) { Put32(f, trailerAt + 4, uint32_t(trailerAt + 2)); },
         true, 0},
        {"language block length negative", [&](std::string& f) { Put32(f, lang, uint32_t(-5)); }, true, 0},
        {"agent list length past the end", [&](std::string& f) { Put32(f, agent, 0x10000); }, true, 1},
        {"agent list reaching into the trailer",
         [&](std::string& f) { Put32(f, agent, uint32_t(trailerAt - agent - 4 + 1)); }, true, 1},
        {"download list length huge", [&](std::string& f) { Put32(f, download, 0x7FFFFFFF); }, true, 2},
        {"download list length minimum int", [&](std::string& f) { Put32(f, download, 0x80000000u); }, true, 2},
        {"truncated in the trailer", [&](std::string& f) { f.resize(f.size() - 10); }, false, 0},
        {"truncated in the header", [&](std::string& f) { f.resize(agent + 3); }, false, 0},
        {"truncated to the stub", [&](std::string& f) { f.resize(300); }, false, 0},
        {"truncated to 3 bytes", [&](std::string& f) { f.resize(3); }, false, 0},
        {"empty", [&](std::string& f) { f.clear(); }, false, 0},
    };
    // Each case damages a fresh copy. The table shows that reading stops at the first block whose
    // length is negative or runs into the trailer or past the file, keeping only the blocks before
    // it. A bad start or language length leaves none, and a trailer size that is too small or
    // reaches outside the file means no package.
    for (const auto& c : cases) {
        std::string file = good;
        c.damage(file);
        TGFileInfo info;
        info.CreateFromBytes(file);
        EXPECT_EQ(info.HasPackage(), c.package) << c.what;
        EXPECT_EQ(info.LangBlock(), c.blocks >= 1 ? kLang : "") << c.what;
        EXPECT_EQ(info.AgentList(), c.blocks >= 2 ? kAgent : "") << c.what;
        EXPECT_EQ(info.DownloadList(), c.blocks >= 3 ? kDownload : "") << c.what;
        EXPECT_EQ(info.HeaderComplete(), c.blocks == 3) << c.what;
        // Even when start is damaged, EntriesStart stays within the file.
        EXPECT_LE(info.EntriesStart(), file.size()) << c.what;
        if (!c.package) {
            // A file with no package also yields no setup file name.
            EXPECT_TRUE(info.SetupFileName().empty()) << c.what;
        }
    }
    (void)entriesAt;
}

TEST(PackageReader, EveryTruncationReadsSafely) {
    const std::string good = BuildPackage(ThreeBlockLayout());
    // Each n from 0 to one less than the full size cuts off at least the last byte, so the trailer
    // never ends where the cut file ends.
    for (size_t n = 0; n < good.size(); ++n) {
        const std::string file = good.substr(0, n);
        TGFileInfo info;
        info.CreateFromBytes(file);
        // A cut file keeps the end word of the whole one, which now lies past its
        // end; its last bytes are no trailer with the magic.
        EXPECT_FALSE(info.HasPackage()) << n;
        EXPECT_TRUE(info.LangBlock().empty() && info.AgentList().empty() && info.DownloadList().empty()) << n;
        PackageTrailer t;
        ReadPackageTrailerFromBytes(file, t);
        // The return value is not checked here; whatever was read, the reported size is either 0
        // or lies between kMinTrailerSize and the cut length.
        EXPECT_TRUE(t.size == 0 || (t.size >= kMinTrailerSize && t.size <= n)) << n;
    }
}

TEST(PackageReader, ListsWithoutClosingDelimiterHaveNoItems) {
    PackageLayout l;
    // Both lists lack the closing '|' after their last item. The checks show that then no item is
    // returned at all, not just the last one.
    l.headerBlocks = {kLang, "|http://u|App.info|Agent.exe|T|1", "|base|Setup.exe|1|T|99"};
    l.trailer.blockCount = 3;
    TGFileInfo info;
    info.CreateFromBytes(BuildPackage(l));
    ASSERT_TRUE(info.HasPackage());
    EXPECT_EQ(info.UpdateBaseUrl(), "");
    EXPECT_EQ(info.AgentExeName(), "");
    EXPECT_FALSE(info.RunHidden());
    EXPECT_EQ(info.SetupFileName(), "");
    EXPECT_EQ(info.SetupFileSize(), 0);
}

// --- space table ------------------------------------------------------------------

TEST(PackageReader, RequiredSpaceForClusterPicksTheWord) {
    PackageLayout l;
    l.headerBlocks = {kLang, kAgent};
    // Space word k holds 1000 * (k + 1), so each expected value names the word chosen: word =
    // expected / 1000 - 1.
    for (int k = 0; k < 9; ++k) l.trailer.space[k] = 1000u * uint32_t(k + 1);
    TGFileInfo info;
    info.CreateFromBytes(BuildPackage(l));
    struct Case {
        uint32_t cluster;
        double expected;
    } cases[] = {
        {0, 1000},    {256, 1000},  {511, 1000},  {512, 2000},    {1024, 3000},    {3000, 4000},
        {4096, 5000}, {8192, 6000}, {32768, 8000}, {65536, 9000}, {1u << 20, 9000},
    };
    // In the cases shown, clusters below 512 pick word 0, and each doubling from 512 moves one
    // word up (512 word 1, 1024 word 2, 3000 word 3, 4096 word 4, 32768 word 7). 65536 and beyond
    // stay at word 8.
    for (const auto& c : cases) EXPECT_EQ(info.RequiredSpaceForCluster(c.cluster), c.expected) << c.cluster;
}

// --- checksum ---------------------------------------------------------------------

TEST(PackageChecksum, HandComputedValues) {
    // Plain 16-byte file, words 1 2 3 4. Trailer size 4: size 12, the first word
    // leaves 8 (> 4, summed), the second 4 (not summed) -> 1.
    const std::string words = Le32(1) + Le32(2) + Le32(3) + Le32(4);
    EXPECT_EQ(PackageChecksumOfBytes(words, 4), 1u);
    // Trailer size 0: size 16 -> words leave 12 and 8 summed, 4 and 0 not -> 3.
    EXPECT_EQ(PackageChecksumOfBytes(words, 0), 3u);
    // A partial last word is not summed: 18 bytes, trailer 0 -> 14, 10, 6 summed.
    EXPECT_EQ(PackageChecksumOfBytes(words + "\x07\x07", 0), 1u + 2u + 3u);
    // Empty file.
    EXPECT_EQ(PackageChecksumOfBytes("", 74), 0u);

    // PE file of 600 bytes whose word at 252 is 600: size 600 - 74 - 512 = 14;
    // summing starts at 512; words leave 10 and 6 -> summed; the sum wraps.
    std::string pe = StubImage(600);
    Put32(pe, 252, 600);
    Put32(pe, 512, 0xFFFFFFFFu);
    Put32(pe, 516, 2);
    Put32(pe, 520, 1000);  // leaves 2: not summed
    // 0xFFFFFFFF + 2 wraps to 1 in 32 bits. The word at 520 is left out, so the result is 1.
    EXPECT_EQ(PackageChecksumOfBytes(pe, 74), 1u);

    // Word at 252 larger than the file: size 10000 - 74 - 512 stays above 4
    // after all 22 words at 512..599 (value 2 each), then + 1234 for the read.
    std::string big = StubImage(600);
    Put32(big, 252, 10000);
    for (size_t at = 512; at < 600; at += 4) Put32(big, at, 2);
    EXPECT_EQ(PackageChecksumOfBytes(big, 74), 22u * 2 + 1234);

    // PE file whose word at 252 is 0: summing starts at 0 over size - trailer.
    std::string zeroEnd = StubImage(600);
    Put32(zeroEnd, 0, 0x5A4D);  // "MZ" as a word: summed
    // size 600 - 590 = 10: word 0 leaves 6 (summed), word 1 leaves 2.
    EXPECT_EQ(PackageChecksumOfBytes(zeroEnd, 590), 0x5A4Du);
}

TEST(PackageChecksum, LargeFilesAlwaysPassAndFullReadsAddTheConstant) {
    // 51200 zero bytes, trailer 74: size 51126; after each of the 12 full reads
    // of 4096 bytes the size is still above 4 -> 12 * 1234; the 13th read of
    // 2048 bytes takes it below.
    const std::string zeros(51200, '\0');
    // Each of the 12 full reads adds 1234, as in the case above, and the zero bytes add nothing to
    // the sum.
    EXPECT_EQ(PackageChecksumOfBytes(zeros, 74), 12u * 1234);
    // A file one byte longer, filled with 0x11, gives kChecksumOff instead of a sum.
    EXPECT_EQ(PackageChecksumOfBytes(std::string(51201, '\x11'), 74), kChecksumOff);

    const std::string path = TempPath("cs.bin");
    WriteFile(path, zeros);
    // The path-based PackageChecksum gives the same result as the byte-based one, and a 3 MiB file
    // also gives kChecksumOff.
    EXPECT_EQ(PackageChecksum(path, 74), 12u * 1234);
    WriteFile(path, std::string(3u << 20, '\x11'));
    EXPECT_EQ(PackageChecksum(path, 74), kChecksumOff);
    std::remove(path.c_str());
}

// --- tokens -------------------------------------------------------------------------

TEST(PackageToken, DescramblesHandBuiltToken) {
    // Token "AB", prefix p=1, suffix q=1, key 0x10, last byte 0x05.
    // Stored bytes: 15 | 11 11 68 51 52 | 47 (check: 8-bit sum of the others) | 05
    // as hexadecimal "1511116851524705", each character code raised by 50.
    const std::string scrambled = "cgcccchjgcgdfibg";
    // The fixture's scrambler must first reproduce the hand-derived string, so a fault in the
    // fixture is told apart from one in DescrambleItem.
    EXPECT_EQ(ScrambleTokenByHand("AB", 0x10, 0x05, 1, 1), scrambled);
    EXPECT_EQ(DescrambleItem(scrambled), "AB");

    // Other keys, last bytes and filler lengths round-trip too, as does an empty token.
    EXPECT_EQ(DescrambleItem(ScrambleTokenByHand("Secret-Token_42", 0x5A, 0xC3, 4, 7)), "Secret-Token_42");
    EXPECT_EQ(DescrambleItem(ScrambleTokenByHand("", 0x01, 0x02, 2, 3)), "");
}

TEST(PackageToken, DamagedTokensFallBackToRandomNumbers) {
    const std::string good = "cgcccchjgcgdfibg";
    std::string badCheck = good;
    badCheck[13] = 'h';  // one hex digit of the check value changed
    // Each input fails a different step: empty, too short, only 4 bytes, odd length, or characters
    // that are not hexadecimal.
    const char* cases[] = {"", "ab", "cgcccchj" /* 4 bytes */, "cgcccchjg" /* odd length */,
                           "zzzzzzzzzzzz" /* not hexadecimal */};
    // A fallback is a decimal string of one to five digits with a value of at most 99998. The
    // exact number is random and is not checked.
    auto isFallback = [](const std::string& s) {
        if (s.empty() || s.size() > 5) return false;
        for (char c : s)
            if (c < '0' || c > '9') return false;
        return std::stoi(s) <= 99998;
    };
    for (const char* c : cases) EXPECT_TRUE(isFallback(DescrambleItem(c))) << c;
    // A wrong check value alone is enough to reject an otherwise well-formed token.
    EXPECT_TRUE(isFallback(DescrambleItem(badCheck)));
    // A valid check value but prefix and suffix lengths that do not fit: n = 6, p = 5, q = 1.
    EXPECT_TRUE(isFallback(DescrambleItem(ScrambleBytesByHand(std::string("\x05\x01\x41", 3), 0x10, 0x05))));
    // The same bytes with p = 1 fit: n - p - q - 4 = 0, an empty token.
    EXPECT_EQ(DescrambleItem(ScrambleBytesByHand(std::string("\x01\x01\x41", 3), 0x10, 0x05)), "");
}

TEST(PackageToken, PackageAndSetupTokens) {
    const std::string t1 = ScrambleTokenByHand("pkg-token", 0x33, 0x44, 2, 2);
    const std::string t2 = ScrambleTokenByHand("setup-token", 0x21, 0x7F, 3, 1);
    const std::string t2b = ScrambleTokenByHand("setup-token", 0x66, 0x01, 5, 4);  // same token, other bytes
    // make builds a package whose agent list carries agentToken and, when download is set, a
    // download list carrying setupToken.
    auto make = [](const std::string& agentToken, const std::string& setupToken, bool download) {
        PackageLayout l;
        l.headerBlocks = {kLang, "|u|a.info|a.exe|" + agentToken + "|0|"};
        if (download) l.headerBlocks.push_back("|base|Setup.exe|0|" + setupToken + "|10|");
        TGFileInfo info;
        info.CreateFromBytes(BuildPackage(l));
        return info;
    };
    TGFileInfo a = make(t1, t2, true), b = make(t1, t2b, true), c = make(t1, t1, true);
    EXPECT_EQ(a.PackageToken(false), t1);
    EXPECT_EQ(a.PackageToken(true), "pkg-token");
    EXPECT_EQ(a.SetupToken(false), t2);
    EXPECT_EQ(a.SetupToken(true), "setup-token");
    // SameSetupToken compares descrambled tokens. b's scrambled string differs from a's but holds
    // the same token, so they match; c holds "pkg-token" as its setup token, so it does not.
    EXPECT_TRUE(a.SameSetupToken(b));
    EXPECT_FALSE(a.SameSetupToken(c));

    // No download list: both setup tokens fall back to different random numbers.
    TGFileInfo x = make(t1, "", false), y = make(t1, "", false);
    EXPECT_EQ(x.SetupFileName(), "");
    EXPECT_FALSE(x.SameSetupToken(y));
    // With no download list each side falls back to a random number, so a package does not match
    // even itself.
    EXPECT_FALSE(x.SameSetupToken(x));
}

TEST(PackageToken, SplitInformText) {
    const std::string token = ScrambleTokenByHand("inform-token", 0x12, 0x34, 1, 2);
    std::string t, body;
    // The first field is skipped and the second is descrambled into t. The next two fields are
    // skipped, and everything after the fourth '|' is the body, bars included.
    SplitInformText("head|" + token + "|x|y|Body <B>text</B>|with|bars", t, body);
    EXPECT_EQ(t, "inform-token");
    EXPECT_EQ(body, "Body <B>text</B>|with|bars");

    // Nothing after the fourth '|' gives an empty body.
    SplitInformText("a|" + token + "|b|c|", t, body);
    EXPECT_EQ(t, "inform-token");
    EXPECT_EQ(body, "");

    // With fewer fields the body is empty, and t is not the raw second field, because "two" fails
    // descrambling.
    SplitInformText("only|two|fields", t, body);
    EXPECT_EQ(body, "");
    EXPECT_NE(t, "two");
}
