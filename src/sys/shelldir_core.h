// Path arithmetic of the folder operations, portable. Paths are single-byte
// texts in the system code page; `isLeadByte` (may be empty) tells which bytes
// start a double-byte character, whose second byte is never taken for a "\".
#pragma once
#include <functional>
#include <string>

namespace kx {

using LeadByteTest = std::function<bool(unsigned char)>;

// The path up to and including its last "\" or ":" ("C:\Dir\" for
// "C:\Dir\File.txt", "C:" for "C:File"); empty when it has neither.
std::string PathFolderPart(const std::string& path, const LeadByteTest& isLeadByte = {});
// The trailing backslash set as asked: one is removed when the path is longer
// than 2 characters and ends with a real "\", then one is added with `add`.
// An empty path stays empty.
std::string PathWithBackslash(const std::string& path, bool add, const LeadByteTest& isLeadByte = {});
// The folder holding a file, without a trailing backslash: "C:\Dir" for
// "C:\Dir\File.txt", "C:" for "C:\File.txt".
std::string FolderOfFile(const std::string& path, const LeadByteTest& isLeadByte = {});
// The parent of a folder (a trailing backslash of `folder` is ignored), with
// its trailing backslash: "C:\Users\" for "C:\Users\user1", "C:\" for
// "C:\ProgramData"; empty when the folder has no parent in its text.
std::string ParentFolderOf(const std::string& folder, const LeadByteTest& isLeadByte = {});
// The 16-bit system folder that goes with a system folder: its last "32"
// removed ("C:\WINDOWS\SYSTEM32" gives "C:\WINDOWS\SYSTEM"); the folder
// itself when it holds no "32".
std::string System16Candidate(const std::string& systemDir);

}  // namespace kx
