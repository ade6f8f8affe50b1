/*
 * Reads and writes the package trailer, finds where a package ends inside a stub executable,
 * computes the package checksum, descrambles tokens and loads the header blocks into TGFileInfo.
 * Each reader works on a ByteSource, with thin wrappers that take a path (FileSource) or bytes in
 * memory (MemorySource). GetPackageEndFrom bounds the region, ReadPackageTrailerFrom reads the
 * trailer size from the region's last four bytes, and TGFileInfo::CreateFrom walks the
 * length-prefixed header blocks from the trailer's start offset up to the trailer. The accessors
 * then pick items from the agent and download lists with SUB::Item.
 */
#include "package/packx.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "package/package_io.h"
#include "sys/files_core.h"
#include "util/ksub.h"
#include "util/utils.h"

namespace kx {

// --- trailer ----------------------------------------------------------------

void PackageTrailer::Parse(const uint8_t* bytes, uint32_t n) {
    // Input is copied into a zeroed buffer of at most kTrailerSize bytes, so a shorter trailer
    // parses with its missing later fields read as 0.
    char b[kTrailerSize] = {};
    n = std::min(n, kTrailerSize);
    if (bytes && n) std::memcpy(b, bytes, n);
    format = uint8_t(b[0]);
    blockCount = uint8_t(b[1]);
    zero = uint16_t(uint8_t(b[2]) | uint8_t(b[3]) << 8);
    start = LoadLE32(b + 4);
    entryCount = LoadLE32(b + 8);
    magic = LoadLE32(b + 12);
    checksum = LoadLE32(b + 16);
    std::memcpy(reserved, b + 20, sizeof reserved);
    // Nine little-endian space words fill bytes 28 to 63; single bytes follow at 64 to 69, then
    // the size word at 70.
    for (int k = 0; k < 9; ++k) space[k] = LoadLE32(b + 28 + 4 * k);
    reserved2 = uint8_t(b[64]);
    options = uint8_t(b[65]);
    internetSetup = uint8_t(b[66]);
    askBeforeDownload = uint8_t(b[67]);
    makeAgentCopy = uint8_t(b[68]);
    isAutoUpdate = uint8_t(b[69]);
    size = LoadLE32(b + 70);
}

std::string PackageTrailer::Serialize() const {
    // Bytes not written below stay zero, so the result always has exactly kTrailerSize bytes.
    std::string s(kTrailerSize, '\0');
    char* b = &s[0];
    b[0] = char(format);
    b[1] = char(blockCount);
    b[2] = char(zero & 0xFF);
    b[3] = char(zero >> 8);
    StoreLE32(b + 4, start);
    StoreLE32(b + 8, entryCount);
    StoreLE32(b + 12, magic);
    StoreLE32(b + 16, checksum);
    std::memcpy(b + 20, reserved, sizeof reserved);
    for (int k = 0; k < 9; ++k) StoreLE32(b + 28 + 4 * k, space[k]);
    b[64] = char(reserved2);
    b[65] = char(options);
    b[66] = char(internetSetup);
    b[67] = char(askBeforeDownload);
    b[68] = char(makeAgentCopy);
    b[69] = char(isAutoUpdate);
    StoreLE32(b + 70, size);
    return s;
}

// --- package end and trailer ----------------------------------------------------

bool IsPeFileFrom(ByteSource& source) {
    std::string mz, pe;
    // Short-circuit order keeps each read in range: a file under 2 bytes fails the first ReadAt
    // and one under 258 bytes fails the second.
    return source.ReadAt(0, 2, mz) && mz == "MZ" && source.ReadAt(256, 2, pe) && pe == "PE";
}

uint64_t GetPackageEndFrom(ByteSource& source) {
    if (!IsPeFileFrom(source)) return 0;
    std::string words;
    if (!source.ReadAt(248, 8, words)) return 0;
    // The end offset is two little-endian words at 248 and 252, high word first; the low word at
    // 252 is the same word PackageChecksumOfBytes reads.
    const uint64_t end = uint64_t(LoadLE32(words.data())) << 32 | LoadLE32(words.data() + 4);
    // An end past the file is damaged (a truncated file, or an agent copy whose
    // low word was cleared); the package then ends where the file ends.
    return end <= source.Size() ? end : 0;
}

uint64_t PackageRegionEnd(ByteSource& source) {
    const uint64_t end = GetPackageEndFrom(source);
    // Zero means no usable end was found, so the whole file counts as the package region.
    return end > 0 ? end : source.Size();
}

bool ReadPackageTrailerFrom(ByteSource& source, PackageTrailer& trailer, uint64_t* trailerOffset) {
    trailer = PackageTrailer();
    if (trailerOffset) *trailerOffset = 0;
    const uint64_t end = PackageRegionEnd(source);
    std::string bytes;
    if (end < 4 || !source.ReadAt(end - 4, 4, bytes)) return false;
    const uint32_t s = LoadLE32(bytes.data());
    // The size word s counts the whole trailer including itself; s below kMinTrailerSize or larger
    // than the region is rejected.
    if (s < kMinTrailerSize || s > end) return false;
    const uint64_t at = end - s;
    // Only the first min(s, kTrailerSize) - 4 bytes are parsed and size is then set from s, so a
    // trailer longer than kTrailerSize yields its known fields and the extra bytes are skipped.
    const uint32_t n = std::min(s, kTrailerSize) - 4;
    if (!source.ReadAt(at, n, bytes)) return false;
    trailer.Parse(reinterpret_cast<const uint8_t*>(bytes.data()), n);
    trailer.size = s;
    // A blockCount of 0 is taken as 2; CreateFrom reads a third block only when the count is above
    // 2.
    if (trailer.blockCount == 0) trailer.blockCount = 2;
    if (trailerOffset) *trailerOffset = at;
    return true;
}

bool ReadPackageTrailer(const std::string& path, PackageTrailer& trailer) {
    FileSource file;
    if (!file.Open(path)) {
        // The trailer is reset here because ReadPackageTrailerFrom, which would reset it, is not
        // reached.
        trailer = PackageTrailer();
        return false;
    }
    return ReadPackageTrailerFrom(file, trailer);
}

bool ReadPackageTrailerFromBytes(const std::string& fileBytes, PackageTrailer& trailer) {
    MemorySource source(fileBytes);
    return ReadPackageTrailerFrom(source, trailer);
}

uint64_t GetPackageEnd(const std::string& fileBytes) {
    MemorySource source(fileBytes);
    return GetPackageEndFrom(source);
}

uint64_t GetPackageEndOfFile(const std::string& path) {
    FileSource file;
    return file.Open(path) ? GetPackageEndFrom(file) : 0;
}

bool IsPeFile(const std::string& fileBytes) {
    MemorySource source(fileBytes);
    return IsPeFileFrom(source);
}

bool IsPeFileAt(const std::string& path) {
    FileSource file;
    return file.Open(path) && IsPeFileFrom(file);
}

// --- checksum -------------------------------------------------------------------

uint32_t PackageChecksumOfBytes(const std::string& fileBytes, uint32_t trailerSize) {
    const uint64_t fileSize = fileBytes.size();
    // Files above kChecksumMaxFileSize get kChecksumOff instead of a sum.
    if (fileSize > kChecksumMaxFileSize) return kChecksumOff;
    int64_t size = int64_t(fileSize);
    uint32_t peWord = 0;
    if (IsPeFile(fileBytes)) {
        peWord = LoadLE32(fileBytes.data() + 252);
        // A non-zero end word at 252 replaces the file size as the length to sum, and the first
        // 512 bytes are then skipped; in both cases the trailer size is subtracted.
        if (peWord != 0) size = peWord;
    }
    size -= trailerSize;
    uint64_t pos = 0;
    if (peWord != 0) {
        size -= 512;
        pos = 512;
    }
    uint32_t sum = 0;
    for (;;) {
        // One read of up to 4096 bytes; the sum covers its whole words only.
        const size_t got = pos < fileSize ? size_t(std::min<uint64_t>(4096, fileSize - pos)) : 0;
        for (size_t i = 0; i + 4 <= got; i += 4) {
            size -= 4;
            // size drops by 4 per word and a word is added only while more than 4 bytes remain:
            // with size 16, the first two words are summed (size 12, then 8) and the next two are
            // not (4, then 0).
            if (size > 4) sum += LoadLE32(fileBytes.data() + pos + i);
        }
        // After every read, kChecksumOff is added once more while the remaining count still
        // exceeds 4.
        if (size > 4) sum += kChecksumOff;
        pos += got;
        // A read shorter than 4096 bytes is the last; a length that is a multiple of 4096 ends
        // with one empty read.
        if (got < 4096) break;
    }
    return sum;
}

uint32_t PackageChecksum(const std::string& path, uint32_t trailerSize) {
    FileSource file;
    std::string bytes;
    if (file.Open(path)) {
        if (file.Size() > kChecksumMaxFileSize) return kChecksumOff;
        // A missing or unreadable file leaves bytes empty, and an empty buffer sums to 0.
        if (!file.ReadAt(0, size_t(file.Size()), bytes)) bytes.clear();
    }
    return PackageChecksumOfBytes(bytes, trailerSize);
}

// --- tokens ---------------------------------------------------------------------

namespace {

// A damaged token reads as a random number, so two damaged tokens compare
// as different (but for a chance of 1 in 99999).
std::string RandomFallbackToken() { return IntToStr(RandomRange(0, 99998)); }

// Decodes pairs of hexadecimal digits; false when a pair is not hexadecimal.
bool DecodeHexPairs(const std::string& text, std::string& out) {
    out.clear();
    // An odd-length text ends with a one-digit pair, which still only has to pass the hexadecimal
    // check.
    for (size_t i = 0; i < text.size(); i += 2) {
        const std::string pair = text.substr(i, 2);
        for (char c : pair)
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        out.push_back(char(HexToInt(pair) & 0xFF));
    }
    return true;
}

}  // namespace

std::string DescrambleItem(const std::string& text) {
    std::string shifted = text;
    // Every character is shifted down by 50 before the hexadecimal decoding.
    for (char& c : shifted) c = char(uint8_t(c) - 50);
    std::string b;
    if (!DecodeHexPairs(shifted, b)) return RandomFallbackToken();
    const size_t n = b.size();
    // Four bytes or fewer cannot hold the leading bytes, the checksum at n - 2 and the last byte.
    if (n <= 4) return RandomFallbackToken();
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        if (i != n - 2) sum = uint8_t(sum + uint8_t(b[i]));
    // The checksum byte is the sum of all other bytes, taken before the XOR below.
    if (sum != uint8_t(b[n - 2])) return RandomFallbackToken();
    // The key k applies to b[1] through b[n-2], so p and q at b[1] and b[2] are read only after
    // decoding.
    const uint8_t k = uint8_t(b[0]) ^ uint8_t(b[n - 1]);
    for (size_t i = 1; i <= n - 2; ++i) b[i] = char(uint8_t(b[i]) ^ k);
    const size_t p = uint8_t(b[1]), q = uint8_t(b[2]);
    if (p + q + 4 > n) return RandomFallbackToken();
    // Tracing the bounds: with n = 10, p = 2 and q = 1 the token is b[5] to b[7].
    return b.substr(p + 3, n - p - q - 4);
}

void SplitInformText(const std::string& text, std::string& token, std::string& body) {
    std::string rest = ScrambleText(text, false, false);
    std::string field[4];
    // Fields are cut at the first four bars; a missing bar leaves the rest in that field and the
    // later ones empty. With "a|b|c|d|e|f" the fields are a, b, c, d and the body is "e|f".
    for (auto& f : field) {
        const size_t bar = rest.find('|');
        if (bar == std::string::npos) {
            f = rest;
            rest.clear();
        } else {
            f = rest.substr(0, bar);
            rest.erase(0, bar + 1);
        }
    }
    // Only field 1 is used, as the scrambled token; fields 0, 2 and 3 are dropped.
    token = DescrambleItem(field[1]);
    body = rest;
}

// --- TGFileInfo -------------------------------------------------------------------

void TGFileInfo::Create(const std::string& path) {
    FileSource file;
    if (!file.Open(path)) {
        // A file that cannot be opened is read as empty bytes, leaving every field cleared and
        // headerComplete_ false.
        CreateFromBytes(std::string());
        return;
    }
    CreateFrom(file);
}

void TGFileInfo::CreateFromBytes(const std::string& fileBytes) {
    MemorySource source(fileBytes);
    CreateFrom(source);
}

void TGFileInfo::CreateFrom(ByteSource& source) {
    // All state is reset first, so a failed read keeps nothing from an earlier Create.
    trailer_ = PackageTrailer();
    langBlock_.clear();
    agentList_.clear();
    downloadList_.clear();
    entriesStart_ = 0;
    trailerOffset_ = 0;
    headerComplete_ = false;
    if (!ReadPackageTrailerFrom(source, trailer_, &trailerOffset_)) return;
    // A wrong magic leaves the info empty, so an executable with no package reads as having none.
    if (trailer_.magic != kPackageMagic) return;

    // Header blocks lie between the start offset and the trailer; a length that
    // is negative, too large or reaches into the trailer ends the reading.
    std::string* blocks[3] = {&langBlock_, &agentList_, &downloadList_};
    const int count = trailer_.blockCount > 2 ? 3 : 2;
    const uint64_t limit = trailerOffset_;
    uint64_t pos = trailer_.start;
    std::string bytes;
    int read = 0;
    for (; read < count; ++read) {
        if (pos > limit || limit - pos < 4 || !source.ReadAt(pos, 4, bytes)) break;
        const int32_t n = int32_t(LoadLE32(bytes.data()));
        // A block must fit before the trailer and within kMaxHeaderBlockSize; on a bad length the
        // blocks already read are kept.
        if (n < 0 || uint64_t(n) > limit - pos - 4 || uint32_t(n) > kMaxHeaderBlockSize) break;
        if (!source.ReadAt(pos + 4, size_t(n), *blocks[read])) break;
        pos += 4 + uint64_t(n);
    }
    // Entries begin after the last good block; min keeps entriesStart_ at most the trailer offset
    // even when start lies past it.
    entriesStart_ = std::min(pos, limit);
    headerComplete_ = read == count;
}

double TGFileInfo::RequiredSpaceForCluster(uint32_t clusterSize) const {
    double result = trailer_.space[0];
    for (int k = 1; k <= 8; ++k)
        if (uint64_t(clusterSize) >= (uint64_t(256) << k)) result = trailer_.space[k];
    return result;
}

namespace {

// File-name part of a path or address: the text after the last "\", "/" or ":".
std::string NamePart(const std::string& path) {
    const size_t cut = path.find_last_of("\\/:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string TGFileInfo::UpdateBaseUrl() const { return SUB::Item(agentList_, 0); }
std::string TGFileInfo::InfoFileName() const { return NamePart(SUB::Item(agentList_, 1)); }
std::string TGFileInfo::OriginalFileName() const {
    return FileNameWithoutExt(InfoFileName(), true) + ".original";
}
std::string TGFileInfo::AgentExeName() const { return SUB::Item(agentList_, 2); }
// Flags are true only for the exact text "1".
bool TGFileInfo::RunHidden() const { return SUB::Item(agentList_, 4) == "1"; }
std::string TGFileInfo::PackageToken(bool descramble) const {
    const std::string item = SUB::Item(agentList_, 3);
    // With descramble set, a damaged item comes back as a random number text rather than an error.
    return descramble ? DescrambleItem(item) : item;
}

std::string TGFileInfo::SetupBaseUrl() const { return SUB::Item(downloadList_, 0); }
std::string TGFileInfo::SetupFileName() const { return SUB::Item(downloadList_, 1); }
bool TGFileInfo::AlwaysDownload() const { return SUB::Item(downloadList_, 2) == "1"; }
// A missing or non-numeric size reads as 0.
int64_t TGFileInfo::SetupFileSize() const { return StrToInt64Def(SUB::Item(downloadList_, 4), 0); }
std::string TGFileInfo::SetupPublicKey() const { return SUB::Item(downloadList_, 5); }
std::string TGFileInfo::SetupToken(bool descramble) const {
    const std::string item = SUB::Item(downloadList_, 3);
    return descramble ? DescrambleItem(item) : item;
}
bool TGFileInfo::SameSetupToken(const TGFileInfo& other) const {
    // An empty item decodes to no bytes, fails the length check and also becomes a random number,
    // so two packages without a setup token match only by chance.
    return SetupToken(true) == other.SetupToken(true);
}

}  // namespace kx
