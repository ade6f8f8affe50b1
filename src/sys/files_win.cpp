// File utilities on the Windows API.
#include "sys/files.h"

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>

#include "diag/kdebug.h"
#include "sys/registry.h"
#include "sys/syslib.h"
#include "util/winutils.h"

namespace kx {

namespace {

// Closes the handle on every path.
class FileHandle {
public:
    // FileHandle owns the handle it is given. Both INVALID_HANDLE_VALUE and nullptr count as "no
    // handle" and are never closed, so a failed open can be wrapped without testing it first.
    explicit FileHandle(HANDLE h) : h_(h) {}
    ~FileHandle() {
        if (valid()) CloseHandle(h_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

// FindHandle starts the search in its constructor and writes the first match into the caller's
// data. The caller goes on with FindNextFileA on get(), and the destructor ends the search.
// FindFirstFileA marks failure only with INVALID_HANDLE_VALUE.
class FindHandle {
public:
    FindHandle(const std::string& mask, WIN32_FIND_DATAA& data) : h_(FindFirstFileA(mask.c_str(), &data)) {}
    ~FindHandle() {
        if (valid()) FindClose(h_);
    }
    FindHandle(const FindHandle&) = delete;
    FindHandle& operator=(const FindHandle&) = delete;
    bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

// Used for reading: others may go on reading, writing or deleting a file while it is being read
// here.
const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// A file being written may be read or written by others, but not deleted
// under the writer's hands.
const DWORD kShareWhileWriting = FILE_SHARE_READ | FILE_SHARE_WRITE;
// Data larger than this (1 MiB) is written in WriteChunkSize pieces even when no progress callback
// is given.
const int64_t kOnePieceLimit = 1048576;
// ReadFilePart asks for at most 16 MiB per ReadFile call, which keeps each request inside a DWORD.
const DWORD kReadPiece = 16 * 1048576;
// EjectCD passes this control code to DeviceIoControl with no input or output buffer.
const DWORD kIoctlStorageEjectMedia = 0x2D4808;

// attributes receives the raw value, INVALID_FILE_ATTRIBUTES for a missing path, so the caller can
// also test other bits such as the reparse point.
bool IsFolder(const std::string& path, DWORD* attributes = nullptr) {
    DWORD a = GetFileAttributesA(path.c_str());
    if (attributes) *attributes = a;
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// True only for exactly "." and "..", so names like ".git" or "..a" are still handled as ordinary
// entries.
bool IsDotEntry(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Strips every trailing slash or backslash: "C:\Dir\\" gives "C:\Dir", and a path made only of
// separators gives an empty string.
std::string WithoutTrailingSeparators(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && (path[end - 1] == '\\' || path[end - 1] == '/')) --end;
    return path.substr(0, end);
}

// Falls back to the input when there is no short form. A result of at least the buffer size means
// the buffer was too small.
std::string ShortPathOf(const std::string& path) {
    char buf[MAX_PATH + 1] = {0};
    DWORD n = GetShortPathNameA(path.c_str(), buf, sizeof buf);
    if (n == 0 || n >= sizeof buf) return path;
    return std::string(buf, n);
}

// Keeps the last error of a failing call visible to the caller after the
// clean-up calls that follow it.
class LastErrorKeeper {
public:
    // Restore puts back only a nonzero noted error; if nothing was noted, whatever the last call
    // left stays in place.
    void Note() { error_ = GetLastError(); }
    void Restore() const {
        if (error_ != 0) SetLastError(error_);
    }

private:
    DWORD error_ = 0;
};

}  // namespace

// Returns the new absolute position, or -1 when the seek fails.
int64_t FileSeek64(HANDLE file, int64_t offset, SeekOrigin origin) {
    DWORD method = origin == SeekOrigin::Begin ? FILE_BEGIN : origin == SeekOrigin::Current ? FILE_CURRENT : FILE_END;
    LARGE_INTEGER distance, position;
    distance.QuadPart = offset;
    if (!SetFilePointerEx(file, distance, &position, method)) return -1;
    return position.QuadPart;
}

// -1 keeps a failure apart from an empty file's 0.
int64_t FileSize64(HANDLE file) {
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) return -1;
    return size.QuadPart;
}

// fileDate holds the DOS date in its high 16 bits and the time in its low 16, as FileDosDateTime
// packs them. It is a local time and is converted to UTC before it is set.
bool SetFileDosDate(HANDLE file, uint32_t fileDate) {
    FILETIME local, utc;
    if (!DosDateTimeToFileTime(HIWORD(fileDate), LOWORD(fileDate), &local)) return false;
    if (!LocalFileTimeToFileTime(&local, &utc)) return false;
    // Only the last-write time carries the file's date; creation and access
    // times stay as the system keeps them.
    return SetFileTime(file, nullptr, nullptr, &utc) != 0;
}

// maxLength 0 means "up to the end": for a 100-byte file at offset 30, maxLength 50 gives 50 bytes
// and maxLength 0 gives 70. Reading at or past the end gives an empty string, and so does every
// failure; the two cannot be told apart.
std::string ReadFilePart(const std::string& path, int64_t maxLength, int64_t offset) {
    if (offset < 0 || maxLength < 0) return std::string();
    FileHandle file(CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return std::string();
    int64_t size = FileSize64(file.get());
    if (size < 0 || offset >= size) return std::string();
    int64_t n = size - offset;
    if (maxLength != 0 && maxLength < n) n = maxLength;
    // The max_size test keeps resize from being asked for more than a size_t can hold, which
    // matters in a 32-bit build.
    if (n <= 0 || static_cast<uint64_t>(n) > std::string().max_size()) return std::string();
    if (FileSeek64(file.get(), offset, SeekOrigin::Begin) != offset) return std::string();

    std::string data;
    try {
        data.resize(static_cast<size_t>(n));
    } catch (const std::exception&) {  // no memory for it
        return std::string();
    }
    size_t done = 0;
    while (done < data.size()) {
        size_t left = data.size() - done;
        DWORD want = left < kReadPiece ? static_cast<DWORD>(left) : kReadPiece;
        DWORD got = 0;
        // A read that returns 0 bytes before the end means the file shrank. The whole result is
        // dropped rather than returned in part.
        if (!ReadFile(file.get(), &data[done], want, &got, nullptr) || got == 0) return std::string();
        done += got;
    }
    return data;
}

// append opens or creates the file and writes at its end; otherwise the file is created or
// truncated. The result is true only when every byte was written.
bool WriteFileText(const std::string& path, const std::string& data, uint32_t fileDate, bool append,
                   WriteProgress progress) {
    LastErrorKeeper lastError;
    FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, kShareWhileWriting, nullptr,
                                append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return false;
    if (append && FileSeek64(file.get(), 0, SeekOrigin::End) < 0) {
        lastError.Note();
        return false;
    }

    const int64_t n = static_cast<int64_t>(data.size());
    int64_t written = 0;
    // The chunked path calls progress(total, written, abort) once with 0 and then after each
    // chunk. A callback that sets abort stops the loop with written < n, so the result is false
    // and the part already written stays in the file.
    if (progress || n > kOnePieceLimit) {
        bool abort = false;
        if (progress) progress(n, 0, abort);
        const int64_t chunk = WriteChunkSize(n);
        while (written < n && !abort) {
            int64_t left = n - written;
            DWORD want = static_cast<DWORD>(left < chunk ? left : chunk);
            DWORD got = 0;
            BOOL ok = WriteFile(file.get(), data.data() + written, want, &got, nullptr);
            if (!ok) lastError.Note();
            written += got;
            if (progress) progress(n, written, abort);
            // Without the got == 0 test, a write that succeeds but moves nothing would repeat
            // forever.
            if (!ok || got == 0) break;
        }
    } else if (n > 0) {
        DWORD got = 0;
        if (!WriteFile(file.get(), data.data(), static_cast<DWORD>(n), &got, nullptr)) lastError.Note();
        written = got;
    }

    // The date is set only after a complete write.
    if (written == n && fileDate != 0) SetFileDosDate(file.get(), fileDate);
    lastError.Restore();
    return written == n;
}

// The copy goes into target + ".part" and replaces the target only once it is complete, so the
// target never holds partial content. Any failure or abort deletes the .part file and leaves a
// reason in error.
bool CopyFileInPieces(const std::string& source, const std::string& target, std::string& error,
                      WriteProgress progress) {
    error.clear();
    const std::string working = target + ".part";
    bool copied = false;
    {
        FileHandle in(CreateFileA(source.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!in.valid()) {
            error = "Cannot open " + source + " --- " + LastErrorText();
            return false;
        }
        const int64_t total = FileSize64(in.get());
        FileHandle out(CreateFileA(working.c_str(), GENERIC_WRITE, kShareWhileWriting, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        if (total < 0 || !out.valid()) {
            error = "Cannot create " + working + " --- " + LastErrorText();
            return false;
        }
        std::string piece;
        piece.resize(kCopyPieceBytes);
        int64_t done = 0;
        bool abort = false;
        if (progress) progress(total, 0, abort);
        while (!abort) {
            DWORD got = 0;
            if (!ReadFile(in.get(), &piece[0], kCopyPieceBytes, &got, nullptr)) {
                error = "Cannot read " + source + " --- " + LastErrorText();
                break;
            }
            if (got == 0) {
                // At the end of the file, the copy counts only when the bytes copied equal the
                // size read at the start; a source that grew or shrank meanwhile fails.
                copied = done == total;
                if (!copied) error = "Incomplete copy of " + source;
                break;
            }
            DWORD put = 0;
            if (!WriteFile(out.get(), piece.data(), got, &put, nullptr) || put != got) {
                error = "Cannot write " + working + " --- " + LastErrorText();
                break;
            }
            done += got;
            if (progress) progress(total, done, abort);
        }
        // An abort by the callback is reported only when no read or write error came first.
        if (abort && error.empty()) error = "Copy aborted";
    }
    if (copied && !MoveFileExA(working.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = "Cannot replace " + target + " --- " + LastErrorText();
        copied = false;
    }
    if (!copied) DeleteFileA(working.c_str());
    return copied;
}

// Appends in a single pass with no progress callback; as in WriteFileText, a file that does not
// exist is created.
bool AppendFileText(const std::string& path, const std::string& data, uint32_t fileDate) {
    return WriteFileText(path, data, fileDate, true, nullptr);
}

// False for folders and for an empty path.
bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path) { return !path.empty() && IsFolder(path); }

// The last-write time as local DOS date << 16 | time, the form SetFileDosDate takes back; 0 on any
// failure.
uint32_t FileDosDateTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    FILETIME local;
    WORD date = 0, time = 0;
    if (!FileTimeToLocalFileTime(&data.ftLastWriteTime, &local) || !FileTimeToDosDateTime(&local, &date, &time))
        return 0;
    return uint32_t(date) << 16 | time;
}

// Takes the size from the directory entry without opening the file. A missing path gives 0, the
// same as an empty file, and a wildcard gives the first match's size.
int64_t FileSizeOf(const std::string& path) {
    WIN32_FIND_DATAA found;
    FindHandle find(path, found);
    if (!find.valid()) return 0;
    return (static_cast<int64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
}

// Bytes free to the caller as a double, or -1. When kernel32 exports GetDiskFreeSpaceExA (looked
// up once), the folder root is asked first and the drive root second. Otherwise GetDiskFreeSpaceA
// is used on the drive root: 8 sectors × 512 bytes × 1000 free clusters gives 4096000.
double GetFreeSpace(const std::string& path) {
    typedef BOOL(WINAPI * FreeSpaceExFn)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
    static const FreeSpaceExFn freeSpaceEx =
        reinterpret_cast<FreeSpaceExFn>(SystemProc("kernel32.dll", "GetDiskFreeSpaceExA"));

    // A drive without a medium must answer "failed", not raise a system dialog.
    UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS);
    SetErrorMode(oldMode | SEM_FAILCRITICALERRORS);
    double result = -1;
    std::string root = DriveRootOf(path, freeSpaceEx == nullptr);
    if (!root.empty()) {
        if (freeSpaceEx) {
            ULARGE_INTEGER available, total, free;
            if (freeSpaceEx(root.c_str(), &available, &total, &free)) {
                result = static_cast<double>(available.QuadPart);
            } else {
                std::string driveRoot = DriveRootOf(path, true);
                if (!driveRoot.empty() && freeSpaceEx(driveRoot.c_str(), &available, &total, &free))
                    result = static_cast<double>(available.QuadPart);
            }
        } else {
            DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, totalClusters = 0;
            if (GetDiskFreeSpaceA(root.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters))
                result = static_cast<double>(sectorsPerCluster * bytesPerSector) * freeClusters;
        }
    }
    // There is no early return, so the old error mode is restored on every path.
    SetErrorMode(oldMode);
    return result;
}

// The folder part of the mask is kept because cFileName holds only the bare name: "C:\Dir\*.tmp"
// gives "C:\Dir\" and "C:*.tmp" gives "C:". The result is true when at least one file matched,
// even if deleting it failed.
bool DeleteFiles(const std::string& mask, bool clearAttributes) {
    size_t cut = mask.find_last_of("\\/");
    if (cut == std::string::npos) cut = mask.find(':');
    const std::string folder = cut == std::string::npos ? std::string() : mask.substr(0, cut + 1);

    WIN32_FIND_DATAA found;
    FindHandle find(mask, found);
    if (!find.valid()) return false;
    bool matched = false;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        matched = true;
        const std::string file = folder + found.cFileName;
        // Clearing the attributes lets read-only files be deleted.
        if (clearAttributes) SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(file.c_str());
    } while (FindNextFileA(find.get(), &found));
    return matched;
}

// Deletes the files first, then the subfolders depth first, then the folder itself. The result is
// true only when the folder existed and is gone. Hidden or system subfolders are skipped, so a
// folder that holds one stays, and the result is false.
bool DeleteTree(const std::string& folder, bool clearAttributes) {
    if (folder.empty()) return false;
    const std::string dir = WithoutTrailingSeparators(folder);
    if (dir.empty() || IsDriveOrShareRoot(folder)) return false;

    DWORD attributes = 0;
    const bool existed = IsFolder(dir, &attributes);
    if (existed && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        // A link: remove the link itself, never the contents it points to.
        RemoveDirectoryA(dir.c_str());
        return !IsFolder(dir);
    }

    // Files go first because RemoveDirectoryA succeeds only on an empty folder.
    DeleteFiles(dir + "\\*.*", clearAttributes);
    {
        WIN32_FIND_DATAA found;
        FindHandle find(dir + "\\*.*", found);
        if (find.valid()) {
            do {
                const DWORD a = found.dwFileAttributes;
                if (!(a & FILE_ATTRIBUTE_DIRECTORY) || IsDotEntry(found.cFileName)) continue;
                if (a & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) continue;
                const std::string sub = dir + "\\" + found.cFileName;
                // A linked subfolder is removed as a link and never followed.
                if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
                    RemoveDirectoryA(sub.c_str());
                } else {
                    DeleteTree(sub, clearAttributes);
                }
            } while (FindNextFileA(find.get(), &found));
        }
    }
    RemoveDirectoryA(dir.c_str());
    return existed && !IsFolder(dir);
}

// Writes a batch into the temporary folder and starts it hidden; the batch keeps retrying to
// delete the executable once this process has ended. shortNames uses 8.3 forms of the paths
// written without quotes.
bool DeleteMySelf(bool removeFolder, bool shortNames) {
    const std::string temp = TempDir(true);
    if (temp.empty()) return false;
    std::string bat = temp + "_DEL_ME_.BAT";
    std::string exe = ExePath(false);
    if (exe.empty()) return false;
    size_t slash = exe.find_last_of("\\/");
    // The executable's folder without a trailing separator; empty when the path has no separator.
    std::string dir = slash == std::string::npos ? std::string() : exe.substr(0, slash);

    bool quoted = true;
    if (shortNames) {
        // The short form exists only for an existing file.
        WriteFileText(bat, "ABC\r\n");
        bat = ShortPathOf(bat);
        exe = ShortPathOf(exe);
        if (!dir.empty()) dir = ShortPathOf(dir);
        DeleteFileA(bat.c_str());
        quoted = false;
    }
    const std::string text = DeleteMySelfBatchText(exe, dir, bat, removeFolder, quoted);

    // The batch runs in the temporary folder, so that the program's folder is
    // nobody's current folder and can be removed.
    SetCurrentDirectoryA(TempDir(false).c_str());
    if (!WriteFileText(bat, text)) return false;
    const std::string command = "\"" + bat + "\"";
    // WinExec returns a value above 31 on success.
    return WinExec(command.c_str(), SW_HIDE) > 31;
}

// Only the first character of path is used, as a drive letter, and that drive must be a CD-ROM
// drive. Opening for read and write is tried first, then read only. Any exception, from the string
// building or the debug output, ends in false.
bool EjectCD(const std::string& path) {
    try {
        if (path.empty()) return false;
        char letter = path[0];
        if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
        if (letter < 'A' || letter > 'Z') return false;
        const std::string root = std::string(1, letter) + ":\\";
        if (GetDriveTypeA(root.c_str()) != DRIVE_CDROM) return false;

        const std::string device = std::string("\\\\.\\") + letter + ":";
        HANDLE h = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        DebugOut() << "EjectCD-2: " << device << " " << reinterpret_cast<intptr_t>(h) << dendl;
        if (h == INVALID_HANDLE_VALUE) {
            h = CreateFileA(device.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            0, nullptr);
            DebugOut() << "EjectCD-3: " << device << " " << reinterpret_cast<intptr_t>(h) << dendl;
        }
        FileHandle device_handle(h);
        if (!device_handle.valid()) return false;
        DWORD returned = 0;
        return DeviceIoControl(device_handle.get(), kIoctlStorageEjectMedia, nullptr, 0, nullptr, 0, &returned,
                               nullptr) != 0;
    } catch (...) {
        return false;
    }
}

// The work area leaves out the taskbar; when it cannot be read, the whole screen is used. For an
// area from 0 to 1920 and a width of 800, left becomes 560; a window larger than the area gets a
// negative start.
void CenterInWorkArea(int width, int height, int& left, int& top) {
    RECT area;
    if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0)) {
        area.left = 0;
        area.top = 0;
        area.right = GetSystemMetrics(SM_CXSCREEN);
        area.bottom = GetSystemMetrics(SM_CYSCREEN);
    }
    left = CenteredStart(area.left, area.right - area.left, width);
    top = CenteredStart(area.top, area.bottom - area.top, height);
}

}  // namespace kx
