// File utilities on real files in the Wine prefix.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "sys/files.h"

namespace kx {
namespace {

// Packs a local date and time into a 32-bit DOS stamp: years since 1980 in bits 25 to 31, month in
// 21 to 24, day in 16 to 20, hour in 11 to 15, minute in 5 to 10 and halved seconds in 0 to 4.
// Dos(2021, 3, 4, 5, 6, 8) stores 41, 3, 4, 5, 6 and 4; odd seconds lose one, so the tests use
// even seconds to round-trip exactly.
uint32_t Dos(int year, int month, int day, int hour, int minute, int second) {
    return (static_cast<uint32_t>(year - 1980) << 25) | (static_cast<uint32_t>(month) << 21) |
           (static_cast<uint32_t>(day) << 16) | (static_cast<uint32_t>(hour) << 11) |
           (static_cast<uint32_t>(minute) << 5) | static_cast<uint32_t>(second / 2);
}

// Converts the UTC file time to local time before packing, matching the local time Dos describes;
// the date fills the high 16 bits and the time the low 16, and any failed conversion gives 0.
uint32_t FileTimeToDos(const FILETIME& utc) {
    FILETIME local;
    WORD date = 0, time = 0;
    if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToDosDateTime(&local, &date, &time)) return 0;
    return (static_cast<uint32_t>(date) << 16) | time;
}

// Last-write time of the file as a packed DOS stamp, read through an open handle.
uint32_t DosDateOfHandle(const std::string& path) {
    // Shared read and write access lets this open succeed even while another handle has the file.
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    FILETIME write;
    BOOL ok = GetFileTime(h, nullptr, nullptr, &write);
    CloseHandle(h);
    return ok ? FileTimeToDos(write) : 0;
}

// The same through a directory search.
uint32_t DosDateOfListing(const std::string& path) {
    WIN32_FIND_DATAA found;
    HANDLE f = FindFirstFileA(path.c_str(), &found);
    if (f == INVALID_HANDLE_VALUE) return 0;
    // The search handle is closed at once; found already holds the entry's data.
    FindClose(f);
    return FileTimeToDos(found.ftLastWriteTime);
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Each test gets its own folder under the temporary path, named with the process id and the test's
// name, and TearDown removes it whatever the test left behind.
class FilesWin : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH + 1] = {0};
        ASSERT_GT(GetTempPathA(sizeof temp, temp), 0u);
        dir_ = std::string(temp) + "kx_files_test_" + std::to_string(GetCurrentProcessId()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A folder left over from an interrupted earlier run is reused.
        ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    }
    void TearDown() override { RemoveAll(dir_); }

    // Joins a name to the test folder with a backslash; the name may itself contain subfolders.
    std::string Path(const std::string& name) const { return dir_ + "\\" + name; }

    static void Make(const std::string& path, const std::string& data, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
        // The file is created with normal attributes and emptied; requested attributes are set
        // only after the data is written and the handle closed.
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
        DWORD written = 0;
        if (!data.empty()) WriteFile(h, data.data(), static_cast<DWORD>(data.size()), &written, nullptr);
        CloseHandle(h);
        // For empty data WriteFile is skipped, so written stays 0 and still matches the size.
        ASSERT_EQ(written, data.size());
        if (attributes != FILE_ATTRIBUTE_NORMAL) {
            ASSERT_TRUE(SetFileAttributesA(path.c_str(), attributes));
        }
    }

    static std::string Content(const std::string& path) {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                               0, nullptr);
        // "<missing>" tells a file that could not be opened apart from an empty one, which gives
        // "".
        if (h == INVALID_HANDLE_VALUE) return "<missing>";
        std::string out;
        char buf[65536];
        DWORD got = 0;
        while (ReadFile(h, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
        CloseHandle(h);
        return out;
    }

    // Independent clean-up that does not rely on the code under test.
    static void RemoveAll(const std::string& folder) {
        WIN32_FIND_DATAA found;
        // Each entry is reset to normal attributes before deletion so read-only and hidden entries
        // can be removed; subfolders are emptied recursively before RemoveDirectoryA.
        HANDLE f = FindFirstFileA((folder + "\\*").c_str(), &found);
        if (f != INVALID_HANDLE_VALUE) {
            do {
                std::string name = found.cFileName;
                // "." and ".." are skipped so the recursion never climbs to the parent or revisits
                // the folder.
                if (name == "." || name == "..") continue;
                std::string p = folder + "\\" + name;
                SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveAll(p);
                else
                    DeleteFileA(p.c_str());
            } while (FindNextFileA(f, &found));
            FindClose(f);
        }
        SetFileAttributesA(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
        RemoveDirectoryA(folder.c_str());
    }

    // The per-test folder, without a trailing backslash.
    std::string dir_;
};

// --- WriteFileText / AppendFileText ----------------------------------------

TEST_F(FilesWin, WriteSetsTheDosDateAlsoAfterAppending) {
    // The file is written, appended with the append flag, appended through AppendFileText and
    // finally overwritten, and after each step the given DOS date must be its last-write time.
    const std::string file = Path("dated.txt");
    const uint32_t first = Dos(2021, 3, 4, 5, 6, 8);
    ASSERT_TRUE(WriteFileText(file, "hello", first));
    EXPECT_EQ(Content(file), "hello");
    // The handle and the listing must agree, so the date is set on the file itself.
    EXPECT_EQ(DosDateOfHandle(file), first);
    EXPECT_EQ(DosDateOfListing(file), first);

    // 58 seconds is even, so it survives the two-second resolution unchanged.
    const uint32_t second = Dos(1999, 12, 31, 23, 59, 58);
    ASSERT_TRUE(WriteFileText(file, " world", second, true));
    EXPECT_EQ(Content(file), "hello world");
    EXPECT_EQ(DosDateOfHandle(file), second);
    EXPECT_EQ(DosDateOfListing(file), second);

    const uint32_t third = Dos(2030, 7, 1, 0, 0, 0);
    ASSERT_TRUE(AppendFileText(file, "!", third));
    EXPECT_EQ(Content(file), "hello world!");
    EXPECT_EQ(DosDateOfListing(file), third);

    // Overwriting empties the file first.
    ASSERT_TRUE(WriteFileText(file, "new", first));
    EXPECT_EQ(Content(file), "new");
    EXPECT_EQ(DosDateOfListing(file), first);
}

TEST_F(FilesWin, DateZeroKeepsTheSystemTime) {
    const std::string file = Path("now.txt");
    // Date 0 on the append must not keep the 2001 date from the first write.
    ASSERT_TRUE(WriteFileText(file, "x", Dos(2001, 1, 1, 0, 0, 0)));
    ASSERT_TRUE(AppendFileText(file, "y", 0));
    // Appending without a date gives the file the time of that write.
    SYSTEMTIME now;
    GetLocalTime(&now);
    const uint32_t stamp = DosDateOfListing(file);
    // Only the year is compared, which matches unless the write falls across New Year.
    EXPECT_EQ(static_cast<int>(stamp >> 25) + 1980, now.wYear);
    EXPECT_EQ(Content(file), "xy");
}

TEST_F(FilesWin, AppendCreatesAMissingFileAndEmptyDataMakesAnEmptyFile) {
    // Appending to a file that does not exist creates it.
    ASSERT_TRUE(AppendFileText(Path("new.log"), "line\r\n"));
    EXPECT_EQ(Content(Path("new.log")), "line\r\n");
    // Writing empty data still creates the file, with size 0.
    ASSERT_TRUE(WriteFileText(Path("empty.txt"), ""));
    EXPECT_TRUE(Exists(Path("empty.txt")));
    EXPECT_EQ(FileSizeOf(Path("empty.txt")), 0);
}

TEST_F(FilesWin, FileThatCannotBeOpenedGivesFalseEvenForEmptyData) {
    const std::string file = Path("no_such_folder\\x.txt");
    EXPECT_FALSE(WriteFileText(file, "data"));
    // The error code from the failed open is still in GetLastError after the call returns.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // Empty data does not skip the open: a path in a missing folder fails just the same and no
    // file appears.
    EXPECT_FALSE(WriteFileText(file, ""));
    EXPECT_FALSE(AppendFileText(file, ""));
    EXPECT_FALSE(Exists(file));
}

TEST_F(FilesWin, FilesOpenedByOthersCanStillBeReadAndAppended) {
    const std::string file = Path("shared.txt");
    Make(file, "abc");
    // This handle shares read and write, so ReadFilePart and AppendFileText must open with
    // compatible sharing to succeed while it stays open.
    HANDLE other = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadFilePart(file), "abc");
    EXPECT_TRUE(AppendFileText(file, "def"));
    EXPECT_EQ(ReadFilePart(file), "abcdef");
    CloseHandle(other);
}

// Records every progress callback as a (total, written) pair; the members are static so Record can
// be passed as a plain function pointer.
struct ProgressLog {
    static std::vector<std::pair<int64_t, int64_t>> calls;
    static int64_t abortAt;  // -1: never
    static void Record(int64_t total, int64_t written, bool& abort) {
        calls.push_back({total, written});
        // Abort is raised at the first report whose written count reaches abortAt; the writers
        // stop at that report.
        if (abortAt >= 0 && written >= abortAt) abort = true;
    }
};
std::vector<std::pair<int64_t, int64_t>> ProgressLog::calls;
int64_t ProgressLog::abortAt = -1;

std::string Pattern(size_t n) {
    // Pseudo-random bytes including zeros: i * 7 alone repeats every 256 bytes, and the i / 251
    // term shifts each repetition, so a chunk written at the wrong offset shows up as a mismatch.
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

TEST_F(FilesWin, ProgressReportsEveryChunk) {
    // Each case pairs a size with the step the test expects between reports for that size.
    struct Case {
        size_t size;
        int64_t chunk;
    };
    for (const Case& c : {Case{5000, 1024}, Case{2000000, 200000}, Case{100, 100}}) {
        ProgressLog::calls.clear();
        ProgressLog::abortAt = -1;
        const std::string data = Pattern(c.size);
        const std::string file = Path("chunked_" + std::to_string(c.size) + ".bin");
        ASSERT_TRUE(WriteFileText(file, data, Dos(2020, 2, 29, 12, 0, 0), false, &ProgressLog::Record)) << c.size;
        EXPECT_EQ(Content(file), data) << c.size;
        EXPECT_EQ(DosDateOfListing(file), Dos(2020, 2, 29, 12, 0, 0));

        // Expected reports are one with 0 written and then one per chunk, the last clamped to the
        // size: for 5000 bytes in 1024 steps that is 0, 1024, 2048, 3072, 4096 and 5000.
        std::vector<std::pair<int64_t, int64_t>> expected = {{static_cast<int64_t>(c.size), 0}};
        for (int64_t w = 0; w < static_cast<int64_t>(c.size);) {
            w = std::min<int64_t>(w + c.chunk, c.size);
            expected.push_back({static_cast<int64_t>(c.size), w});
        }
        EXPECT_EQ(ProgressLog::calls, expected) << c.size;
    }
}

TEST_F(FilesWin, ProgressAbortStopsTheWriteAndLeavesTheDate) {
    const std::string data = Pattern(5000);
    const uint32_t date = Dos(2011, 11, 11, 11, 11, 10);

    ProgressLog::calls.clear();
    // Reports come at 0, 1024 and 2048 bytes; the third reaches abortAt, so the write stops with
    // 2048 bytes on disk and three recorded calls.
    ProgressLog::abortAt = 2048;
    const std::string file = Path("aborted.bin");
    EXPECT_FALSE(WriteFileText(file, data, date, false, &ProgressLog::Record));
    EXPECT_EQ(Content(file), data.substr(0, 2048));
    // An aborted write does not apply the requested date.
    EXPECT_NE(DosDateOfListing(file), date);
    ASSERT_EQ(ProgressLog::calls.size(), 3u);
    EXPECT_EQ(ProgressLog::calls.back(), std::make_pair(int64_t{5000}, int64_t{2048}));

    // An abort at the first report writes nothing at all.
    ProgressLog::calls.clear();
    // With abortAt 0 the opening report aborts: the file exists but is empty, since Content gives
    // "" and not "<missing>".
    ProgressLog::abortAt = 0;
    const std::string early = Path("aborted_early.bin");
    EXPECT_FALSE(WriteFileText(early, data, date, false, &ProgressLog::Record));
    EXPECT_EQ(Content(early), "");
    EXPECT_EQ(ProgressLog::calls.size(), 1u);
    // Reset so the static state does not leak into later tests.
    ProgressLog::abortAt = -1;
}

TEST_F(FilesWin, LargeWriteWithoutCallbackIsComplete) {
    // Three MiB plus 17 bytes, so the size is not a multiple of any power-of-two chunk.
    const std::string data = Pattern(3 * 1048576 + 17);
    const std::string file = Path("large.bin");
    ASSERT_TRUE(WriteFileText(file, data, Dos(2019, 5, 6, 7, 8, 10)));
    EXPECT_EQ(FileSizeOf(file), static_cast<int64_t>(data.size()));
    // EXPECT_TRUE on == keeps gtest from printing megabytes of data on failure.
    EXPECT_TRUE(Content(file) == data);
    EXPECT_EQ(DosDateOfListing(file), Dos(2019, 5, 6, 7, 8, 10));
}

// --- CopyFileInPieces --------------------------------------------------------

TEST_F(FilesWin, CopyInPiecesCopiesEveryByteAndReportsEachPiece) {
    // Sizes cover an empty file, less than one piece, exactly one piece and several pieces with a
    // remainder; size 0 expects only the report (0, 0).
    for (size_t size : {size_t{0}, size_t{17}, size_t{kCopyPieceBytes}, size_t{3 * kCopyPieceBytes + 17}}) {
        ProgressLog::calls.clear();
        ProgressLog::abortAt = -1;
        const std::string data = Pattern(size);
        const std::string source = Path("src_" + std::to_string(size) + ".bin");
        const std::string target = Path("dst_" + std::to_string(size) + ".bin");
        Make(source, data);
        // An existing target must be replaced, and no ".part" file may remain once the copy
        // succeeds.
        Make(target, "an older file that the copy replaces");
        std::string error;
        ASSERT_TRUE(CopyFileInPieces(source, target, error, &ProgressLog::Record)) << size << " " << error;
        EXPECT_EQ(error, "");
        EXPECT_TRUE(Content(target) == data) << size;
        EXPECT_FALSE(Exists(target + ".part"));
        std::vector<std::pair<int64_t, int64_t>> expected = {{static_cast<int64_t>(size), 0}};
        for (int64_t w = 0; w < static_cast<int64_t>(size);) {
            w = std::min<int64_t>(w + kCopyPieceBytes, size);
            expected.push_back({static_cast<int64_t>(size), w});
        }
        EXPECT_EQ(ProgressLog::calls, expected) << size;
    }
}

TEST_F(FilesWin, FailedOrAbortedCopyLeavesTheTargetAsItWas) {
    const std::string target = Path("kept.bin");
    Make(target, "installed");
    std::string error;
    // A missing source fails with an error that names it, and the installed target is untouched.
    EXPECT_FALSE(CopyFileInPieces(Path("missing.bin"), target, error));
    EXPECT_NE(error.find("missing.bin"), std::string::npos) << error;
    EXPECT_EQ(Content(target), "installed");

    const std::string source = Path("big.bin");
    Make(source, Pattern(2 * kCopyPieceBytes + 5));
    ProgressLog::calls.clear();
    // The source is two pieces plus 5 bytes; aborting once a full piece is written fails with
    // "Copy aborted" and leaves the old target and no ".part" file.
    ProgressLog::abortAt = kCopyPieceBytes;
    EXPECT_FALSE(CopyFileInPieces(source, target, error, &ProgressLog::Record));
    ProgressLog::abortAt = -1;
    EXPECT_EQ(error, "Copy aborted");
    EXPECT_EQ(Content(target), "installed");
    EXPECT_FALSE(Exists(target + ".part"));

    // A target that cannot be written (a folder of that name) gives an error.
    const std::string folder = Path("folder.bin");
    // A folder with the target's name cannot be replaced, so the copy fails with a non-empty error
    // and leaves no ".part" file.
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    EXPECT_FALSE(CopyFileInPieces(source, folder, error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(Exists(folder + ".part"));
}

// --- ReadFilePart / FileSizeOf / 64-bit primitives -------------------------

TEST_F(FilesWin, ReadFilePartOffsetsAndLengths) {
    const std::string file = Path("digits.txt");
    Make(file, "0123456789");
    struct Case {
        int64_t maxLength;
        int64_t offset;
        const char* expected;
    };
    // A maxLength of 0 reads to the end, a length past the end is clipped, and an offset at or
    // past the end, or below 0, gives "": {4, 8} has only "89" left to read.
    const Case cases[] = {
        {0, 0, "0123456789"}, {4, 0, "0123"}, {4, 8, "89"},        {0, 9, "9"},  {100, 2, "23456789"},
        {1, 5, "5"},          {0, 10, ""},    {0, 11, ""},          {0, -1, ""},  {5, -3, ""},
        // A length far beyond the file is bounded by the file's size.
        {int64_t{1} << 40, 3, "3456789"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadFilePart(file, c.maxLength, c.offset), c.expected) << c.maxLength << " @ " << c.offset;

    // A missing file and an empty file both give "".
    EXPECT_EQ(ReadFilePart(Path("missing.txt")), "");
    Make(Path("empty.txt"), "");
    EXPECT_EQ(ReadFilePart(Path("empty.txt")), "");
    // A folder is not a file to read.
    EXPECT_EQ(ReadFilePart(dir_), "");
}

TEST_F(FilesWin, FileSizeOfFilesAndMissingPaths) {
    Make(Path("size.bin"), std::string(12345, 'z'));
    EXPECT_EQ(FileSizeOf(Path("size.bin")), 12345);
    // A missing path measures 0, and hidden and system files are still measured.
    EXPECT_EQ(FileSizeOf(Path("missing.bin")), 0);
    Make(Path("hidden.bin"), "abc", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    EXPECT_EQ(FileSizeOf(Path("hidden.bin")), 3);
}

TEST_F(FilesWin, FilesBeyondFourGigabytes) {
    // A sparse file: the size is set, only the tail is written.
    const std::string file = Path("big.bin");
    // Five GiB plus 10 bytes lies past the 32-bit range, so every size and offset here needs 64
    // bits.
    const int64_t size = (int64_t{5} << 30) + 10;
    HANDLE h = CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // FileSeek64 returns the new position; seeking past the end and writing 10 bytes sets the size
    // without writing the gap.
    ASSERT_EQ(FileSeek64(h, size - 10, SeekOrigin::Begin), size - 10);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(h, "ABCDEFGHIJ", 10, &written, nullptr));
    EXPECT_EQ(FileSize64(h), size);
    // From the end, -4 lands at size - 4; moving 2 further from there gives size - 2.
    EXPECT_EQ(FileSeek64(h, -4, SeekOrigin::End), size - 4);
    EXPECT_EQ(FileSeek64(h, 2, SeekOrigin::Current), size - 2);
    // A negative position from the beginning fails with -1.
    EXPECT_EQ(FileSeek64(h, -1, SeekOrigin::Begin), -1);
    CloseHandle(h);
    // An invalid handle gives -1 instead of a size.
    EXPECT_EQ(FileSize64(INVALID_HANDLE_VALUE), -1);

    EXPECT_EQ(FileSizeOf(file), size);
    // A maxLength of 0 reads the ten tail bytes; 3 bytes at size - 5 are "FGH".
    EXPECT_EQ(ReadFilePart(file, 0, size - 10), "ABCDEFGHIJ");
    EXPECT_EQ(ReadFilePart(file, 3, size - 5), "FGH");
    ASSERT_TRUE(AppendFileText(file, "KL"));
    EXPECT_EQ(FileSizeOf(file), size + 2);
    // Reading from size - 1 after the append joins the old last byte "J" with the new "KL".
    EXPECT_EQ(ReadFilePart(file, 0, size - 1), "JKL");
}

// --- GetFreeSpace -----------------------------------------------------------

TEST_F(FilesWin, FreeSpace) {
    // GetFreeSpace returns a positive value on success and -1 when the query fails.
    const double drive = GetFreeSpace("C:\\");
    EXPECT_GT(drive, 0);
    // A folder that exists answers for its drive.
    EXPECT_GT(GetFreeSpace(dir_), 0);
    // A file that does not exist, in a folder that does, still answers for that drive.
    EXPECT_GT(GetFreeSpace(Path("file.txt")), 0);
    // A missing folder on an existing drive still answers through the drive root.
    EXPECT_GT(GetFreeSpace("C:\\no_such_folder_kx\\sub\\file.txt"), 0);
    EXPECT_GT(GetFreeSpace("c:/no_such_folder_kx"), 0);
    // No drive, or a drive that does not exist: the query fails.
    EXPECT_EQ(GetFreeSpace("no_drive_kx\\sub\\file.txt"), -1);
    EXPECT_EQ(GetFreeSpace(""), -1);
    std::string missingDrive;
    // Searches for an unused drive letter from Y down to D, skipping C, which the tests above need
    // to exist.
    for (char d = 'Y'; d > 'C'; --d) {
        std::string root = std::string(1, d) + ":\\";
        if (GetDriveTypeA(root.c_str()) == DRIVE_NO_ROOT_DIR) {
            missingDrive = root;
            break;
        }
    }
    ASSERT_FALSE(missingDrive.empty());
    EXPECT_EQ(GetFreeSpace(missingDrive + "folder\\file"), -1) << missingDrive;
}

// --- DeleteFiles / DeleteTree ---------------------------------------------

TEST_F(FilesWin, DeleteFilesByMask) {
    // b.tmp is hidden and read-only, so only clearing its attributes lets it be deleted.
    Make(Path("a.tmp"), "1");
    Make(Path("b.tmp"), "2", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
    Make(Path("c.txt"), "3");
    ASSERT_TRUE(CreateDirectoryA(Path("folder.tmp").c_str(), nullptr));

    // The second argument asks for attributes to be cleared; the result is true because files
    // matched.
    EXPECT_TRUE(DeleteFiles(Path("*.tmp"), true));
    EXPECT_FALSE(Exists(Path("a.tmp")));
    EXPECT_FALSE(Exists(Path("b.tmp")));
    EXPECT_TRUE(Exists(Path("c.txt")));
    EXPECT_TRUE(Exists(Path("folder.tmp")));  // folders are not matched

    // Only a folder matches: nothing counts.
    EXPECT_FALSE(DeleteFiles(Path("*.tmp"), true));
    // A mask that matches nothing also gives false.
    EXPECT_FALSE(DeleteFiles(Path("*.none"), true));

    // Without clearing, a read-only file stays but still counts as matched.
    Make(Path("ro.dat"), "r", FILE_ATTRIBUTE_READONLY);
    EXPECT_TRUE(DeleteFiles(Path("ro.dat"), false));
    EXPECT_TRUE(Exists(Path("ro.dat")));
    EXPECT_TRUE(DeleteFiles(Path("ro.dat"), true));
    EXPECT_FALSE(Exists(Path("ro.dat")));
}

TEST_F(FilesWin, DeleteTreeRemovesHiddenAndSystemFilesButNotHiddenFolders) {
    // The tree holds hidden, system and read-only files at several depths, and secret is made
    // hidden only after its file is created.
    const std::string root = Path("tree");
    ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((root + "\\sub").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((root + "\\sub\\deeper").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((root + "\\secret").c_str(), nullptr));
    Make(root + "\\plain.txt", "p");
    Make(root + "\\hidden.txt", "h", FILE_ATTRIBUTE_HIDDEN);
    Make(root + "\\system.txt", "s", FILE_ATTRIBUTE_SYSTEM);
    Make(root + "\\readonly.txt", "r", FILE_ATTRIBUTE_READONLY);
    Make(root + "\\sub\\b.txt", "b", FILE_ATTRIBUTE_HIDDEN);
    Make(root + "\\sub\\deeper\\c.txt", "c");
    Make(root + "\\secret\\kept.txt", "k");
    ASSERT_TRUE(SetFileAttributesA((root + "\\secret").c_str(), FILE_ATTRIBUTE_HIDDEN));

    // The hidden folder and its file survive, so the root cannot go and the call reports false
    // although everything else was removed.
    EXPECT_FALSE(DeleteTree(root, true));
    for (const char* gone : {"\\plain.txt", "\\hidden.txt", "\\system.txt", "\\readonly.txt", "\\sub"})
        EXPECT_FALSE(Exists(root + gone)) << gone;
    EXPECT_TRUE(Exists(root + "\\secret\\kept.txt"));
    EXPECT_TRUE(Exists(root));

    // Once the hidden folder is visible again the tree goes completely.
    ASSERT_TRUE(SetFileAttributesA((root + "\\secret").c_str(), FILE_ATTRIBUTE_NORMAL));
    // A trailing backslash on the root is accepted.
    EXPECT_TRUE(DeleteTree(root + "\\", true));
    EXPECT_FALSE(Exists(root));
    // It no longer exists: nothing to delete.
    EXPECT_FALSE(DeleteTree(root, true));
    // An empty path deletes nothing and reports false.
    EXPECT_FALSE(DeleteTree("", true));
}

TEST_F(FilesWin, DeleteTreeWithoutClearingKeepsReadOnlyFiles) {
    const std::string root = Path("tree_ro");
    ASSERT_TRUE(CreateDirectoryA(root.c_str(), nullptr));
    Make(root + "\\ro.txt", "r", FILE_ATTRIBUTE_READONLY);
    Make(root + "\\normal.txt", "n");
    // Without clearing, the read-only file stays and the call is false, yet the normal file is
    // still removed; with clearing the whole tree goes.
    EXPECT_FALSE(DeleteTree(root, false));
    EXPECT_TRUE(Exists(root + "\\ro.txt"));
    EXPECT_FALSE(Exists(root + "\\normal.txt"));
    EXPECT_TRUE(DeleteTree(root, true));
    EXPECT_FALSE(Exists(root));
}

// --- EjectCD / CenterInWorkArea --------------------------------------------

TEST_F(FilesWin, EjectCDOnlyActsOnCdDrives) {
    // A path on a fixed drive or in the temp folder is not a CD, and empty, invalid-letter and UNC
    // paths have no drive letter to eject.
    EXPECT_FALSE(EjectCD("C:\\Temp\\setup.002"));
    EXPECT_FALSE(EjectCD(dir_ + "\\file"));
    EXPECT_FALSE(EjectCD(""));
    EXPECT_FALSE(EjectCD("1:\\x"));
    EXPECT_FALSE(EjectCD("\\\\server\\share\\x"));
}

TEST_F(FilesWin, CenterInWorkAreaCentresInTheWorkArea) {
    RECT area;
    // The expected values come from the same SPI_GETWORKAREA rectangle CenterInWorkArea is checked
    // against.
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0));
    const int w = area.right - area.left, h = area.bottom - area.top;
    int left = -1, top = -1;
    CenterInWorkArea(492, 110, left, top);
    // left is area.left + (w - 492) / 2, so a 1000-wide area starting at 0 gives 254.
    EXPECT_EQ(left, area.left + (w - 492) / 2);
    EXPECT_EQ(top, area.top + (h - 110) / 2);
    // The window's centre is the area's centre (within the rounding).
    EXPECT_LE(std::abs((left + 246) - (area.left + w / 2)), 1);
    // Larger than the work area: the excess is split evenly, rounding toward zero.
    CenterInWorkArea(w + 101, h + 3, left, top);
    // (w - (w + 101)) / 2 is -101 / 2, which C++ truncates to -50; the height gives -3 / 2 = -1.
    EXPECT_EQ(left, area.left - 50);
    EXPECT_EQ(top, area.top - 1);
}

}  // namespace
}  // namespace kx
