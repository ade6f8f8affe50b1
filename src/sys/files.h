// File utilities: whole-file reads and writes (with progress and abort for
// large writes), sizes, free space, deleting files and folder trees, the
// self-deleting batch of the agent, CD eject and window centring.
// Files are opened without denying other users any access. Every operation
// reports failure only through its result.
#pragma once
#include "sys/files_core.h"

#ifdef _WIN32
#include <windows.h>
// winbase.h keeps an old macro of this name that would swallow our function.
#undef GetFreeSpace

#include <cstdint>
#include <string>

namespace kx {

// Progress of a chunked write: called with (total, 0) before the first
// chunk and with (total, written) after each; setting `abort` stops the write
// before the next chunk (at the first call: before any byte is written).
using WriteProgress = void (*)(int64_t total, int64_t written, bool& abort);

// Up to `maxLength` bytes (0 = no limit) from `offset` to the end of the file.
// Empty when the file is missing, the offset lies outside the file, or fewer
// bytes could be read. Never reads or allocates more than the file holds.
std::string ReadFilePart(const std::string& path, int64_t maxLength = 0, int64_t offset = 0);

// Writes `data` to `path`, creating or emptying the file (or appending to it,
// created when missing). Writes above 1 MiB, and every write with `progress`,
// go in about ten chunks with a progress report after each. When all bytes
// were written and `fileDate` (packed DOS date in the high word, time in the
// low word) is not 0, the file's last-write time becomes that local time.
// True when the file was opened and every byte written; on failure the
// system's last error is that of the failing call.
bool WriteFileText(const std::string& path, const std::string& data, uint32_t fileDate = 0, bool append = false,
                   WriteProgress progress = nullptr);
// Appends `data` (the file is created when missing); dates as WriteFileText.
bool AppendFileText(const std::string& path, const std::string& data, uint32_t fileDate = 0);

// Bytes a piecewise copy moves at a time.
constexpr uint32_t kCopyPieceBytes = 256 * 1024;
// Copies `source` to `target` piece by piece (kCopyPieceBytes at a time, so
// a file of any size needs only one piece of memory). The bytes go to a
// working file beside the target (target + ".part"), which replaces the
// target only when every byte arrived; on failure the working file is
// removed and an existing target is left as it was. `progress` (may be null)
// is called with (total, 0) first and after each piece, and may stop the
// copy. `error` is empty on success, else names the failing step.
bool CopyFileInPieces(const std::string& source, const std::string& target, std::string& error,
                      WriteProgress progress = nullptr);

// Size of the file (first match of a directory search); 0 when not found.
int64_t FileSizeOf(const std::string& path);
// True when `path` names an existing file (not a folder); false for an empty path.
bool FileExists(const std::string& path);
// True when `path` names an existing folder; false for an empty path.
bool FolderExists(const std::string& path);
// Packed DOS date-time (local time) of a file's last write; 0 when unknown.
uint32_t FileDosDateTime(const std::string& path);
// Bytes free for the caller on the drive holding `path`; -1 when the query fails.
double GetFreeSpace(const std::string& path);

// Deletes the files matching `mask` (folders are left alone), clearing their
// attributes first when asked; single failures are skipped. True when at
// least one file matched.
bool DeleteFiles(const std::string& mask, bool clearAttributes);
// Deletes `folder` with its files and its sub-folders that are neither hidden
// nor system. Links to other folders (junctions, symbolic links) are removed
// without touching what they point to, and a drive or share root is never
// deleted. True when the folder existed and is gone.
bool DeleteTree(const std::string& folder, bool clearAttributes);

// Removes the running program's file (and its folder with removeFolder) after
// the process has ended: writes "_DEL_ME_.BAT" to the temporary folder, makes
// that folder current and starts the batch hidden. Call it as the very last
// step. False when the batch could not be written or started.
bool DeleteMySelf(bool removeFolder, bool shortNames);

// Ejects the medium of the CD-ROM drive that holds `path`; false for any
// other drive (no device is opened then) and on failure.
bool EjectCD(const std::string& path);

// Top-left corner of a window of the given size centred in the work area
// (the desktop without the task bar).
void CenterInWorkArea(int width, int height, int& left, int& top);

// --- 64-bit primitives on open files ------------------------------------
enum class SeekOrigin { Begin, Current, End };
// New position, or -1 on failure.
int64_t FileSeek64(HANDLE file, int64_t offset, SeekOrigin origin);
// Size of the open file, or -1 on failure.
int64_t FileSize64(HANDLE file);
// Sets the last-write time of the open file from a packed DOS date-time in
// local time; false for an invalid stamp or when the system refuses.
bool SetFileDosDate(HANDLE file, uint32_t fileDate);

}  // namespace kx
#endif
