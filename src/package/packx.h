// The setup package appended to the stub image (or held in a volume file):
// trailer, header blocks and the accessors the rest of the system reads.
#pragma once
#include <cstdint>
#include <string>

namespace kx {

constexpr uint32_t kPackageMagic = 0x4A3B2C1D;
constexpr uint32_t kTrailerSize = 74;
constexpr uint32_t kChecksumOff = 1234;  // stored or computed: the check passes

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

// Reads a package's trailer. Every read is bounded by the file: a damaged size
// field never reads outside the file. Returns false when the file cannot be read.
bool ReadPackageTrailer(const std::string& path, PackageTrailer& trailer);
bool ReadPackageTrailerFromBytes(const std::string& fileBytes, PackageTrailer& trailer);
// The 64-bit package end kept in bytes 248..255 of a PE file, or 0.
uint64_t GetPackageEnd(const std::string& fileBytes);
uint64_t GetPackageEndOfFile(const std::string& path);
// "MZ" at 0 and "PE" at 256.
bool IsPeFile(const std::string& fileBytes);
bool IsPeFileAt(const std::string& path);

// Additive checksum of a package file as extraction verifies it; files above
// 51200 bytes always give 1234. `fileBytes` is the whole file.
uint32_t PackageChecksumOfBytes(const std::string& fileBytes, uint32_t trailerSize);
uint32_t PackageChecksum(const std::string& path, uint32_t trailerSize);

// Token descrambling; `fallbackRandom` is used when the text is no valid token.
std::string DescrambleItem(const std::string& text);
// Splits an inform file's text into its token and body.
void SplitInformText(const std::string& text, std::string& token, std::string& body);

// The package information of one file: trailer and header blocks.
class TGFileInfo {
public:
    TGFileInfo() = default;
    explicit TGFileInfo(const std::string& path) { Create(path); }
    void Create(const std::string& path);
    void CreateFromBytes(const std::string& fileBytes);

    const PackageTrailer& Trailer() const { return trailer_; }
    bool HasPackage() const { return trailer_.magic == kPackageMagic; }
    const std::string& LangBlock() const { return langBlock_; }
    const std::string& AgentList() const { return agentList_; }
    const std::string& DownloadList() const { return downloadList_; }
    // Offset of the first file entry (just after the header blocks).
    uint64_t EntriesStart() const { return entriesStart_; }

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

private:
    PackageTrailer trailer_;
    std::string langBlock_, agentList_, downloadList_;
    uint64_t entriesStart_ = 0;
};

}  // namespace kx
