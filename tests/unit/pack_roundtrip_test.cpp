// Packages written by the writer, read back by the reader: trailer field by
// field, header blocks and tokens through TGFileInfo, the checksum as the
// extraction verifies it, and the entries walked and inflated the way the stub
// extracts them (across volumes, appending split files).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "package/entry.h"
#include "package/pack_writer.h"
#include "package/package_io.h"
#include "package/packx.h"
#include "util/ksub.h"
#include "util/utils.h"

using namespace kx;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes. A path that cannot be opened gives an empty string instead of
// an error, so a comparison against it fails rather than throws.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Creates the parent folders first, so nested payload paths such as "data/sub/empty.bin" can be
// written in one call. The trunc flag replaces any earlier bytes completely.
void WriteAll(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

// Deterministic pseudo-random bytes: a linear congruential step per byte, keeping the bits from
// position 23 upward, truncated to a char. The same seed always gives the same bytes, so repeated
// packs stay comparable. The tests rely on these bytes not shrinking under compression.
std::string Noise(size_t n, uint32_t seed) {
    std::string s(n, '\0');
    for (auto& c : s) c = char((seed = seed * 1103515245u + 12345u) >> 23);
    return s;
}

// Highly repetitive text that compresses well. Each line embeds the current length, and the final
// resize cuts the result to exactly n bytes.
std::string Text(size_t n) {
    std::string s;
    while (s.size() < n) s += "line " + std::to_string(s.size()) + " of some setup text\n";
    s.resize(n);
    return s;
}

// What the stub's extraction gets out of a package (and its volumes).
struct Extracted {
    // Entry name (backslash separated) to its content. Split pieces are appended in the order the
    // walk meets them.
    std::map<std::string, std::string> files;
    // The DOS time of the last piece seen for each name.
    std::map<std::string, uint32_t> times;
    // How many entries carried each name, which counts the pieces a file was split into.
    std::map<std::string, int> pieces;
    // Blocks taken as header blocks rather than entries. The count is governed by the first
    // trailer's blockCount.
    std::vector<std::string> headerBlocks;
    // One trailer per volume visited, in order, including a volume whose checksum failed.
    std::vector<PackageTrailer> trailers;
    // Set from the entry flagged as the main program. It stays empty when no entry carries the
    // flag.
    std::string mainLine;
    // Size of the largest single piece of file data after its entry header, used to check the
    // split bound.
    size_t largestPiece = 0;
    // Cleared when a volume's checksum mismatches. The walk then stops, but ExtractLikeStub still
    // reports success, so tests check this flag separately.
    bool checksumOk = true;
    // Volumes whose trailer and blocks were fully walked; a volume that fails its checksum is not
    // counted.
    int volumes = 0;
};

// The extraction loop: per volume the checksum, then the block walk from the
// trailer's start; the block counter runs across volumes, so only the first
// volume has header blocks; same names append.
::testing::AssertionResult ExtractLikeStub(const std::string& source, Extracted& x) {
    // When extraction starts from a ".001" volume, the suffix is dropped to get the base name. For
    // example, "Setup.exe.001" gives "Setup.exe", and later volumes are named from that base plus
    // ZeroPad of the next number with width 3.
    std::string base = source;
    if (base.size() >= 4 && base.compare(base.size() - 4, 4, ".001") == 0) base.resize(base.size() - 4);
    std::string path = source;
    // Not reset per volume. After volume 1 has yielded blockCount header blocks, every block in
    // later volumes is treated as an entry.
    uint64_t b = 0;
    for (int v = 1;; ++v) {
        if (!fs::exists(path)) return ::testing::AssertionFailure() << "missing volume " << path;
        PackageTrailer t;
        if (!ReadPackageTrailer(path, t)) return ::testing::AssertionFailure() << "no trailer in " << path;
        x.trailers.push_back(t);
        // The checksum is computed with the trailer size passed in. A volume passes when the sums
        // agree or when either side is kChecksumOff, which large packages store instead of a real
        // sum.
        const uint32_t sum = PackageChecksum(path, t.size);
        if (!(sum == t.checksum || sum == kChecksumOff || t.checksum == kChecksumOff)) {
            x.checksumOk = false;
            return ::testing::AssertionSuccess();
        }
        // A zero package end falls back to the file's real size as the end of the block walk.
        uint64_t end = GetPackageEndOfFile(path);
        if (end == 0) end = fs::file_size(path);
        // Only a trailer carrying the package magic gets a block walk. Any other volume is still
        // counted, and its next-volume bit is still followed.
        if (t.magic == kPackageMagic) {
            PackageBlockReader r;
            std::string err;
            if (!r.Open(path, t.start, end, err)) return ::testing::AssertionFailure() << err;
            int32_t len = 0;
            std::string bytes;
            // Next returns false both at the normal end and on error. Only a non-empty err after
            // the loop marks a failed walk.
            while (r.Next(len, bytes, err)) {
                if (++b <= t.blockCount) {
                    x.headerBlocks.push_back(bytes);
                    continue;
                }
                std::string content = bytes;
                // A positive block length marks compressed data, inflated with an output cap of 1
                // GiB. Other blocks are used as stored.
                if (len > 0 && !InflateEntry(bytes.data(), bytes.size(), 1u << 30, content, err))
                    return ::testing::AssertionFailure() << "inflate: " << err;
                EntryHeader h;
                size_t off = 0;
                // ParseEntryContent splits the entry header from the file data; off is where the
                // data begins. An entry whose header is empty is skipped.
                if (!ParseEntryContent(content, h, off)) return ::testing::AssertionFailure() << "no header end";
                if (h.header.empty()) continue;
                if (h.isMain) x.mainLine = h.mainLine;
                // Appending rather than assigning lets the pieces of a split file rejoin in order.
                // The times and pieces maps below are keyed the same way.
                x.files[h.name] += content.substr(off);
                x.times[h.name] = h.dosTime;
                x.pieces[h.name]++;
                x.largestPiece = std::max(x.largestPiece, content.size() - off);
            }
            if (!err.empty()) return ::testing::AssertionFailure() << "block walk: " << err;
        }
        ++x.volumes;
        // The walk continues only while the current trailer has the next-volume bit. The last
        // volume ends the loop with success.
        if (!(t.options & kOptHasNextVolume)) break;
        path = base + "." + ZeroPad(v + 1, 3);
    }
    return ::testing::AssertionSuccess();
}

class PackRoundTrip : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name combines the process id with the test's name, so separate tests and
        // concurrent runs never share files. remove_all clears leftovers from an earlier run
        // before setup.
        root_ = fs::path(testing::TempDir()) /
                ("kx_pack_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "payload");
        // A 2048-byte fake stub with "MZ" at offset 0 and "PE" at 256, which is enough for the
        // writer to accept it as a stub. Bytes 248 to 255 stay zero, and the writer overwrites
        // them with the package end, as PlainSetupFieldByField checks.
        stub_ = std::string(2048, '\0');
        stub_[0] = 'M';
        stub_[1] = 'Z';
        stub_[256] = 'P';
        stub_[257] = 'E';
        // A patterned tail from offset 512 on, so a stub copied with shifted or dropped bytes
        // shows up in the byte comparisons.
        for (size_t i = 512; i < stub_.size(); ++i) stub_[i] = char(i * 13 + 1);
        WriteAll(P("stub.exe"), stub_);
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string P(const std::string& rel) const { return (root_ / rel).string(); }
    void Payload(const std::string& rel, const std::string& bytes) { WriteAll(P("payload/" + rel), bytes); }

    // Collects the payload folder again on every call, so files added between two calls are
    // packed. A collection failure is only an EXPECT, so the test still continues afterwards.
    PackOptions Options(const std::string& out = "Setup.exe") {
        PackOptions o;
        o.stubPath = P("stub.exe");
        o.outPath = P(out);
        std::string err;
        EXPECT_TRUE(CollectFolder(P("payload"), o.files, err)) << err;
        o.mainName = "Engine.exe";
        return o;
    }

    // The payload tree read back from disk, with '/' turned into '\\' to match entry names such as
    // "media\\movie.bin". Empty files are included, so they must also come out of extraction.
    std::map<std::string, std::string> Expected() const {
        std::map<std::string, std::string> m;
        for (const auto& e : fs::recursive_directory_iterator(root_ / "payload")) {
            if (!e.is_regular_file()) continue;
            std::string name = e.path().lexically_relative(root_ / "payload").generic_string();
            for (auto& c : name)
                if (c == '/') c = '\\';
            m[name] = ReadAll(e.path().string());
        }
        return m;
    }

    fs::path root_;
    std::string stub_;
};

}  // namespace

TEST_F(PackRoundTrip, PlainSetupFieldByField) {
    Payload("Engine.exe", Noise(3000, 1));
    Payload("data/readme.txt", Text(20000));
    Payload("data/sub/empty.bin", "");
    PackOptions o = Options();
    o.mainParams = "/S /LANG=en";
    o.options = kOptShowActivityBar | kOptShowTempNotice;
    o.formatByte = 1;
    PackReport rep;
    std::string err;
    ASSERT_TRUE(WritePackage(o, rep, err)) << err;
    // No volume size is set, so the package is a single output file.
    ASSERT_EQ(rep.files.size(), 1u);
    // One entry per file, the empty file included.
    EXPECT_EQ(rep.entries, 3u);

    const std::string file = ReadAll(o.outPath);
    // The stub is copied unchanged except for bytes 248 to 255. Offset 248 holds zero and offset
    // 252 holds the total file size, which GetPackageEndOfFile returns.
    EXPECT_EQ(file.compare(0, 248, stub_, 0, 248), 0);  // stub image kept...
    EXPECT_EQ(file.compare(256, stub_.size() - 256, stub_, 256), 0);
    EXPECT_EQ(LoadLE32(file.data() + 248), 0u);  // ...but for the package end
    EXPECT_EQ(LoadLE32(file.data() + 252), uint32_t(file.size()));
    EXPECT_EQ(GetPackageEndOfFile(o.outPath), file.size());

    PackageTrailer t;
    ASSERT_TRUE(ReadPackageTrailer(o.outPath, t));
    EXPECT_EQ(t.format, 1);
    EXPECT_EQ(t.blockCount, 2);
    EXPECT_EQ(t.zero, 0);
    // Entries begin right after the stub, so the trailer's start equals the stub length of 2048.
    EXPECT_EQ(t.start, stub_.size());
    EXPECT_EQ(t.entryCount, 3u);
    EXPECT_EQ(t.magic, kPackageMagic);
    for (uint8_t r : t.reserved) EXPECT_EQ(r, 0);
    // The nine space fields must equal what SpaceTally computes from the three file sizes 3000,
    // 20000 and 0.
    SpaceTally tally;
    for (uint64_t s : {3000ull, 20000ull, 0ull}) tally.Add(s);
    uint32_t space[9];
    tally.Fill(space);
    for (int k = 0; k < 9; ++k) EXPECT_EQ(t.space[k], space[k]) << k;
    EXPECT_EQ(t.reserved2, 0);
    EXPECT_EQ(t.options, kOptShowActivityBar | kOptShowTempNotice);
    EXPECT_EQ(t.internetSetup, 0);
    EXPECT_EQ(t.askBeforeDownload, 0);
    EXPECT_EQ(t.makeAgentCopy, 0);
    EXPECT_EQ(t.isAutoUpdate, 0);
    EXPECT_EQ(t.size, kTrailerSize);
    // A small file gets a real checksum, stored where the extraction reads it.
    ASSERT_LE(file.size(), 51200u);
    // The file was kept at or under 51200 bytes; the 80000-byte case below shows that a larger
    // package stores kChecksumOff instead. The stored value must match PackageChecksum and the
    // writer's report.
    EXPECT_NE(t.checksum, kChecksumOff);
    EXPECT_EQ(t.checksum, PackageChecksum(o.outPath, kTrailerSize));
    EXPECT_EQ(rep.files[0].checksum, t.checksum);

    TGFileInfo fi(o.outPath);
    ASSERT_TRUE(fi.HasPackage());
    EXPECT_TRUE(fi.ShowActivityBar());
    EXPECT_TRUE(fi.ShowTempNotice());
    EXPECT_FALSE(fi.IsSpanned());
    // These are the values TGFileInfo gives when the options set no agent or download data.
    EXPECT_EQ(SUB::Item(fi.AgentList(), 0), "http://");
    EXPECT_EQ(fi.AgentExeName(), ".exe");
    EXPECT_FALSE(fi.RunHidden());
    EXPECT_EQ(SUB::Item(fi.AgentList(), 4), "0");
    EXPECT_EQ(fi.PackageToken(false), "");  // no token: an empty item
    EXPECT_EQ(fi.DownloadList(), "");
    EXPECT_EQ(SUB::Value(SUB::Item(fi.LangBlock(), 0), "s0"), "Korvex Installation Suite");

    Extracted x;
    ASSERT_TRUE(ExtractLikeStub(o.outPath, x));
    EXPECT_TRUE(x.checksumOk);
    EXPECT_EQ(x.files, Expected());
    EXPECT_EQ(x.mainLine, "Engine.exe*/S /LANG=en");
    // Each entry's DOS time is the one collected for its file. The check below confirms the time
    // comes from the file itself and is not zero.
    for (const auto& f : o.files) EXPECT_EQ(x.times[f.name], f.dosTime) << f.name;
    uint32_t dos = 0;
    ASSERT_TRUE(FileDosTime(P("payload/Engine.exe"), dos, err));
    EXPECT_EQ(x.times["Engine.exe"], dos);
    EXPECT_NE(dos, 0u);
}

TEST_F(PackRoundTrip, ChecksumCatchesDamageAndLargeFilesStore1234) {
    Payload("Engine.exe", Text(4000));
    PackOptions o = Options();
    PackReport rep;
    std::string err;
    ASSERT_TRUE(WritePackage(o, rep, err)) << err;
    std::string file = ReadAll(o.outPath);
    // Flipping one bit 100 bytes before the end damages the last entry. The checksum check must
    // catch it before any inflate runs.
    file[file.size() - 100] ^= 0x40;  // inside the last entry
    WriteAll(P("damaged.exe"), file);
    Extracted x;
    ASSERT_TRUE(ExtractLikeStub(P("damaged.exe"), x));
    EXPECT_FALSE(x.checksumOk);

    // An 80000-byte noise file pushes the package past 51200 bytes. Because the stored checksum is
    // then kChecksumOff, extraction accepts the package unchecked.
    Payload("big.bin", Noise(80000, 3));
    o = Options("Big.exe");
    ASSERT_TRUE(WritePackage(o, rep, err)) << err;
    PackageTrailer t;
    ASSERT_TRUE(ReadPackageTrailer(o.outPath, t));
    EXPECT_GT(fs::file_size(o.outPath), 51200u);
    EXPECT_EQ(t.checksum, kChecksumOff);
    Extracted y;
    ASSERT_TRUE(ExtractLikeStub(o.outPath, y));
    EXPECT_TRUE(y.checksumOk);
    EXPECT_EQ(y.files, Expected());
}

TEST_F(PackRoundTrip, LargeFilesSplitIntoBoundedEntries) {
    Payload("Engine.exe", Noise(70000, 5));  // the main program itself is split
    Payload("media/movie.bin", Noise(100000, 6));
    Payload("small.txt", "tiny");
    PackOptions o = Options();
    // A split size of 16384 bytes caps each entry's data, so large files become several entries
    // with the same name.
    o.splitSize = 16384;
    o.mainParams = "/X";
    PackReport rep;
    std::string err;
    ASSERT_TRUE(WritePackage(o, rep, err)) << err;
    Extracted x;
    ASSERT_TRUE(ExtractLikeStub(o.outPath, x));
    EXPECT_EQ(x.files, Expected());
    EXPECT_LE(x.largestPiece, 16384u);
    EXPECT_EQ(x.pieces["Engine.exe"], 5);       // 70000 / 16384, rounded up
    EXPECT_EQ(x.pieces["media\\movie.bin"], 7);  // 100000 / 16384, rounded up
    EXPECT_EQ(x.pieces["small.txt"], 1);
    EXPECT_EQ(x.mainLine, "Engine.exe*/X");
    // 13 entries in total: 5 pieces of Engine.exe, 7 of movie.bin and 1 of small.txt.
    EXPECT_EQ(rep.entries, 13u);
    EXPECT_EQ(x.trailers[0].entryCount, 13u);
    // Only the first piece marks the program to start.
    int marks = 0;
    PackageBlockReader r;
    ASSERT_TRUE(r.Open(o.outPath, x.trailers[0].start, fs::file_size(o.outPath), err));
    int32_t len;
    std::string bytes;
    for (int i = 0; r.Next(len, bytes, err); ++i) {
        // The first two blocks are the header blocks (blockCount is 2 here), so entries start at
        // index 2.
        if (i < 2) continue;
        std::string content = bytes;
        if (len > 0) {
            ASSERT_TRUE(InflateEntry(bytes.data(), bytes.size(), 1u << 20, content, err));
        }
        EntryHeader h;
        size_t off;
        ASSERT_TRUE(ParseEntryContent(content, h, off));
        // Counted over every piece: the main flag must appear on exactly one entry, even though
        // Engine.exe is split into five.
        marks += h.isMain;
    }
    EXPECT_EQ(marks, 1);
}

TEST_F(PackRoundTrip, StoredAndCompressedEntries) {
    Payload("Engine.exe", Text(30000));
    Payload("random.bin", Noise(30000, 9));
    // The same payload is packed twice into different outputs. In store mode no entry may be
    // compressed; otherwise the text file is compressed and the noise file is still stored.
    for (bool store : {false, true}) {
        PackOptions o = Options(store ? "Stored.exe" : "Packed.exe");
        o.store = store;
        PackReport rep;
        std::string err;
        ASSERT_TRUE(WritePackage(o, rep, err)) << err;
        PackageTrailer t;
        ASSERT_TRUE(ReadPackageTrailer(o.outPath, t));
        PackageBlockReader r;
        ASSERT_TRUE(r.Open(o.outPath, t.start, fs::file_size(o.outPath), err));
        int32_t len;
        std::string bytes;
        std::vector<bool> compressed;
        for (int i = 0; r.Next(len, bytes, err); ++i)
            if (i >= 2) compressed.push_back(len > 0);
        // Sorted names: Engine.exe (text), random.bin (noise never pays).
        EXPECT_EQ(compressed, (std::vector<bool>{!store, false})) << store;
        Extracted x;
        ASSERT_TRUE(ExtractLikeStub(o.outPath, x));
        EXPECT_EQ(x.files, Expected());
    }
}

TEST_F(PackRoundTrip, TokensListsAndLanguagesThroughTheReader) {
    Payload("Engine.exe", "engine");
    PackOptions o = Options("Full.exe");
    o.agent.updateBaseUrl = "http://updates.example/app";
    o.agent.infoFileName = "MyApp.exe.info";
    o.agent.agentExeName = "MyAgent.exe";
    o.agent.packageToken = "pkg-secret";
    o.agent.runHidden = true;
    o.hasDownload = true;
    o.download.setupBaseUrl = "http://dl.example/setup";
    o.download.setupFileName = "Full.exe";
    o.download.alwaysDownload = true;
    o.download.setupToken = "setup-secret";
    o.download.setupFileSize = 987654;
    o.makeAgentCopy = true;
    o.languages = {{"English", {{"s0", "Acme Setup"}, {"s1", "Unpacking"}}}, {"Turkish", {{"s0", "Acme Kurulum"}}}};
    PackReport rep;
    std::string err;
    ASSERT_TRUE(WritePackage(o, rep, err)) << err;

    TGFileInfo fi(o.outPath);
    ASSERT_TRUE(fi.HasPackage());
    // A download list adds a third header block to the usual two.
    EXPECT_EQ(fi.Trailer().blockCount, 3);
    EXPECT_EQ(fi.UpdateBaseUrl(), "http://updates.example/app");
    EXPECT_EQ(fi.InfoFileName(), "MyApp.exe.info");
    // The original file name is derived from the info file name "MyApp.exe.info", giving
    // "MyApp.original".
    EXPECT_EQ(fi.OriginalFileName(), "MyApp.original");
    EXPECT_EQ(fi.AgentExeName(), "MyAgent.exe");
    EXPECT_TRUE(fi.RunHidden());
    EXPECT_EQ(fi.PackageToken(true), "pkg-secret");
    // Called with false, PackageToken does not return the plain token text given to the writer.
    EXPECT_NE(fi.PackageToken(false), "pkg-secret");
    EXPECT_EQ(fi.SetupBaseUrl(), "http://dl.example/setup");
    EXPECT_EQ(fi.SetupFileName(), "Full.exe");
    EXPECT_TRUE(fi.AlwaysDownload());
    EXPECT_EQ(fi.SetupFileSize(), 987654);
    EXPECT_EQ(fi.SetupToken(true), "setup-secret");
    EXPECT_TRUE(fi.MakeAgentCopy());
    EXPECT_EQ(SUB::Count(fi.LangBlock()), 2);
    EXPECT_EQ(SUB::Value(SUB::Item(fi.LangBlock(), 1), "s0"), "Acme Kurulum");

    // The web stub of an internet setup: no files, the same download list.
    PackOptions web;
    // A package without payload files or a main name is accepted for an internet setup. It carries
    // only the download list and has zero entries.
    web.stubPath = o.stubPath;
    web.outPath = P("Web.exe");
    web.internetSetup = true;
    web.askBeforeDownload = true;
    web.hasDownload = true;
    web.download = o.download;
    ASSERT_TRUE(WritePackage(web, rep, err)) << err;
    TGFileInfo wi(web.outPath);
    EXPECT_TRUE(wi.IsInternetSetup());
    EXPECT_TRUE(wi.AskBeforeDownload());
    EXPECT_EQ(wi.Trailer().entryCount, 0u);
    // SameSetupToken matches the web stub with the full setup through their shared setup token.
    // Changing the token to "another" breaks the match.
    EXPECT_TRUE(wi.SameSetupToken(fi));
    web.outPath = P("Other.exe");
    web.download.setupToken = "another";
    ASSERT_TRUE(WritePackage(web, rep, err)) << err;
    EXPECT_FALSE(TGFileInfo(web.outPath).SameSetupToken(fi));

    // Two packages without a setup token never match each other.
    PackOptions a = o, b = o;
    // With both setup tokens cleared, SetupToken(false) is empty and the two packages do not
    // match, even though they are otherwise identical.
    a.download.setupToken.clear();
    b.download.setupToken.clear();
    a.outPath = P("NoTokenA.exe");
    b.outPath = P("NoTokenB.exe");
    ASSERT_TRUE(WritePackage(a, rep, err)) << err;
    ASSERT_TRUE(WritePackage(b, rep, err)) << err;
    EXPECT_EQ(TGFileInfo(a.outPath).SetupToken(false), "");
    EXPECT_FALSE(TGFileInfo(a.outPath).SameSetupToken(TGFileInfo(b.outPath)));
}

TEST_F(PackRoundTrip, SpannedSetBesideItsSetupExecutable) {
    Payload("Engine.exe", Text(9000));
    Payload("big.bin", Noise(60000, 11));
    Payload("docs/manual.txt", Text(40000));
    Payload("zero.dat", "");
    PackOptions o = Options();
    o.volumeSize = 12000;
    o.options = kOptShowActivityBar;
    o.mainParams = "/SPAN";
    PackReport rep;
    std::string err;
    ASSERT_TRUE(WritePackage(o, rep, err)) << err;
    // rep.files[0] is the setup executable and the rest are volumes. 60000 bytes of noise spread
    // over 12000-byte volumes needs at least five of them.
    ASSERT_GE(rep.files.size(), 6u);  // at least 60000 bytes of noise over 12000-byte volumes

    // The setup executable: stub, header blocks, no entries, the spanned bit.
    PackageTrailer exe;
    ASSERT_TRUE(ReadPackageTrailer(o.outPath, exe));
    EXPECT_TRUE(exe.options & kOptIsSpanned);
    EXPECT_FALSE(exe.options & kOptHasNextVolume);
    EXPECT_TRUE(exe.options & kOptShowActivityBar);
    // The spanned setup executable holds the stub and header blocks but no entries. It has no
    // next-volume bit, since its volumes are numbered separately.
    EXPECT_EQ(exe.entryCount, 0u);
    EXPECT_EQ(exe.start, stub_.size());
    EXPECT_EQ(GetPackageEndOfFile(o.outPath), fs::file_size(o.outPath));
    EXPECT_EQ(exe.checksum, PackageChecksum(o.outPath, kTrailerSize));
    TGFileInfo exeInfo(o.outPath);
    EXPECT_TRUE(exeInfo.IsSpanned());
    EXPECT_EQ(SUB::Value(SUB::Item(exeInfo.LangBlock(), 0), "s0"), "Korvex Installation Suite");

    // The volumes: named after it, no stub, each within the size, own trailer and checksum.
    uint32_t total = 0;
    for (size_t i = 1; i < rep.files.size(); ++i) {
        const std::string vol = VolumeFileName(o.outPath, int(i));
        EXPECT_EQ(rep.files[i].path, vol);
        ASSERT_TRUE(fs::exists(vol));
        EXPECT_LE(fs::file_size(vol), o.volumeSize);
        EXPECT_FALSE(IsPeFileAt(vol));
        PackageTrailer t;
        ASSERT_TRUE(ReadPackageTrailer(vol, t));
        EXPECT_EQ(t.start, 0u);
        EXPECT_EQ(t.blockCount, 2);
        EXPECT_FALSE(t.options & kOptIsSpanned);
        EXPECT_TRUE(t.options & kOptShowActivityBar);
        EXPECT_EQ(bool(t.options & kOptHasNextVolume), i + 1 < rep.files.size()) << vol;
        EXPECT_EQ(t.checksum, PackageChecksum(vol, kTrailerSize)) << vol;
        EXPECT_NE(t.checksum, kChecksumOff);
        // Volume 1 may hold no entries at all. Every later volume holds at least one.
        EXPECT_GE(t.entryCount, i == 1 ? 0u : 1u);
        // Every volume repeats the setup executable's nine space fields.
        for (int k = 0; k < 9; ++k) EXPECT_EQ(t.space[k], exe.space[k]);
        total += t.entryCount;
    }
    // Nothing exists past the last reported volume.
    EXPECT_FALSE(fs::exists(VolumeFileName(o.outPath, int(rep.files.size()))));
    // Volumes are filled: all but the last hold most of their size.
    for (size_t i = 1; i + 1 < rep.files.size(); ++i) EXPECT_GT(fs::file_size(rep.files[i].path), 11000u);

    // The header blocks of volume 1 are those of the setup executable.
    TGFileInfo first(VolumeFileName(o.outPath, 1));
    // Volume 1 repeats the setup executable's header blocks, so a reader opened on the volume sees
    // the same language and agent data.
    EXPECT_EQ(first.LangBlock(), exeInfo.LangBlock());
    EXPECT_EQ(first.AgentList(), exeInfo.AgentList());

    Extracted x;
    // Extraction starts at volume 1, not at the executable, so the executable is not counted. Only
    // two header blocks are taken, because the block counter runs across all volumes.
    ASSERT_TRUE(ExtractLikeStub(VolumeFileName(o.outPath, 1), x));
    EXPECT_TRUE(x.checksumOk);
    EXPECT_EQ(x.volumes, int(rep.files.size()) - 1);
    EXPECT_EQ(x.headerBlocks.size(), 2u);
    EXPECT_EQ(x.files, Expected());
    EXPECT_EQ(x.mainLine, "Engine.exe*/SPAN");
    EXPECT_EQ(total, rep.entries);

    // A damaged later volume fails its own checksum.
    const std::string v3 = VolumeFileName(o.outPath, 3);
    std::string bytes = ReadAll(v3);
    // One flipped bit in volume 3 makes its checksum fail. By then volumes 1 and 2 have been
    // walked, so volumes is 2.
    bytes[100] ^= 1;
    WriteAll(v3, bytes);
    Extracted y;
    ASSERT_TRUE(ExtractLikeStub(VolumeFileName(o.outPath, 1), y));
    EXPECT_FALSE(y.checksumOk);
    EXPECT_EQ(y.volumes, 2);
}

TEST_F(PackRoundTrip, SpannedAgentCopyCarriesTheStubInVolumeOne) {
    Payload("Engine.exe", Noise(30000, 12));
    PackOptions o = Options();
    o.volumeSize = 16384;
    o.makeAgentCopy = true;
    o.agent.agentExeName = "AppAgent.exe";
    PackReport rep;
    std::string err;
    ASSERT_TRUE(WritePackage(o, rep, err)) << err;
    // With an agent copy requested, volume 1 starts with the stub, so it is a PE file and its
    // entries begin after the stub.
    const std::string v1 = VolumeFileName(o.outPath, 1);
    const std::string bytes = ReadAll(v1);
    EXPECT_TRUE(IsPeFileAt(v1));
    EXPECT_EQ(GetPackageEndOfFile(v1), bytes.size());
    PackageTrailer t;
    ASSERT_TRUE(ReadPackageTrailer(v1, t));
    EXPECT_EQ(t.start, stub_.size());
    EXPECT_EQ(t.checksum, PackageChecksum(v1, kTrailerSize));

    // The agent as extraction cuts it: stub and header blocks of volume 1, the
    // low word of the package end cleared, the trailer with the agent flag.
    TGFileInfo fi(v1);
    // The agent image is built as the extraction builds it: bytes up to the start of the entries,
    // the size word at 252 set to zero, and volume 1's trailer with isAutoUpdate set to 1
    // appended. CreateFromBytes then reads that image from memory.
    std::string agent = bytes.substr(0, size_t(fi.EntriesStart()));
    StoreLE32(&agent[252], 0);
    t.isAutoUpdate = 1;
    agent += t.Serialize();
    TGFileInfo ai;
    ai.CreateFromBytes(agent);
    ASSERT_TRUE(ai.HasPackage());
    EXPECT_TRUE(ai.IsAutoUpdate());
    EXPECT_EQ(ai.AgentExeName(), "AppAgent.exe");
    // The first 248 stub bytes survive unchanged in the agent image.
    EXPECT_EQ(agent.compare(0, 248, stub_, 0, 248), 0);

    Extracted x;
    ASSERT_TRUE(ExtractLikeStub(v1, x));
    EXPECT_EQ(x.files, Expected());
}

TEST_F(PackRoundTrip, SameInputSameBytesAndStaleVolumesGo) {
    Payload("Engine.exe", Text(5000));
    Payload("big.bin", Noise(40000, 2));
    PackOptions o = Options();
    o.agent.packageToken = "t";
    PackReport rep;
    std::string err;
    ASSERT_TRUE(WritePackage(o, rep, err)) << err;
    const std::string first = ReadAll(o.outPath);
    ASSERT_TRUE(WritePackage(o, rep, err)) << err;
    // Packing the same input again gives identical bytes, so nothing in the output varies from run
    // to run.
    EXPECT_EQ(ReadAll(o.outPath), first);

    o.volumeSize = 8192;
    ASSERT_TRUE(WritePackage(o, rep, err)) << err;
    const size_t many = rep.files.size() - 1;
    ASSERT_GE(many, 4u);
    const std::string v1 = ReadAll(VolumeFileName(o.outPath, 1));
    ASSERT_TRUE(WritePackage(o, rep, err)) << err;
    // Volume output is just as repeatable. Volume 1 is identical on a second run.
    EXPECT_EQ(ReadAll(VolumeFileName(o.outPath, 1)), v1);

    o.volumeSize = 32768;
    ASSERT_TRUE(WritePackage(o, rep, err)) << err;
    const size_t few = rep.files.size() - 1;
    ASSERT_LT(few, many);
    // Repacking with larger volumes gives fewer of them. The higher-numbered volumes left from the
    // earlier run must be removed.
    for (size_t i = few + 1; i <= many; ++i) EXPECT_FALSE(fs::exists(VolumeFileName(o.outPath, int(i)))) << i;
    Extracted x;
    ASSERT_TRUE(ExtractLikeStub(VolumeFileName(o.outPath, 1), x));
    EXPECT_EQ(x.files, Expected());
    // No temporary ".kxpart" file may remain in the test folder after any of these runs.
    for (const auto& e : fs::directory_iterator(root_))
        EXPECT_EQ(e.path().string().find(".kxpart"), std::string::npos) << e.path();
}

TEST_F(PackRoundTrip, BadInputRefusedAndEarlierOutputKept) {
    Payload("Engine.exe", "engine");
    Payload("Data.txt", "data");
    PackOptions good = Options();
    PackReport rep;
    std::string err;
    ASSERT_TRUE(WritePackage(good, rep, err)) << err;
    const std::string before = ReadAll(good.outPath);

    // A stub of 2048 'x' bytes has no MZ or PE marks, and the writer refuses it with a message
    // containing "PE".
    WriteAll(P("notpe.exe"), std::string(2048, 'x'));
    struct Case {
        std::string what;
        std::function<void(PackOptions&)> change;
        std::string message;
    };
    // Each case changes a copy of the good options, and the refusal message must contain the given
    // text. The earlier good output, the payload file and the absence of a ".kxpart" file are
    // checked after every case, so a refused run writes nothing.
    const std::vector<Case> cases = {
        {"missing stub", [&](PackOptions& o) { o.stubPath = P("nothere.exe"); }, "not found"},
        {"stub without PE", [&](PackOptions& o) { o.stubPath = P("notpe.exe"); }, "PE"},
        {"no main", [](PackOptions& o) { o.mainName.clear(); }, "--main"},
        {"main not packed", [](PackOptions& o) { o.mainName = "Setup.exe"; }, "not among"},
        {"case clash", [&](PackOptions& o) { o.files.push_back({"data.TXT", P("payload/Data.txt"), 1, 4}); },
         "same name"},
        {"hostile name", [&](PackOptions& o) { o.files.push_back({"..\\evil", P("payload/Data.txt"), 1, 4}); },
         "outside"},
        {"file vanished", [&](PackOptions& o) { o.files.push_back({"gone.txt", P("payload/gone.txt"), 1, 4}); },
         "cannot open"},
        {"file shrank", [&](PackOptions& o) { o.files.back().size += 10; }, "shorter"},
        {"file grew", [&](PackOptions& o) { o.files.back().size -= 1; }, "longer"},
        {"tiny volumes", [](PackOptions& o) { o.volumeSize = 100; }, "at least"},
        {"split zero", [](PackOptions& o) { o.splitSize = 0; }, "split size"},
        {"agent copy without name", [](PackOptions& o) { o.makeAgentCopy = true; }, "agent"},
        {"internet setup without list", [](PackOptions& o) { o.internetSetup = true; }, "download list"},
        {"internet setup without token", [](PackOptions& o) {
             // An internet setup with a download list but no setup token is refused, and the
             // message names SetupToken.
             o.internetSetup = true;
             o.hasDownload = true;
             o.download.setupFileName = "Full.exe";
         }, "SetupToken"},
        {"setup file with folder", [](PackOptions& o) {
             // A setup file name that contains a folder part is refused.
             o.hasDownload = true;
             o.download.setupFileName = "..\\x.exe";
         }, "setup file name"},
        {"overwrite input", [&](PackOptions& o) { o.outPath = P("payload/Data.txt"); }, "overwrite"},
    };
    for (const auto& c : cases) {
        // A fresh copy per case keeps one case's change from leaking into the next.
        PackOptions o = good;
        c.change(o);
        err.clear();
        EXPECT_FALSE(WritePackage(o, rep, err)) << c.what;
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(ReadAll(good.outPath), before) << c.what;
        EXPECT_EQ(ReadAll(P("payload/Data.txt")), "data") << c.what;
        EXPECT_FALSE(fs::exists(good.outPath + ".kxpart")) << c.what;
    }
    // The collector refuses names that Windows would put elsewhere.
    Payload("sub/NUL.txt", "x");
    std::vector<PackFile> files;
    // A file named NUL.txt is refused by CollectFolder as a device name, and so is a folder that
    // does not exist.
    EXPECT_FALSE(CollectFolder(P("payload"), files, err));
    EXPECT_NE(err.find("device"), std::string::npos) << err;
    EXPECT_FALSE(CollectFolder(P("no-such-folder"), files, err));
    EXPECT_NE(err.find("not found"), std::string::npos) << err;
}
