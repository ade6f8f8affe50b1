// Extraction on Windows with packages crafted byte by byte: unsafe entry
// names, damaged compressed entries, inflate bounds, split files, write
// failures, and the temporary folders.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../fixtures/msgbox_inspect.h"
#include "../unit/package_fixture.h"
#include "package/unpack.h"
#include "sys/files.h"
#include "util/utils.h"
#include "util/winutils.h"

using namespace kx;
using namespace kx::testpkg;

namespace {

// True for folders as well as files, because any readable attributes count; the util tests below
// use separate file and folder checks.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string ReadAll(const std::string& path) { return ReadFilePart(path, 0, 0); }

// A fresh folder below the temp folder, removed afterwards.
class Sandbox {
public:
    explicit Sandbox(const std::string& name) {
        // The process id in the name keeps two test processes running at once out of each other's
        // folders, and the DeleteTree before creation clears whatever an earlier run with the same
        // id and name left behind.
        path_ = TempDir(true) + "kx_unpack_" + std::to_string(GetCurrentProcessId()) + "_" + name;
        DeleteTree(path_, true);
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    // Removes the whole tree, so a test need not delete the files it wrote.
    ~Sandbox() { DeleteTree(path_, true); }
    const std::string& path() const { return path_; }
    // The name may itself hold backslashes, as in box / "target\\first.txt", giving a path two
    // levels down.
    std::string operator/(const std::string& name) const { return path_ + "\\" + name; }
    // Names of the folder's direct children.
    std::vector<std::string> Children() const {
        std::vector<std::string> names;
        WIN32_FIND_DATAA found;
        // The pattern lists files and folders alike; if the folder is missing, the handle is
        // invalid and the list comes back empty.
        HANDLE h = FindFirstFileA((path_ + "\\*").c_str(), &found);
        if (h == INVALID_HANDLE_VALUE) return names;
        do {
            const std::string n = found.cFileName;
            if (n != "." && n != "..") names.push_back(n);
        } while (FindNextFileA(h, &found));
        FindClose(h);
        return names;
    }

private:
    std::string path_;
};

// Answers every message box of the main thread while alive: records its text
// and presses button `press` (0 = leftmost).
class BoxAnswerer {
public:
    // Records the constructing thread's id, so only boxes owned by that thread are answered: the
    // answerer must be built on the thread that then calls the extraction.
    explicit BoxAnswerer(int press = 0) : thread_(GetCurrentThreadId()), press_(press) {
        worker_ = std::thread([this] { Loop(); });
    }
    ~BoxAnswerer() { Stop(); }
    // Loop sees the flag within one 50 ms sleep. A second call is harmless because the thread is
    // no longer joinable, which lets the tests stop it before reading Texts and lets the
    // destructor stop it again.
    void Stop() {
        stop_ = true;
        if (worker_.joinable()) worker_.join();
    }
    // Returns a copy taken under the lock, since the worker may still be appending.
    std::vector<std::string> Texts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }

private:
    void Loop() {
        // The last box pressed stays visible for a moment while it closes; remembering its handle
        // keeps it from being recorded and pressed twice.
        HWND answered = nullptr;
        while (!stop_) {
            HWND box = msgbox::FindBox(thread_);
            msgbox::BoxInfo info;
            // Only a visible box whose content could be read and which has at least one button is
            // answered; anything else is polled again on the next round.
            if (box && box != answered && IsWindowVisible(box) && msgbox::Inspect(box, info, false) &&
                !info.buttons.empty()) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    texts_.push_back(info.text);
                }
                msgbox::PressButton(box, press_);
                answered = box;
            }
            // Once no box is found, the handle is forgotten, so a later box that happens to get
            // the same handle value is still answered.
            if (!box) answered = nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    DWORD thread_;
    int press_;
    // Written by the test thread and read by the worker, hence atomic.
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> texts_;
    std::thread worker_;
};

// The time argument is a decimal string; the split-file test passes a packed DOS date-time in it.
std::string StoredFile(const std::string& name, const std::string& data, const std::string& time = "0") {
    return StoredEntry(EntryContent(name, time, data));
}
std::string ZlibFile(const std::string& name, const std::string& data, const std::string& time = "0") {
    return CompressedEntry(EntryContent(name, time, data));
}

// A package file with the standard two header blocks; the checksum is
// switched off unless `realChecksum`.
std::string WritePackage(const std::string& path, const std::vector<std::string>& entries, uint32_t total = 0,
                         bool realChecksum = false) {
    PackageLayout l;
    // Volumes after the first of a set carry no header blocks; the spanned test builds those
    // without this helper.
    l.headerBlocks = {"|English|", "|http://|.info|.exe||0|"};
    l.entries = entries;
    l.trailer.entryCount = uint32_t(entries.size());
    // This value caps how much the entries may inflate to; the inflate test below relies on it.
    l.trailer.space[0] = total;
    l.trailer.checksum = kChecksumOff;
    size_t trailerAt = 0;
    std::string bytes = BuildPackage(l, &trailerAt);
    // The sum is computed from the finished bytes, so it can only be written after BuildPackage,
    // at offset 16 within the trailer.
    if (realChecksum) Put32(bytes, trailerAt + 16, PackageChecksumOfBytes(bytes, kTrailerSize));
    // EXPECT rather than ASSERT: a failed write is reported and the test goes on, failing later on
    // the missing package.
    EXPECT_TRUE(WriteFileText(path, bytes));
    // Returned so a test can change a byte and write the package again.
    return bytes;
}

// Only source and target are set; agentName and the other request fields keep their defaults.
ExtractResult Extract(const std::string& source, const std::string& target) {
    ExtractRequest req;
    req.source = source;
    req.targetFolder = target;
    return ExtractPackage(req);
}

}  // namespace

TEST(UnpackWin, UnsafeEntryNamesAreRefusedAndNothingLandsOutside) {
    Sandbox box("hostile");
    const std::string outsideAbs = box / "outside.txt";
    // Dropping the two characters of the drive letter and colon leaves a path rooted at the
    // drive's top without naming a drive.
    const std::string outsideNoDrive = outsideAbs.substr(2);  // "\users\...\outside.txt"
    // Every refusal shows a box (about two seconds each under Wine), so the
    // table holds one name per kind; the unit tests cover the rule in full.
    const std::vector<std::string> names = {
        "..\\outside.txt", "sub/../../outside.txt", ".. \\outside.txt", outsideAbs,
        outsideNoDrive,    "nul.txt",               "stream.txt:evil",
    };
    for (size_t i = 0; i < names.size(); ++i) {
        // Names are checked after the inflate: the first goes through it as well.
        for (bool compressed : {false, true}) {
            // Only the first name also runs compressed, so the loop makes eight extractions in
            // all: seven stored and one zlib.
            if (compressed && i != 0) continue;
            const std::string& name = names[i];
            SCOPED_TRACE(name + (compressed ? " (zlib)" : " (stored)"));
            const std::string target = box / "target";
            const std::string pkg = box / "pkg.exe";
            auto entry = compressed ? ZlibFile : StoredFile;
            // The bad entry sits between first.txt and the main entry, so the checks show that
            // what came before is written and nothing after it is.
            WritePackage(pkg, {entry("first.txt", "one", "0"), entry(name, "evil", "0"),
                               entry("Engine.exe*/S", "engine", "0"), entry("last.txt", "three", "0")});
            BoxAnswerer answerer;
            const ExtractResult r = Extract(pkg, target);
            answerer.Stop();

            EXPECT_FALSE(r.checksumOk);
            EXPECT_TRUE(r.mainLine.empty());
            EXPECT_NE(r.error.find(PrintableName(name)), std::string::npos) << r.error;
            EXPECT_EQ(ReadAll(target + "\\first.txt"), "one");
            // An entry name "Engine.exe*…" yields the file Engine.exe; its absence shows that
            // extraction stopped at the unsafe name.
            EXPECT_FALSE(Exists(target + "\\Engine.exe"));
            EXPECT_FALSE(Exists(target + "\\last.txt"));
            EXPECT_FALSE(Exists(outsideAbs));
            EXPECT_FALSE(Exists(target + "\\stream.txt"));
            // Only the package and the target folder are in the sandbox.
            std::vector<std::string> children = box.Children();
            // Exactly pkg.exe and target: a name that escaped the target would have added
            // outside.txt or another file here.
            EXPECT_EQ(children.size(), 2u);
            const std::vector<std::string> texts = answerer.Texts();
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_NE(texts[0].find(PrintableName(name)), std::string::npos) << texts[0];
            EXPECT_NE(texts[0].find("Unsafe File Name"), std::string::npos) << texts[0];
            // Each round starts from an empty target; the next WritePackage overwrites pkg.exe.
            DeleteTree(target, true);
        }
    }
}

TEST(UnpackWin, AnUnsafeAgentNameIsRefused) {
    Sandbox box("hostileagent");
    const std::string pkg = box / "pkg.exe";
    WritePackage(pkg, {StoredFile("Engine.exe*", "engine")});
    ExtractRequest req;
    req.source = pkg;
    req.targetFolder = box / "target";
    // Resolved against the target, this name would land in the sandbox itself, which is where the
    // check looks.
    req.agentName = "..\\Agent.exe";
    BoxAnswerer answerer;
    const ExtractResult r = ExtractPackage(req);
    answerer.Stop();
    EXPECT_FALSE(r.checksumOk);
    EXPECT_TRUE(r.mainLine.empty());
    EXPECT_FALSE(Exists(box / "Agent.exe"));
    EXPECT_EQ(answerer.Texts().size(), 1u);
}

TEST(UnpackWin, DamagedCompressedEntriesAreReportedAsDamaged) {
    const std::string good = Zlib(EntryContent("data.bin", "0", std::string(5000, 'q') + "tail"));
    std::string flipped = good;
    // Flipping a byte mid-stream with 0x55 damages the deflate data itself.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x55);
    std::string badAdler = good;
    // In a zlib stream the last four bytes hold the Adler-32 check value, so this flips one bit of
    // it and leaves the data intact.
    badAdler.back() = char(badAdler.back() ^ 1);
    struct Case {
        const char* what;
        std::string stream;
    } cases[] = {
        {"flipped byte", flipped},
        {"truncated stream", good.substr(0, good.size() / 2)},
        {"no zlib header", std::string("\x12\x34garbage-garbage-garbage")},
        {"bad check value", badAdler},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box("damaged");
        const std::string pkg = box / "pkg.exe";
        // The damaged stream is the third entry, after the main entry, and goes in as raw block
        // bytes rather than through the entry builders.
        WritePackage(pkg, {StoredFile("first.txt", "one"), StoredFile("Engine.exe*", "engine"), Block(c.stream),
                           StoredFile("last.txt", "three")});
        BoxAnswerer answerer;
        const ExtractResult r = Extract(pkg, box / "target");
        answerer.Stop();
        EXPECT_FALSE(r.checksumOk);
        // The main entry was already read before the damaged one, yet a later failure still clears
        // the main line.
        EXPECT_TRUE(r.mainLine.empty()) << "nothing is to be started";
        EXPECT_NE(r.error.find("Damaged"), std::string::npos) << r.error;
        EXPECT_EQ(ReadAll(box / "target\\first.txt"), "one");
        EXPECT_FALSE(Exists(box / "target\\data.bin"));
        EXPECT_FALSE(Exists(box / "target\\last.txt"));
        EXPECT_TRUE(answerer.Texts().empty()) << "the caller shows the checksum error";
    }
}

TEST(UnpackWin, AnEntryCannotInflatePastThePackageTotal) {
    Sandbox box("bomb");
    const std::string pkg = box / "pkg.exe";
    // 16 MiB of zeros compress to a few KiB; the package claims 1000 bytes in all.
    WritePackage(pkg, {StoredFile("Engine.exe*", "engine"), ZlibFile("bomb.bin", std::string(16 << 20, '\0'))},
                 1000);
    const ExtractResult r = Extract(pkg, box / "target");
    EXPECT_FALSE(r.checksumOk);
    EXPECT_NE(r.error.find("exceeds"), std::string::npos) << r.error;
    EXPECT_FALSE(Exists(box / "target\\bomb.bin"));

    // The same entry within a package whose total allows it extracts.
    WritePackage(pkg, {StoredFile("Engine.exe*", "engine"), ZlibFile("bomb.bin", std::string(16 << 20, '\0'))},
                 16u << 20);
    const ExtractResult ok = Extract(pkg, box / "target2");
    EXPECT_TRUE(ok.checksumOk) << ok.error;
    EXPECT_EQ(FileSizeOf(box / "target2\\bomb.bin"), 16 << 20);

    // A total larger than the process can hold in one piece: the buffer grows as needed.
    WritePackage(pkg, {StoredFile("Engine.exe*", "engine"), ZlibFile("big.bin", std::string(3 << 20, 'z'))},
                 0xF0000000u);
    const ExtractResult huge = Extract(pkg, box / "target3");
    EXPECT_TRUE(huge.checksumOk) << huge.error;
    EXPECT_EQ(ReadAll(box / "target3\\big.bin"), std::string(3 << 20, 'z'));
}

TEST(UnpackWin, SplitPiecesAppendSubFoldersAreMadeAndStaleFilesReplaced) {
    Sandbox box("split");
    const std::string pkg = box / "pkg.exe";
    const std::string target = box / "target";
    ASSERT_TRUE(CreateFolderTree(target));
    // The stale content must be replaced, not appended to, by the first piece of big.bin.
    ASSERT_TRUE(WriteFileText(target + "\\big.bin", "stale bytes of an earlier run"));
    // 2021-03-04 05:06:08 as a packed DOS date-time.
    const uint32_t dos = (uint32_t((2021 - 1980) << 9 | 3 << 5 | 4) << 16) | (5 << 11 | 6 << 5 | 4);
    const std::string t = std::to_string(dos);
    // big.bin, BIG.BIN and big.bin again are pieces of one file whatever their case. The empty
    // stored and compressed entries between them do not end that run, and the mixed separators in
    // Docs\\Deep/guide.txt both make subfolders.
    WritePackage(pkg, {StoredFile("big.bin", "AAAA", t), ZlibFile("Docs\\Deep/guide.txt", "read me", t),
                       ZlibFile("BIG.BIN", std::string(3000, 'B'), t), StoredFile("empty.txt", "", t),
                       StoredEntry(""), Block(Zlib("")), StoredFile("big.bin", "CC", t),
                       StoredFile("Engine.exe*/S /X", "engine", t)},
                 0, true);
    const ExtractResult r = Extract(pkg, target);
    EXPECT_TRUE(r.checksumOk) << r.error;
    EXPECT_EQ(r.mainLine, "Engine.exe*/S /X");
    EXPECT_EQ(ReadAll(target + "\\big.bin"), "AAAA" + std::string(3000, 'B') + "CC");
    // Windows file names ignore case, so this lookup does not show which case the folders got.
    EXPECT_EQ(ReadAll(target + "\\docs\\deep\\guide.txt"), "read me");
    EXPECT_TRUE(Exists(target + "\\empty.txt"));
    EXPECT_EQ(FileSizeOf(target + "\\empty.txt"), 0);

    // Every written file, the main entry included, takes the entry time. It is read back through
    // local time because a DOS date-time carries no time zone.
    for (const char* name : {"big.bin", "docs\\deep\\guide.txt", "empty.txt", "Engine.exe"}) {
        HANDLE h = CreateFileA((target + "\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
        FILETIME ft, local;
        GetFileTime(h, nullptr, nullptr, &ft);
        CloseHandle(h);
        WORD d = 0, tm = 0;
        FileTimeToLocalFileTime(&ft, &local);
        FileTimeToDosDateTime(&local, &d, &tm);
        EXPECT_EQ((uint32_t(d) << 16) | tm, dos) << name;
    }
}

TEST(UnpackWin, SpannedSetJoinsPiecesAcrossVolumesWithoutAsking) {
    Sandbox box("spanned");
    PackageLayout first;
    first.headerBlocks = {"|English|", "|http://|.info|.exe||0|"};
    first.entries = {StoredFile("a.txt", "first half, "), StoredFile("b.txt", "bee")};
    // Only this option tells the extraction to go on to set.exe.002; the name is derived from the
    // first volume's.
    first.trailer.options = kOptHasNextVolume;
    first.trailer.checksum = kChecksumOff;
    // Later volumes hold entries only: no header blocks at their start.
    PackageLayout second;
    second.entries = {ZlibFile("a.txt", "second half"), StoredFile("Engine.exe*", "engine")};
    second.trailer.checksum = kChecksumOff;
    ASSERT_TRUE(WriteFileText(box / "set.exe.001", BuildPackage(first)));
    ASSERT_TRUE(WriteFileText(box / "set.exe.002", BuildPackage(second)));

    // Cleared first so that the later check sees a value set by this extraction only.
    SetAutoPlayCancel(false);
    // Presses the second button of any box that appears, but the test expects none.
    BoxAnswerer answerer(1);
    const ExtractResult r = Extract(box / "set.exe.001", box / "target");
    answerer.Stop();
    EXPECT_TRUE(r.checksumOk) << r.error;
    EXPECT_EQ(r.volumes, 2);
    EXPECT_EQ(r.mainLine, "Engine.exe*");
    EXPECT_EQ(ReadAll(box / "target\\a.txt"), "first half, second half");
    EXPECT_EQ(ReadAll(box / "target\\b.txt"), "bee");
    EXPECT_TRUE(answerer.Texts().empty()) << "every volume was there";
    EXPECT_NE(AutoPlayCancelMessage(), 0u) << "AutoPlay is refused once a set spans volumes";
    // Cleared again, so that tests which start by expecting no AutoPlay message are not affected.
    SetAutoPlayCancel(false);
}

TEST(UnpackWin, WriteFailuresShowOneBoxAndExtractionGoesOn) {
    Sandbox box("writefail");
    const std::string pkg = box / "pkg.exe";
    const std::string target = box / "target";
    // Folders where files are to be written make those writes fail.
    ASSERT_TRUE(CreateFolderTree(target + "\\blocked.txt"));
    ASSERT_TRUE(CreateFolderTree(target + "\\blocked2.txt"));
    WritePackage(pkg, {StoredFile("blocked.txt", "12345"), StoredFile("ok.txt", "fine"),
                       StoredFile("blocked2.txt", "x"), StoredFile("Engine.exe*", "engine")});
    BoxAnswerer answerer;
    const ExtractResult r = Extract(pkg, target);
    answerer.Stop();
    EXPECT_TRUE(r.checksumOk) << r.error;
    EXPECT_EQ(r.mainLine, "Engine.exe*");
    EXPECT_EQ(r.writeFailures, 2);
    EXPECT_EQ(ReadAll(target + "\\ok.txt"), "fine");
    const std::vector<std::string> texts = answerer.Texts();
    ASSERT_EQ(texts.size(), 1u) << "only the first failure of the process is shown";
    EXPECT_NE(texts[0].find("blocked.txt"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("Unable to save Extracted File!"), std::string::npos) << texts[0];
    EXPECT_NE(texts[0].find("Data Size:"), std::string::npos) << texts[0];
    // "5 Bytes" is the size of "12345", the data of the first blocked entry.
    EXPECT_NE(texts[0].find("5 Bytes"), std::string::npos) << texts[0];
}

TEST(UnpackWin, ATargetThatCannotBeMadeIsReported) {
    Sandbox box("nodir");
    const std::string pkg = box / "pkg.exe";
    ASSERT_TRUE(WriteFileText(box / "file", "a file, not a folder"));
    WritePackage(pkg, {StoredFile("Engine.exe*", "engine")});
    BoxAnswerer answerer;
    const ExtractResult r = Extract(pkg, box / "file\\target");
    answerer.Stop();
    // The package itself is sound, so the checksum passes; the folder failure shows only as a box.
    EXPECT_TRUE(r.checksumOk);
    const std::vector<std::string> texts = answerer.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_NE(texts[0].find("Unable to create Directory!"), std::string::npos) << texts[0];
}

TEST(UnpackWin, MissingSourceAndChecksumFailure) {
    Sandbox box("checksum");
    ExtractResult r = Extract(box / "none.exe", box / "target");
    EXPECT_FALSE(r.checksumOk);
    EXPECT_NE(r.error.find("none.exe"), std::string::npos);
    // A missing source must not leave an empty target folder behind.
    EXPECT_FALSE(Exists(box / "target"));

    const std::string pkg = box / "pkg.exe";
    std::string bytes = WritePackage(pkg, {StoredFile("Engine.exe*", "engine"), StoredFile("a.txt", "abcdefgh")},
                                     0, true);
    r = Extract(pkg, box / "target");
    EXPECT_TRUE(r.checksumOk) << r.error;
    // One byte of an entry changed: the sum no longer matches.
    bytes[bytes.find("engine")] = 'X';
    ASSERT_TRUE(WriteFileText(pkg, bytes));
    r = Extract(pkg, box / "target2");
    EXPECT_FALSE(r.checksumOk);
    EXPECT_TRUE(r.mainLine.empty());
    // a.txt follows the altered entry and is not written once the sum fails.
    EXPECT_FALSE(Exists(box / "target2\\a.txt"));
}

TEST(UnpackWin, SetupTempDirIsNamedFromTheExeTimeAndMadeEmpty) {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA(exe, GetFileExInfoStandard, &data));
    FILETIME local;
    WORD d = 0, t = 0;
    FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
    FileTimeToDosDateTime(&local, &d, &t);
    // Only the time word of the executable's local last-write time goes into the name, not its
    // date word.
    const std::string expected = TempDir(true) + "SETUP_" + std::to_string(t);

    // Left over from an earlier run: the first use empties it.
    ASSERT_TRUE(CreateFolderTree(expected + "\\old"));
    ASSERT_TRUE(WriteFileText(expected + "\\old\\left.txt", "x"));
    const std::string dir = SetupTempDir();
    EXPECT_EQ(dir, expected);
    EXPECT_TRUE(Exists(dir));
    EXPECT_FALSE(Exists(dir + "\\old"));
    // Later calls keep the folder and its content.
    ASSERT_TRUE(WriteFileText(dir + "\\mine.txt", "y"));
    EXPECT_EQ(SetupTempDir(), expected);
    EXPECT_TRUE(Exists(dir + "\\mine.txt"));
    DeleteTree(dir, true);
}

TEST(UnpackWin, FindAltTempRootLeavesNoProbeFolders) {
    // The test prefix has C: (the temp drive) as its only lettered fixed drive
    // among C, D and E: there is no better drive.
    const bool tempExisted = Exists("C:\\TEMP");
    const bool found = FindAltTempRoot();
    // Probing may look at C:\TEMP but must leave it existing or not as it found it.
    EXPECT_EQ(Exists("C:\\TEMP"), tempExisted);
    if (found) {
        EXPECT_NE(UpperCase(AltTempRoot().substr(0, 1)), UpperCase(TempDir(true).substr(0, 1)));
        const std::string dir = AltTempDir();
        // The folder name is the root followed directly by an underscore and more characters.
        EXPECT_EQ(dir.compare(0, AltTempRoot().size() + 1, AltTempRoot() + "_"), 0) << dir;
        EXPECT_TRUE(Exists(dir));
        DeleteAltTempDir();
        EXPECT_FALSE(Exists(dir));
    } else {
        // With no other drive found, both the root and the folder stay empty.
        EXPECT_TRUE(AltTempRoot().empty());
        EXPECT_TRUE(AltTempDir().empty());
    }
}

TEST(UnpackWin, CreateFolderTreeMakesEveryLevel) {
    Sandbox box("tree");
    // A trailing backslash is accepted, and an existing level counts as success.
    EXPECT_TRUE(CreateFolderTree(box / "a\\b\\c\\"));
    EXPECT_TRUE(Exists(box / "a\\b\\c"));
    EXPECT_TRUE(CreateFolderTree(box / "a\\b"));  // already there
    ASSERT_TRUE(WriteFileText(box / "f", "x"));
    // Fails when one level of the path is a file.
    EXPECT_FALSE(CreateFolderTree(box / "f\\sub"));
    // A bare drive root already exists and counts as made.
    EXPECT_TRUE(CreateFolderTree("C:\\"));
}
