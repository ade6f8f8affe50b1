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
// File-name part of `path` without its last extension (all, when allExtensions).
std::string FileNameWithoutExt(const std::string& path, bool allExtensions);
// Size of one write when writing `total` bytes in about ten pieces.
int64_t WriteChunkSize(int64_t total);
// Root used for free-space queries ("C:\", or "C:\Dir" for "C:\Dir\Sub\File").
std::string DriveRootOf(const std::string& path, bool forceDriveRoot);
// The text of the batch that deletes `exe` after its process has ended.
std::string DeleteMySelfBatchText(const std::string& exe, const std::string& dir, const std::string& bat,
                                  bool removeFolder, bool quoted);

}  // namespace kx
