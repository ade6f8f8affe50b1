// Portable parts of the file utilities: text scrambling, names, write chunking,
// drive roots and the self-delete batch text.
#pragma once
#include <cstdint>
#include <string>

namespace kx {

// Scrambles (scramble=true) or unscrambles a text; a scrambled text starts
// with "Scrambled=01" and a key character. With hex the scrambled form is
// written (or read) as upper-case hexadecimal.
std::string ScrambleText(const std::string& text, bool scramble, bool hex);
// Scrambles `text` with the given key character (33..122; other values are
// brought into that range). ScrambleText picks the key at random.
std::string ScrambleTextWithKey(const std::string& text, int key, bool hex);
// File-name part of `path` without its last extension (all, when allExtensions).
std::string FileNameWithoutExt(const std::string& path, bool allExtensions);
// Size of one write when writing `total` bytes in about ten pieces.
int64_t WriteChunkSize(int64_t total);
// Root used for free-space queries: "C:\Dir" for "C:\Dir\Sub\File", the path
// itself when it has no further folder; with forceDriveRoot the drive root
// "C:\". A network path \\server\share\... gives "\\server\share\" either way.
// Empty when there is nothing to ask: an empty path, or a forced root of a
// path that does not start with a drive letter.
std::string DriveRootOf(const std::string& path, bool forceDriveRoot);
// True for a path that names a whole drive or share ("C:", "C:\", "\",
// "\\server\share\"), which a tree delete must never take on.
bool IsDriveOrShareRoot(const std::string& path);
// Upper bound of delete attempts in the self-delete batch; attempts are
// about one second apart, so a file that never goes away ends the batch
// after about a minute.
constexpr int kSelfDeleteMaxTries = 60;
// The text of the batch that deletes `exe` after its process has ended,
// each line ended by CR LF:
//   SET KX_DEL_TRY=0                        counter of attempts
//   :START
//   DEL "exe"
//   SET /A KX_DEL_TRY+=1
//   IF %KX_DEL_TRY% GEQ 60 GOTO KX_END      give up after 60 attempts
//   IF exist "exe" ping -n 2 127.0.0.1 >NUL one second between attempts
//   IF exist "exe" GOTO START
//   :KX_END
//   RD "dir"                                only with removeFolder
//   DEL "bat"                               the batch deletes itself
// Paths are quoted when `quoted`, and also without it whenever they hold a
// blank or a character the command interpreter treats specially; "%" is
// doubled so that it stays literal.
std::string DeleteMySelfBatchText(const std::string& exe, const std::string& dir, const std::string& bat,
                                  bool removeFolder, bool quoted);
// Start of a span of `size` centred in an area of `areaSize` beginning at
// `areaStart`; the halving rounds toward zero.
int CenteredStart(int areaStart, int areaSize, int size);

}  // namespace kx
