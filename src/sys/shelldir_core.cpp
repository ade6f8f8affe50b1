// Path arithmetic of the folder operations.
#include "sys/shelldir_core.h"

#include "util/utils.h"

namespace kx {

namespace {

bool Lead(const LeadByteTest& isLeadByte, char c) {
    return isLeadByte && isLeadByte(static_cast<unsigned char>(c));
}

// Start index of the last character (a double-byte character counts as one);
// npos for an empty text.
size_t LastCharStart(const std::string& s, const LeadByteTest& isLeadByte) {
    size_t i = 0, last = std::string::npos;
    while (i < s.size()) {
        last = i;
        i += (Lead(isLeadByte, s[i]) && i + 1 < s.size()) ? 2 : 1;
    }
    return last;
}

bool EndsWithRealBackslash(const std::string& s, const LeadByteTest& isLeadByte) {
    const size_t last = LastCharStart(s, isLeadByte);
    return last != std::string::npos && last == s.size() - 1 && s[last] == '\\';
}

// Index of the last single-byte "\" or ":"; npos when none.
size_t LastDelimiter(const std::string& s, const LeadByteTest& isLeadByte) {
    size_t i = 0, found = std::string::npos;
    while (i < s.size()) {
        if (Lead(isLeadByte, s[i]) && i + 1 < s.size()) {
            i += 2;
            continue;
        }
        if (s[i] == '\\' || s[i] == ':') found = i;
        ++i;
    }
    return found;
}

}  // namespace

std::string PathFolderPart(const std::string& path, const LeadByteTest& isLeadByte) {
    const size_t d = LastDelimiter(path, isLeadByte);
    return d == std::string::npos ? std::string() : path.substr(0, d + 1);
}

std::string PathWithBackslash(const std::string& path, bool add, const LeadByteTest& isLeadByte) {
    if (path.empty()) return path;
    std::string p = path;
    if (p.size() > 2 && EndsWithRealBackslash(p, isLeadByte)) p.pop_back();
    if (add && !EndsWithRealBackslash(p, isLeadByte)) p += '\\';
    return p;
}

std::string FolderOfFile(const std::string& path, const LeadByteTest& isLeadByte) {
    return PathWithBackslash(PathFolderPart(path, isLeadByte), false, isLeadByte);
}

std::string ParentFolderOf(const std::string& folder, const LeadByteTest& isLeadByte) {
    std::string f = folder;
    if (f.size() > 1 && EndsWithRealBackslash(f, isLeadByte)) f.pop_back();
    return PathFolderPart(f, isLeadByte);
}

std::string System16Candidate(const std::string& systemDir) {
    const int p = LastPos("32", systemDir);
    if (p == 0) return systemDir;
    std::string s = systemDir;
    s.erase(static_cast<size_t>(p - 1), 2);
    return s;
}

}  // namespace kx
