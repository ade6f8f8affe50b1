// Builds package files in memory, byte by byte, for the reader tests: a small
// stub image ("MZ" at 0, "PE" at 256), header blocks, file entries, the
// 74-byte trailer and the package end at 248/252.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "package/packx.h"

namespace kx::testpkg {

inline std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = char((v >> (8 * i)) & 0xFF);
    return s;
}

inline void Put32(std::string& bytes, size_t at, uint32_t v) { bytes.replace(at, 4, Le32(v)); }

// A header block or a stored entry: length then bytes (stored entries use -length).
inline std::string Block(const std::string& bytes) { return Le32(uint32_t(bytes.size())) + bytes; }
inline std::string StoredEntry(const std::string& content) {
    return Le32(uint32_t(-int32_t(content.size()))) + content;
}
inline std::string Zlib(const std::string& content) {
    uLongf n = compressBound(uLong(content.size()));
    std::string z(n, '\0');
    compress2(reinterpret_cast<Bytef*>(&z[0]), &n, reinterpret_cast<const Bytef*>(content.data()),
              uLong(content.size()), 9);
    z.resize(n);
    return z;
}
inline std::string CompressedEntry(const std::string& content) { return Block(Zlib(content)); }

// Content of an entry: header list "|name|time|", a 0 byte, then data.
inline std::string EntryContent(const std::string& name, const std::string& time, const std::string& data) {
    return "|" + name + "|" + time + "|" + std::string(1, '\0') + data;
}

inline std::string StubImage(size_t size = 512) {
    std::string s(size, '\0');
    s[0] = 'M';
    s[1] = 'Z';
    s[256] = 'P';
    s[257] = 'E';
    return s;
}

struct PackageLayout {
    std::string stub = StubImage();
    std::vector<std::string> headerBlocks;  // texts
    std::vector<std::string> entries;       // whole blocks (length + bytes)
    PackageTrailer trailer;                 // start, magic, size and blockCount are filled in
    bool writePackageEnd = true;            // write the package end into 248..255
    std::string afterEnd;                   // appended after the package end (a signature)
};

// Lays the package out; `trailerAt` receives the trailer offset, `entriesAt` the first entry.
inline std::string BuildPackage(PackageLayout layout, size_t* trailerAt = nullptr, size_t* entriesAt = nullptr) {
    std::string file = layout.stub;
    layout.trailer.start = uint32_t(file.size());
    if (layout.trailer.magic == 0) layout.trailer.magic = kPackageMagic;
    if (layout.trailer.size == 0) layout.trailer.size = kTrailerSize;
    if (layout.trailer.blockCount == 0) layout.trailer.blockCount = uint8_t(layout.headerBlocks.size());
    for (const auto& b : layout.headerBlocks) file += Block(b);
    if (entriesAt) *entriesAt = file.size();
    for (const auto& e : layout.entries) file += e;
    if (trailerAt) *trailerAt = file.size();
    file += layout.trailer.Serialize();
    if (layout.writePackageEnd && file.size() >= 258) {
        Put32(file, 248, uint32_t(uint64_t(file.size()) >> 32));
        Put32(file, 252, uint32_t(file.size()));
    }
    return file + layout.afterEnd;
}

// Scrambles stored token bytes by hand: `middle` are bytes 1..n-3 before the
// XOR (p, q, prefix filler, token, suffix filler); byte 0 is k ^ last; bytes
// 1..n-2 are XORed with k; byte n-2 is the check value, the 8-bit sum of all
// other stored bytes; byte n-1 is `last`. The bytes are then written as
// upper-case hexadecimal with every character code raised by 50.
inline std::string ScrambleBytesByHand(const std::string& middle, uint8_t k, uint8_t last) {
    std::string b;
    b += char(k ^ last);
    for (char c : middle) b += char(uint8_t(c) ^ k);
    b += '\0';
    b += char(last);
    uint8_t sum = 0;
    for (size_t i = 0; i < b.size(); ++i)
        if (i != b.size() - 2) sum = uint8_t(sum + uint8_t(b[i]));
    b[b.size() - 2] = char(sum);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char c : b) {
        out += char(hex[uint8_t(c) >> 4] + 50);
        out += char(hex[uint8_t(c) & 15] + 50);
    }
    return out;
}

// A token with p filler bytes before it and q - 1 after it (q >= 1).
inline std::string ScrambleTokenByHand(const std::string& token, uint8_t k, uint8_t last, uint8_t p, uint8_t q) {
    std::string middle;
    middle += char(p);
    middle += char(q);
    middle += std::string(p, 'x');
    middle += token;
    middle += std::string(q > 0 ? q - 1 : 0, 'y');
    return ScrambleBytesByHand(middle, k, last);
}

}  // namespace kx::testpkg
