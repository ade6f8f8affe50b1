// Portable parts of the file utilities.
#include "sys/files_core.h"

#include "util/utils.h"


namespace kx {

namespace {

const char kScrambleMarker[] = "Scrambled=01";
const size_t kScrambleMarkerLength = 12;

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return c - 'a' + 10;
}

// Two digits per byte; false (and `out` untouched) when `text` is not hexadecimal.
bool DecodeHex(const std::string& text, std::string& out) {
    if (text.size() % 2 != 0) return false;
    std::string bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        if (!IsHexDigit(text[i]) || !IsHexDigit(text[i + 1])) return false;
        bytes.push_back(static_cast<char>(HexValue(text[i]) * 16 + HexValue(text[i + 1])));
    }
    out.swap(bytes);
    return true;
}

std::string EncodeHex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

bool HasScrambleMarker(const std::string& text) {
    return text.compare(0, kScrambleMarkerLength, kScrambleMarker) == 0 && text.size() >= kScrambleMarkerLength;
}

// The transformation is its own inverse: byte i (from 1) is XORed with the
// low byte of i + k at odd positions and of i - k at even positions.
void TransformBytes(std::string& bytes, int key) {
    for (size_t n = 0; n < bytes.size(); ++n) {
        int64_t i = static_cast<int64_t>(n) + 1;
        int64_t s = (i % 2 == 1) ? key : -key;
        unsigned char mask = static_cast<unsigned char>((i + s) & 0xFF);
        bytes[n] = static_cast<char>(static_cast<unsigned char>(bytes[n]) ^ mask);
    }
}

int RandomScrambleKey() { return RandomRange(33, 122); }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char UpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Characters that split or change a batch command line when not quoted.
bool NeedsQuotes(const std::string& path) {
    return path.find_first_of(" \t&|<>^(),;=") != std::string::npos;
}

std::string BatchPath(const std::string& path, bool quoted) {
    std::string escaped;
    for (char c : path) {
        escaped.push_back(c);
        if (c == '%') escaped.push_back('%');
    }
    if (quoted || NeedsQuotes(path)) return "\"" + escaped + "\"";
    return escaped;
}

}  // namespace

std::string ScrambleTextWithKey(const std::string& text, int key, bool hex) {
    if (text.empty()) return text;
    if (HasScrambleMarker(text)) return text;
    if (key < 33 || key > 122) key = 33 + (((key - 33) % 90) + 90) % 90;
    std::string bytes = text;
    TransformBytes(bytes, key);
    std::string result = std::string(kScrambleMarker) + static_cast<char>(key) + bytes;
    return hex ? EncodeHex(result) : result;
}

std::string ScrambleText(const std::string& text, bool scramble, bool hex) {
    if (text.empty()) return text;
    if (scramble) return ScrambleTextWithKey(text, RandomScrambleKey(), hex);

    std::string work = text;
    if (hex && !DecodeHex(text, work)) return text;  // not hexadecimal: not a scrambled text either
    if (!HasScrambleMarker(work)) return text;
    // A marker without a key character carries no plain bytes.
    if (work.size() <= kScrambleMarkerLength) return std::string();
    int key = static_cast<unsigned char>(work[kScrambleMarkerLength]);
    std::string bytes = work.substr(kScrambleMarkerLength + 1);
    TransformBytes(bytes, key);
    return bytes;
}

std::string FileNameWithoutExt(const std::string& path, bool allExtensions) {
    size_t slash = path.find_last_of("\\/:");
    std::string name = (slash == std::string::npos) ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    while (dot != std::string::npos) {
        name.erase(dot);
        if (!allExtensions) break;
        dot = name.rfind('.');
    }
    return name;
}

int64_t WriteChunkSize(int64_t total) {
    int64_t tenth = total / 10;
    if (tenth <= 1024) return total < 1024 ? total : 1024;
    return tenth < 1048576 ? tenth : 1048576;
}

std::string DriveRootOf(const std::string& path, bool forceDriveRoot) {
    std::string p = path;
    for (char& c : p) {
        if (c == '/') c = '\\';
    }
    if (p.empty()) return std::string();

    // \\server\share\... : the share is the root (the query wants the trailing backslash).
    if (p.size() > 2 && p[0] == '\\' && p[1] == '\\') {
        size_t server = p.find('\\', 2);
        if (server == std::string::npos || server == 2) return std::string();
        size_t share = p.find('\\', server + 1);
        if (share == server + 1) return std::string();
        return p.substr(0, share) + "\\";
    }

    if (forceDriveRoot || p.size() < 3) {
        bool driveShaped = IsLetter(p[0]) && (p.size() == 1 || p[1] == ':');
        if (!driveShaped) return std::string();
        return std::string(1, UpperChar(p[0])) + ":\\";
    }
    // The first backslash at or after the fourth character ends the root.
    size_t cut = p.find('\\', 3);
    if (cut != std::string::npos) return p.substr(0, cut);
    return p;
}

bool IsDriveOrShareRoot(const std::string& path) {
    size_t end = path.size();
    while (end > 0 && (path[end - 1] == '\\' || path[end - 1] == '/')) --end;
    const std::string p = path.substr(0, end);
    if (p.empty()) return !path.empty();
    if (p.size() == 2 && p[1] == ':') return true;
    if (p.size() > 2 && (p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/')) {
        size_t server = p.find_first_of("\\/", 2);
        if (server == std::string::npos) return true;
        return p.find_first_of("\\/", server + 1) == std::string::npos;
    }
    return false;
}

std::string DeleteMySelfBatchText(const std::string& exe, const std::string& dir, const std::string& bat,
                                  bool removeFolder, bool quoted) {
    const std::string crlf = "\r\n";
    const std::string e = BatchPath(exe, quoted);
    const std::string count = "KX_DEL_TRY";
    std::string text;
    // The counter bounds the loop: a file that can never be deleted must not
    // keep the interpreter spinning for ever.
    text += "SET " + count + "=0" + crlf;
    text += ":START" + crlf;
    text += "DEL " + e + crlf;
    text += "SET /A " + count + "+=1" + crlf;
    text += "IF %" + count + "% GEQ " + std::to_string(kSelfDeleteMaxTries) + " GOTO KX_END" + crlf;
    // About one second between attempts while the ended program releases its file.
    text += "IF exist " + e + " ping -n 2 127.0.0.1 >NUL" + crlf;
    text += "IF exist " + e + " GOTO START" + crlf;
    text += ":KX_END" + crlf;
    if (removeFolder) text += "RD " + BatchPath(dir, quoted) + crlf;
    text += "DEL " + BatchPath(bat, quoted) + crlf;
    return text;
}

int CenteredStart(int areaStart, int areaSize, int size) { return areaStart + (areaSize - size) / 2; }

}  // namespace kx
