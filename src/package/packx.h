// The setup package appended to the stub image (or held in a volume file):
// trailer, header blocks and the accessors the rest of the system reads.
#pragma once
#include <cstdint>
#include <string>

#include "package/langres.h"

namespace kx {

class ByteSource;

constexpr uint32_t kPackageMagic = 0x4A3B2C1D;
constexpr uint32_t kTrailerSize = 74;
constexpr uint32_t kChecksumOff = 1234;  // stored or computed: the check passes
// Smallest trailer size accepted: anything shorter cannot hold the magic. A
// size field below this, or one that reaches before the start of the file,
// is damaged and the file reads as one without a package.
constexpr uint32_t kMinTrailerSize = 16;
// Files above this size are not summed; their checksum is always 1234.
constexpr uint32_t kChecksumMaxFileSize = 51200;
// Largest header block read. Header blocks are texts of a few kilobytes; a
// larger length is damaged and ends the header reading.
constexpr uint32_t kMaxHeaderBlockSize = 16u << 20;

// Option bits of trailer byte 65.
enum PackageOption : uint8_t {
    kOptShowTempNotice = 0x01,
    kOptHasNextVolume = 0x02,
    kOptIsSpanned = 0x04,
    kOptShowActivityBar = 0x08,
    kOptDebugLogOn = 0x10,
};

// The 74-byte trailer at the end of a package, field by field.
struct PackageTrailer {
    uint8_t format = 0;        // 0: 1 in current packages
    uint8_t blockCount = 0;    // 1: header blocks (2 or 3; a stored 0 reads as 2)
    uint16_t zero = 0;         // 2
    uint32_t start = 0;        // 4: offset of the first header block
    uint32_t entryCount = 0;   // 8
    uint32_t magic = 0;        // 12
    uint32_t checksum = 0;     // 16
    uint8_t reserved[8] = {};  // 20
    uint32_t space[9] = {};    // 28: total size, then sizes rounded to 512 .. 65536-byte clusters
    uint8_t reserved2 = 0;     // 64
    uint8_t options = 0;       // 65
    uint8_t internetSetup = 0; // 66
    uint8_t askBeforeDownload = 0;  // 67
    uint8_t makeAgentCopy = 0; // 68
    uint8_t isAutoUpdate = 0;  // 69
    uint32_t size = 0;         // 70: trailer size, 74

    // Reads up to `n` (<= 74) bytes of a stored trailer into the fields; fields
    // past `n` stay zero.
    void Parse(const uint8_t* bytes, uint32_t n);
    // The 74 stored bytes.
    std::string Serialize() const;
};

// Reads a package's trailer: the size s in the last four bytes of the package
// (the package end, else the file end), then min(74, s) - 4 bytes from s
// bytes before that end; the size field holds s and a stored block count of 0
// reads as 2. Every read is bounded by the file: a size below
// kMinTrailerSize or above the package end leaves the trailer all zero.
// Returns true when a trailer was read (the magic is not checked); false when
// the file cannot be opened or its size field is damaged. `trailerOffset`,
// when given, receives the file offset where the trailer begins.
bool ReadPackageTrailer(const std::string& path, PackageTrailer& trailer);
bool ReadPackageTrailerFromBytes(const std::string& fileBytes, PackageTrailer& trailer);
bool ReadPackageTrailerFrom(ByteSource& source, PackageTrailer& trailer, uint64_t* trailerOffset = nullptr);
// The 64-bit package end kept in bytes 248..255 of a PE file (high word at
// 248, low word at 252), or 0: for a file that is no PE file, a stored 0, or
// a stored end past the end of the file (damaged; the package is then taken
// to end where the file ends).
uint64_t GetPackageEnd(const std::string& fileBytes);
uint64_t GetPackageEndOfFile(const std::string& path);
uint64_t GetPackageEndFrom(ByteSource& source);
// "MZ" at 0 and "PE" at 256.
bool IsPeFile(const std::string& fileBytes);
bool IsPeFileAt(const std::string& path);
bool IsPeFileFrom(ByteSource& source);
// Where the package of a file ends: GetPackageEnd, or the file size when that is 0.
uint64_t PackageRegionEnd(ByteSource& source);

// Additive checksum of a package file as extraction verifies it; files above
// 51200 bytes always give 1234. `fileBytes` is the whole file.
uint32_t PackageChecksumOfBytes(const std::string& fileBytes, uint32_t trailerSize);
// The path form never reads a file above 51200 bytes; a file that cannot be
// read sums as an empty one (0).
uint32_t PackageChecksum(const std::string& path, uint32_t trailerSize);

// The token held in a scrambled header-list item. A text that is no valid
// scrambled token (too short, not hexadecimal, failing its check value or its
// lengths) gives the decimal text of a random number 0..99998, so two damaged
// tokens compare as different.
std::string DescrambleItem(const std::string& text);
// Splits an inform file's text (unscrambled first when it carries the
// scrambling marker) into the descrambled token of its second "|" field and
// the body after the fourth "|" (empty when there are fewer fields).
void SplitInformText(const std::string& text, std::string& token, std::string& body);

// The package information of one file: trailer and header blocks.
class TGFileInfo {
public:
    TGFileInfo() = default;
    explicit TGFileInfo(const std::string& path) { Create(path); }
    // Reads the trailer and header blocks of the file with bounded reads (never
    // the whole file). A missing file leaves everything zero and empty; a file
    // without the magic keeps the trailer as read and empty texts; a damaged
    // header block ends the reading, keeping the blocks read whole before it.
    void Create(const std::string& path);
    void CreateFromBytes(const std::string& fileBytes);
    void CreateFrom(ByteSource& source);

    const PackageTrailer& Trailer() const { return trailer_; }
    bool HasPackage() const { return trailer_.magic == kPackageMagic; }
    const std::string& LangBlock() const { return langBlock_; }
    const std::string& AgentList() const { return agentList_; }
    const std::string& DownloadList() const { return downloadList_; }
    // Offset of the first file entry (just after the header blocks; after the
    // last block read whole when the header is damaged).
    uint64_t EntriesStart() const { return entriesStart_; }
    // Offset where the trailer begins (0 without a trailer).
    uint64_t TrailerOffset() const { return trailerOffset_; }
    // True when the package has the magic and all its header blocks were read whole.
    bool HeaderComplete() const { return headerComplete_; }

    // Bytes needed on a drive whose clusters have `clusterSize` bytes (0: unknown).
    double RequiredSpaceForCluster(uint32_t clusterSize) const;
#ifdef _WIN32
    // Bytes needed on the drive of `folder` (asks the system for the cluster size).
    double RequiredSpace(const std::string& folder) const;
#endif

    bool ShowTempNotice() const { return trailer_.options & kOptShowTempNotice; }
    bool HasNextVolume() const { return trailer_.options & kOptHasNextVolume; }
    bool IsSpanned() const { return trailer_.options & kOptIsSpanned; }
    bool ShowActivityBar() const { return trailer_.options & kOptShowActivityBar; }
    bool DebugLogOn() const { return trailer_.options & kOptDebugLogOn; }
    bool IsInternetSetup() const { return trailer_.internetSetup != 0; }
    bool AskBeforeDownload() const { return trailer_.askBeforeDownload != 0; }
    bool MakeAgentCopy() const { return trailer_.makeAgentCopy != 0; }
    bool IsAutoUpdate() const { return trailer_.isAutoUpdate != 0; }

    std::string UpdateBaseUrl() const;
    std::string InfoFileName() const;
    std::string OriginalFileName() const;
    std::string AgentExeName() const;
    bool RunHidden() const;
    std::string PackageToken(bool descramble) const;

    std::string SetupBaseUrl() const;
    std::string SetupFileName() const;
    bool AlwaysDownload() const;
    int64_t SetupFileSize() const;
    std::string SetupToken(bool descramble) const;
    bool SameSetupToken(const TGFileInfo& other) const;
    // Download list item 5: the public key line the setup file's signature
    // must verify with; empty in packages that ask for no signature.
    std::string SetupPublicKey() const;

    // Language texts of the process's selected section (chosen once, from the
    // first block asked); the built-in English text when the key is missing.
    std::string LangString(const std::string& key, const std::string& def) const {
        return LangStringOf(LangBlock(), key, def);
    }
    int LangCharset() const { return LangCharsetOf(LangBlock()); }
    int LangFontSize() const { return LangFontSizeOf(LangBlock()); }
    std::string LangFontName() const { return LangFontNameOf(LangBlock()); }

private:
    PackageTrailer trailer_;
    std::string langBlock_, agentList_, downloadList_;
    uint64_t entriesStart_ = 0;
    uint64_t trailerOffset_ = 0;
    bool headerComplete_ = false;
};

}  // namespace kx
