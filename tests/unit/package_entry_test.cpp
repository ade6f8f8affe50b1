// File entries: content header parsing, inflate and the block walk of a package.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "package/entry.h"
#include "package/packx.h"
#include "package_fixture.h"

using namespace kx;
using namespace kx::testpkg;

namespace {
// Tests the reading side of packages. ParseEntryContent splits an entry's content into header
// fields and data, InflateEntry decodes a zlib block within a size limit, and PackageBlockReader
// walks length-prefixed blocks from bytes or from a file. EntryStream sits on the reader: it takes
// a block length from Begin, then one ReadHeader call, then NextData calls until false, and it is
// reused across entries. Packages and blocks come from the package_fixture helpers. kZero is the
// single 0 byte that ends an entry header.
const std::string kZero(1, '\0');
}

// Each case is one entry's content with the expected fields. dataOffset is the index just past the
// 0 byte: "|Engine.exe*|1234|" is 18 bytes, so data starts at 19.
TEST(PackageEntry, ParseContentTable) {
    struct Case {
        std::string content;
        bool ok;
        std::string name;
        uint32_t time;
        bool isMain;
        std::string mainLine;
        size_t dataOffset;
    } cases[] = {
        {"|Engine.exe*|1234|" + kZero + "MZdata", true, "Engine.exe", 1234, true, "Engine.exe*", 19},
        {"|Engine.exe* /X /Y=2|0|" + kZero, true, "Engine.exe", 0, true, "Engine.exe* /X /Y=2", 24},
        {"|00001#a.txt|1404383234|" + kZero + "abc", true, "00001#a.txt", 1404383234u, false, "", 25},
        {"|sub\\b.dat||" + kZero + "x", true, "sub\\b.dat", 0, false, "", 13},
        {"|c.txt|noon|" + kZero, true, "c.txt", 0, false, "", 13},
        // A time written as a signed 32-bit number keeps its bits.
        {"|d.txt|-1|" + kZero, true, "d.txt", 0xFFFFFFFFu, false, "", 11},
        {"|e.txt|99999999999|" + kZero, true, "e.txt", 0, false, "", 20},
        // A "*" outside the name: the whole header is the main line.
        {"|f.txt|0|*|" + kZero, true, "f.txt", 0, true, "|f.txt|0|*|", 12},
        // A header that is no closed list has no name; its "*" still marks it.
        {"Engine.exe*" + kZero, true, "", 0, true, "Engine.exe*", 12},
        {kZero + "data", true, "", 0, false, "", 1},
        {"|a.txt|0|no zero byte", false, "", 0, false, "", 0},
        {"", false, "", 0, false, "", 0},
    };
    // The time field is decimal. Text that is not a number, or a value past 32 bits, gives 0,
    // while "-1" keeps its bits. Content with no 0 byte, or empty content, fails, leaves the
    // fields empty and sets offset to 0 rather than leaving the 99 it started with.
    for (const auto& c : cases) {
        EntryHeader h;
        size_t offset = 99;
        EXPECT_EQ(ParseEntryContent(c.content, h, offset), c.ok) << c.content;
        EXPECT_EQ(h.name, c.name) << c.content;
        EXPECT_EQ(h.dosTime, c.time) << c.content;
        EXPECT_EQ(h.isMain, c.isMain) << c.content;
        EXPECT_EQ(h.mainLine, c.mainLine) << c.content;
        EXPECT_EQ(offset, c.dataOffset) << c.content;
        if (c.ok) {
            // On success h.header holds exactly the bytes before the 0 byte.
            EXPECT_EQ(h.header, c.content.substr(0, c.content.find('\0'))) << c.content;
        }
    }
}

TEST(PackageEntry, InflateRoundTripAndGrowth) {
    std::string big;
    // The 200000-byte input steps through the letters by i * 7919 mod 26, so it compresses less
    // well than a run of one letter.
    for (int i = 0; i < 200000; ++i) big += char('a' + (i * 7919 % 26));
    const std::string cases[] = {"", "x", std::string(100000, 'z'), big};
    for (const auto& plain : cases) {
        const std::string z = Zlib(plain);
        std::string out, error;
        int grows = 0;
        // The limit equals the plain size, the tightest limit that passes, even 0 for the empty
        // case; the callback counts how often the output buffer grows.
        EXPECT_TRUE(InflateEntry(z.data(), z.size(), plain.size(), out, error, [&] { ++grows; })) << error;
        EXPECT_EQ(out, plain);
        EXPECT_TRUE(error.empty());
        // Geometric growth: a 100000-byte run compressed to ~100 bytes grows few times.
        EXPECT_LT(grows, 20);
    }
}

TEST(PackageEntry, InflateFailures) {
    const std::string plain(5000, 'q');
    const std::string z = Zlib(plain);
    std::string out, error;

    // Exactly at the limit passes; one byte less fails.
    EXPECT_TRUE(InflateEntry(z.data(), z.size(), 5000, out, error));
    EXPECT_FALSE(InflateEntry(z.data(), z.size(), 4999, out, error));
    EXPECT_NE(error.find("exceeds"), std::string::npos) << error;
    EXPECT_TRUE(out.empty());
    // A limit of 0 fails for any non-empty output.
    EXPECT_FALSE(InflateEntry(z.data(), z.size(), 0, out, error));

    // Truncated streams.
    for (size_t n : {size_t(0), size_t(1), size_t(2), z.size() / 2, z.size() - 1}) {
        // Every cut, from no bytes to one byte short, must fail, leave an error and clear out.
        EXPECT_FALSE(InflateEntry(z.data(), n, 1 << 20, out, error)) << n;
        EXPECT_FALSE(error.empty()) << n;
        EXPECT_TRUE(out.empty()) << n;
    }
    // Damaged header and damaged body.
    std::string bad = z;
    bad[0] = 0x00;
    EXPECT_FALSE(InflateEntry(bad.data(), bad.size(), 1 << 20, out, error));
    // The zeroed first byte is reported with the word "damaged".
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    bad = Zlib("some text that is long enough to carry a real deflate body, some text");
    bad[bad.size() - 2] ^= 0x5A;  // the Adler-32 check fails
    EXPECT_FALSE(InflateEntry(bad.data(), bad.size(), 1 << 20, out, error));
    EXPECT_FALSE(error.empty());
    const std::string junk = "not a zlib stream at all";
    EXPECT_FALSE(InflateEntry(junk.data(), junk.size(), 1 << 20, out, error));

    // Bytes after the end of the stream are ignored.
    const std::string padded = z + "tail";
    EXPECT_TRUE(InflateEntry(padded.data(), padded.size(), 1 << 20, out, error)) << error;
    EXPECT_EQ(out, plain);
    EXPECT_TRUE(error.empty());
}

TEST(PackageEntry, BlockWalkOverPackage) {
    // Header blocks come first and are returned as plain text, followed by a compressed entry, a
    // stored entry and a zero-length block.
    PackageLayout l;
    l.headerBlocks = {"|English|", "|u|a.info|a.exe|t|0|"};
    const std::string c1 = EntryContent("Engine.exe*", "0", "engine bytes");
    const std::string c2 = EntryContent("a.txt", "5", std::string(3000, 'a'));
    l.entries = {CompressedEntry(c1), StoredEntry(c2), Le32(0)};
    size_t entriesAt = 0, trailerAt = 0;
    const std::string file = BuildPackage(l, &trailerAt, &entriesAt);

    PackageBlockReader r;
    // The walk starts at offset 512 and runs to the file's end; the trailer is not returned as a
    // block.
    r.OpenBytes(file, 512, file.size());
    std::vector<int32_t> lengths;
    std::vector<std::string> blocks;
    int32_t len = 0;
    std::string bytes, error;
    while (r.Next(len, bytes, error)) {
        lengths.push_back(len);
        blocks.push_back(bytes);
    }
    EXPECT_TRUE(error.empty()) << error;
    ASSERT_EQ(blocks.size(), 5u);
    EXPECT_EQ(blocks[0], "|English|");
    EXPECT_EQ(blocks[1], "|u|a.info|a.exe|t|0|");
    // A positive length marks the compressed block, whose bytes are the raw zlib stream. The
    // stored block's length is the negated content size, and its bytes are the content itself.
    EXPECT_GT(lengths[2], 0);
    std::string inflated;
    ASSERT_TRUE(InflateEntry(blocks[2].data(), blocks[2].size(), 1 << 20, inflated, error));
    EXPECT_EQ(inflated, c1);
    EXPECT_EQ(lengths[3], -int32_t(c2.size()));
    EXPECT_EQ(blocks[3], c2);
    // A zero length is returned as an empty block, not treated as an error.
    EXPECT_EQ(lengths[4], 0);
    EXPECT_TRUE(blocks[4].empty());
    EXPECT_EQ(r.Position(), trailerAt);  // exactly 74 bytes left: stop
    EXPECT_EQ(r.BlocksRead(), 5u);
    EXPECT_TRUE(r.Done());
    // Once the reader is done, Next keeps returning false without setting an error.
    EXPECT_FALSE(r.Next(len, bytes, error));
    EXPECT_TRUE(error.empty());
}

TEST(PackageEntry, BlockWalkStopsOnlyBelowSeventyFiveBytes) {
    // Region: one block of 1 byte, then 75 bytes: a second block is read.
    std::string region = Block("A") + Block(std::string(71, 'B'));  // 5 + 75 bytes
    PackageBlockReader r;
    r.OpenBytes(region, 0, region.size());
    int32_t len = 0;
    std::string bytes, error;
    ASSERT_TRUE(r.Next(len, bytes, error));
    EXPECT_EQ(bytes, "A");
    ASSERT_TRUE(r.Next(len, bytes, error)) << error;
    EXPECT_EQ(bytes.size(), 71u);
    // No bytes remain after the second block, so the walk ends without an error.
    EXPECT_FALSE(r.Next(len, bytes, error));
    EXPECT_TRUE(error.empty());

    // The first block is read even when fewer than 75 bytes remain.
    const std::string tiny = Block("xy");
    // OpenBytes can reopen the same reader on other bytes.
    r.OpenBytes(tiny, 0, tiny.size());
    ASSERT_TRUE(r.Next(len, bytes, error));
    EXPECT_EQ(bytes, "xy");
    EXPECT_FALSE(r.Next(len, bytes, error));
    EXPECT_TRUE(error.empty());
}

TEST(PackageEntry, BlockWalkRefusesDamagedLengths) {
    const std::string filler(200, '.');
    struct Case {
        const char* what;
        std::string region;
        uint64_t end;  // 0: the region's size
    } cases[] = {
        {"length past the end", Le32(500) + filler, 0},
        {"negative length past the end", Le32(uint32_t(-500)) + filler, 0},
        {"minimum int length", Le32(0x80000000u) + filler, 0},
        {"length one past the end", Le32(201) + filler, 0},
        {"no room for the length", "ab", 0},
        {"end before the block's bytes", Block(filler), 100},
    };
    // Each length is one the bytes after it cannot satisfy, or an end that cuts the block.
    // 0x80000000 is the smallest 32-bit int, and its magnitude does not fit in an int32. Each
    // failure must report an error, hand out no bytes and leave the reader done, so a second Next
    // fails as well.
    for (const auto& c : cases) {
        PackageBlockReader r;
        r.OpenBytes(c.region, 0, c.end ? c.end : c.region.size());
        int32_t len = 0;
        std::string bytes, error;
        EXPECT_FALSE(r.Next(len, bytes, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(bytes.empty()) << c.what;
        EXPECT_TRUE(r.Done()) << c.what;
        EXPECT_FALSE(r.Next(len, bytes, error)) << c.what;
    }
    // The same block fits exactly when the length is right.
    const std::string exact = Le32(200) + filler;
    PackageBlockReader r;
    r.OpenBytes(exact, 0, exact.size());
    int32_t len = 0;
    std::string bytes, error;
    EXPECT_TRUE(r.Next(len, bytes, error)) << error;
    EXPECT_EQ(bytes.size(), 200u);

    // A limit on the block size.
    r.OpenBytes(exact, 0, exact.size());
    // The maximum is set after opening, and it makes the 200-byte block fail with a message saying
    // the block is larger.
    r.SetMaxBlock(100);
    EXPECT_FALSE(r.Next(len, bytes, error));
    EXPECT_NE(error.find("larger"), std::string::npos) << error;
}

TEST(PackageEntry, BlockWalkOverFileWithPump) {
    PackageLayout l;
    l.headerBlocks = {"|English|", "|u|a.info|a.exe|t|0|"};
    const std::string data(200000, 'd');
    l.entries = {StoredEntry(EntryContent("big.bin", "0", data))};
    size_t trailerAt = 0;
    const std::string file = BuildPackage(l, &trailerAt);
    // The file name carries the process id, so concurrent runs write separate files in the test
    // temp folder.
    const std::string path = testing::TempDir() + "kx_walk_" + std::to_string(getpid()) + ".exe";
    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f.write(file.data(), std::streamsize(file.size()));
    }
    TGFileInfo info(path);
    ASSERT_TRUE(info.HasPackage());

    PackageBlockReader r;
    std::string error;
    // TGFileInfo finds the package in the written file. Its entries start and trailer offset bound
    // the walk, with 74 added so the end takes in the trailer.
    ASSERT_TRUE(r.Open(path, info.EntriesStart(), info.TrailerOffset() + 74, error)) << error;
    int pumps = 0;
    // The pump callback is counted. The block is just over 200000 bytes and reads are at most
    // 65536 bytes, so four reads are needed: three cover only 196608 bytes.
    r.SetPump([&] { ++pumps; });
    int32_t len = 0;
    std::string bytes;
    ASSERT_TRUE(r.Next(len, bytes, error)) << error;
    EntryHeader h;
    size_t offset = 0;
    ASSERT_TRUE(ParseEntryContent(bytes, h, offset));
    EXPECT_EQ(h.name, "big.bin");
    EXPECT_EQ(bytes.substr(offset), data);
    EXPECT_EQ(pumps, 4);  // 200000+ bytes in reads of at most 64 KiB
    EXPECT_FALSE(r.Next(len, bytes, error));
    EXPECT_TRUE(error.empty());
    // The file is removed first, so the following Open on the same path must fail with an error.
    std::remove(path.c_str());

    PackageBlockReader missing;
    EXPECT_FALSE(missing.Open(path, 0, 100, error));
    EXPECT_FALSE(error.empty());
}

// --- the entry stream ----------------------------------------------------------------

namespace {

// Data that compresses, but not to nothing: words from a small generator.
std::string Generated(size_t n, uint32_t seed = 1) {
    std::string s;
    s.reserve(n + 16);
    // Appends words made of "w" and a number from 0 to 976, taken from the top bits of a linear
    // congruential state, each ended by a blank or a newline chosen by bit 8; the text is then cut
    // to exactly n bytes. The seed picks the sequence.
    uint32_t x = seed;
    while (s.size() < n) {
        x = x * 1664525u + 1013904223u;
        s += "w" + std::to_string((x >> 20) % 977) + (x & 0x100 ? " " : "\n");
    }
    s.resize(n);
    return s;
}

// What one entry yielded while streamed: whether its header parsed, the header itself, all data
// joined, how many pieces came and the size of the largest one.
struct Streamed {
    bool headerOk = false;
    EntryHeader header;
    std::string data;
    size_t pieces = 0;
    size_t largestPiece = 0;
    std::string error;  // of the header or of the data
};

// Streams every entry of blocks followed by a trailer's room, as extraction does.
std::vector<Streamed> StreamAll(const std::string& blocks, uint64_t maxContent = UINT64_MAX) {
    // The 74 filler bytes leave fewer than 75 bytes once the last block is read, so Begin stops
    // there without an error.
    const std::string region = blocks + std::string(74, 't');
    PackageBlockReader r;
    r.OpenBytes(region, 0, region.size());
    EntryStream s;
    std::vector<Streamed> out;
    int32_t length = 0;
    std::string error;
    // Begin gives the next block's length. Start binds the stream to that block and the content
    // limit, and ReadHeader is called before any NextData.
    while (r.Begin(length, error)) {
        Streamed e;
        s.Start(r, length, maxContent);
        // A failed header skips the data, but the entry is still recorded and the walk goes on to
        // the next block.
        e.headerOk = s.ReadHeader(e.header, e.error);
        if (e.headerOk) {
            const char* data = nullptr;
            size_t size = 0;
            while (s.NextData(data, size, e.error)) {
                e.data.append(data, size);
                ++e.pieces;
                e.largestPiece = std::max(e.largestPiece, size);
            }
            // DataSize must equal the bytes handed out, even when the stream stopped with an
            // error.
            EXPECT_EQ(s.DataSize(), e.data.size());
        }
        out.push_back(e);
    }
    EXPECT_TRUE(error.empty()) << error;
    return out;
}

}  // namespace

TEST(EntryStream, StreamsCompressedAndStoredEntriesInBoundedPieces) {
    // The sizes sit around the piece size: below it, exactly on it, one byte over, and three and a
    // half pieces.
    const size_t piece = EntryStream::kEntryPiece;
    const std::vector<std::string> sizes_data = {"", "x", Generated(piece - 20), Generated(piece), Generated(piece + 1),
                                                 Generated(3 * piece + piece / 2, 7)};
    for (const auto& data : sizes_data) {
        const std::string content = EntryContent("dir\\f.bin", "1404383234", data);
        // Two entries in a row: the stream is reused and reset between them.
        const std::string region = CompressedEntry(content) + StoredEntry(content) + CompressedEntry(content);
        const auto entries = StreamAll(region);
        ASSERT_EQ(entries.size(), 3u);
        for (const auto& e : entries) {
            SCOPED_TRACE(data.size());
            EXPECT_TRUE(e.headerOk) << e.error;
            EXPECT_TRUE(e.error.empty()) << e.error;
            EXPECT_EQ(e.header.name, "dir\\f.bin");
            EXPECT_EQ(e.header.dosTime, 1404383234u);
            EXPECT_TRUE(e.data == data) << e.data.size() << " bytes instead of " << data.size();
            // No piece may be larger than kEntryPiece, whatever the entry size.
            EXPECT_LE(e.largestPiece, piece);
        }
        // A large entry comes in several pieces, never held whole.
        if (data.size() > 2 * piece) {
            EXPECT_GE(entries[0].pieces, 3u);
            EXPECT_GE(entries[1].pieces, 3u);
        }
    }
}

TEST(EntryStream, HeaderWithoutDataAndMainLine) {
    const auto entries = StreamAll(CompressedEntry("|Engine.exe* /S|0|") + StoredEntry(std::string("\0tail", 5)) +
                                   CompressedEntry(EntryContent("Engine.exe* /X", "0", "MZ")));
    // The first entry's content has no 0 byte, the second starts with one, and the third is a
    // normal main entry with data.
    ASSERT_EQ(entries.size(), 3u);
    // No 0 byte: all of it is the header, there is no data.
    EXPECT_TRUE(entries[0].headerOk);
    EXPECT_EQ(entries[0].header.name, "Engine.exe");
    EXPECT_EQ(entries[0].header.mainLine, "Engine.exe* /S");
    EXPECT_TRUE(entries[0].data.empty());
    // An empty header.
    EXPECT_TRUE(entries[1].headerOk);
    EXPECT_TRUE(entries[1].header.header.empty());
    EXPECT_EQ(entries[1].data, "tail");
    EXPECT_TRUE(entries[2].header.isMain);
    EXPECT_EQ(entries[2].data, "MZ");
}

TEST(EntryStream, DamagedAndTruncatedStreamsAreReported) {
    // Three pieces of generated words give a zlib stream long enough to be damaged in separate
    // places.
    const std::string data = Generated(3 * EntryStream::kEntryPiece, 3);
    const std::string z = Zlib(EntryContent("big.bin", "0", data));
    ASSERT_GT(z.size(), 1000u);
    std::string late = z;  // damage near the end, after pieces were handed out
    late[z.size() - 200] = char(late[z.size() - 200] ^ 0x55);
    std::string early = z;  // damage in the first bytes of the stream
    early[5] = char(early[5] ^ 0xFF);
    std::string check = z;  // the Adler-32 check value at the end
    check[z.size() - 1] = char(check[z.size() - 1] ^ 1);
    struct Case {
        const char* what;
        std::string block;
        const char* error;  // part of the error text
        bool dataBefore;    // some data was handed out before the damage showed
    } cases[] = {
        {"late flip", Block(late), "damaged", true},
        {"early flip", Block(early), "damaged", false},
        {"check value", Block(check), "damaged", true},
        {"truncated in the middle", Block(z.substr(0, z.size() / 2)), "ends early", true},
        {"truncated by one byte", Block(z.substr(0, z.size() - 1)), "ends early", true},
        {"truncated in the header", Block(z.substr(0, 2)), "ends early", false},
        {"no zlib stream", Block("this is no zlib stream at all"), "damaged", false},
    };
    // A late flip, a bad check value and cuts after the start all show up after data was handed
    // out; damage in the first bytes and a non-zlib block yield no data.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each damaged block is followed by a small stored entry, which must still stream whole.
        const auto entries = StreamAll(c.block + StoredEntry(EntryContent("next.txt", "0", "n")));
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_NE(entries[0].error.find(c.error), std::string::npos) << entries[0].error;
        // In every case less than the full data comes out.
        EXPECT_LT(entries[0].data.size(), data.size());
        EXPECT_EQ(!entries[0].data.empty(), c.dataBefore) << entries[0].data.size();
        // The walk goes on behind the damaged block.
        EXPECT_EQ(entries[1].data, "n");
    }
}

TEST(EntryStream, LimitOfTheContentAndBytesAfterTheStream) {
    // The limit counts the whole inflated content, header and 0 byte included, not only the data.
    const std::string content = EntryContent("a.txt", "0", Generated(5000));
    // Exactly the content fits; one byte less is damage.
    auto fits = StreamAll(CompressedEntry(content), content.size());
    ASSERT_EQ(fits.size(), 1u);
    EXPECT_TRUE(fits[0].error.empty()) << fits[0].error;
    auto over = StreamAll(CompressedEntry(content), content.size() - 1);
    ASSERT_EQ(over.size(), 1u);
    EXPECT_NE(over[0].error.find("exceeds"), std::string::npos) << over[0].error;
    // Stored content is bounded by its block alone.
    auto stored = StreamAll(StoredEntry(content), 10);
    EXPECT_TRUE(stored[0].error.empty()) << stored[0].error;
    // Bytes after the end of the stream are ignored.
    auto padded = StreamAll(Block(Zlib(content) + "trailing junk"));
    ASSERT_EQ(padded.size(), 1u);
    EXPECT_TRUE(padded[0].error.empty()) << padded[0].error;
    // The data is the content after its first 0 byte.
    EXPECT_EQ(padded[0].data, content.substr(content.find('\0') + 1));
}

TEST(EntryStream, OverlongHeaderIsRefused) {
    // A name kMaxHeader + 10 bytes long makes the header too long in both compressed and stored
    // form, and the error text contains "passes".
    const std::string name(EntryStream::kMaxHeader + 10, 'n');
    for (bool compressed : {true, false}) {
        const std::string content = "|" + name + "|0|" + std::string(1, '\0') + "data";
        const auto entries = StreamAll(compressed ? CompressedEntry(content) : StoredEntry(content));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_FALSE(entries[0].headerOk);
        EXPECT_NE(entries[0].error.find("passes"), std::string::npos) << entries[0].error;
    }
    // The longest header accepted.
    const std::string longest = "|" + std::string(EntryStream::kMaxHeader - 4, 'n') + "|0|";
    // A bar, the name, a bar, "0" and a bar: 1 + (kMaxHeader - 4) + 3 is exactly kMaxHeader.
    ASSERT_EQ(longest.size(), EntryStream::kMaxHeader);
    const auto entries = StreamAll(CompressedEntry(longest + std::string(1, '\0') + "d"));
    EXPECT_TRUE(entries[0].headerOk) << entries[0].error;
    EXPECT_EQ(entries[0].data, "d");
}

TEST(EntryStream, BlockPiecesComeFromReadsOfAtMost64KiB) {
    const std::string big(200000, 'b');
    // A 200000-byte block, a 6-byte block and 74 bytes of trailer room, walked with Begin and
    // Piece directly.
    const std::string region = Block(big) + Block("second") + std::string(74, 't');
    PackageBlockReader r;
    r.OpenBytes(region, 0, region.size());
    int reads = 0;
    r.SetPump([&] { ++reads; });
    int32_t length = 0;
    std::string error;
    ASSERT_TRUE(r.Begin(length, error));
    EXPECT_EQ(length, 200000);
    // Read only part of the block; the next Begin goes past the rest of it.
    const char* data = nullptr;
    size_t size = 0;
    std::string got;
    // Piece hands out at most 64 KiB of the current block per call.
    ASSERT_TRUE(r.Piece(data, size, error));
    EXPECT_LE(size, 65536u);
    got.append(data, size);
    ASSERT_TRUE(r.Piece(data, size, error));
    got.append(data, size);
    EXPECT_EQ(got, big.substr(0, got.size()));
    // Begin passes over what is still unread of the first block and reports the second block's
    // length.
    ASSERT_TRUE(r.Begin(length, error)) << error;
    EXPECT_EQ(length, 6);
    got.clear();
    while (r.Piece(data, size, error)) got.append(data, size);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(got, "second");
    EXPECT_EQ(reads, 3);  // two for the first block's start, one for the second block and the rest
    // Only 74 bytes remain, so the walk ends.
    EXPECT_FALSE(r.Begin(length, error));
    EXPECT_TRUE(error.empty());
}
