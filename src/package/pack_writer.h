// The package writer: turns a stub image and a set of files into a setup
// executable (stub + header blocks + file entries + trailer), or into a
// spanned set (the setup executable beside its volume files ".001", ".002",
// ...). Everything the builder's command line does, except reading its
// arguments, lives here so that it can be tested directly.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "package/packx.h"

namespace kx {

constexpr uint64_t kDefaultSplitSize = 8ull << 20;  // data bytes per entry
// An entry length is a signed 32-bit word: a piece and its header (a name,
// far below 64 KiB) must fit in 2 GiB - 1 even when stored.
constexpr uint64_t kMaxSplitSize = (1ull << 31) - (64 << 10);
constexpr uint64_t kMinVolumeSize = 4096;
constexpr uint64_t kMaxStubSize = 64ull << 20;
constexpr uint64_t kMaxTextFileSize = 4ull << 20;  // language and manifest files

// --- ini text -----------------------------------------------------------------

struct IniSection {
    std::string name;
    std::vector<std::pair<std::string, std::string>> keys;  // in file order
    int line = 0;                                            // line of the "[name]" header
};

// Parses ini text: "[section]" headers, "key=value" lines (key and value
// trimmed; a value enclosed in double quotes loses them), ";" and "#" comment
// lines, blank lines. A UTF-8 byte-order mark is skipped. False with an error
// naming the line for a key outside a section, a line without "=", or a
// malformed header.
bool ParseIni(const std::string& text, std::vector<IniSection>& sections, std::string& error);

// Reads a whole file of at most `maxBytes` bytes.
bool ReadWholeFile(const std::string& path, uint64_t maxBytes, std::string& bytes, std::string& error);

// --- names --------------------------------------------------------------------

// Turns a file name given with "/" or "\" between folders into the package
// form ("\" between folders) and checks that it stays inside the extraction
// folder on Windows: not empty, relative (no leading "\" or "/", no drive
// letter), no "." or ".." component, no empty component, no device name (CON,
// PRN, AUX, NUL, COM1..9, LPT1..9, CONIN$, CONOUT$, CLOCK$, with or without an
// extension), none of the characters < > : " | ? * or control characters, no
// component ending in "." or a blank, at most 259 bytes.
bool NormalizePackageName(const std::string& name, std::string& out, std::string& error);

// --- header blocks ------------------------------------------------------------

struct LangSection {
    std::string name;                                        // language name, e.g. "English"
    std::vector<std::pair<std::string, std::string>> keys;  // key, value
};

// Language sections from the sections of an ini file (one per language).
bool LangSectionsFromIni(const std::vector<IniSection>& ini, std::vector<LangSection>& sections,
                         std::string& error);
// The default block: one "English" section with the font keys and the title.
std::vector<LangSection> DefaultLangSections(const std::string& title);
// Sets `key` to `value` in every section (replacing an existing value).
void SetLangKey(std::vector<LangSection>& sections, const std::string& key, const std::string& value);
// The language block: byte 2 between sections, byte 1 between the items of a
// section (name, then key=value items). False when a text holds byte 0, 1 or 2,
// a key is empty or holds "=", or there is no section.
bool BuildLangBlock(const std::vector<LangSection>& sections, std::string& block, std::string& error);

// Agent list items; the token is given plain and stored scrambled (no token
// stays an empty item, which never matches another package's token). The
// defaults are those of a plain setup (a scheme and extensions, no names).
struct AgentListItems {
    std::string updateBaseUrl = "http://";
    std::string infoFileName = ".info";
    std::string agentExeName = ".exe";
    std::string packageToken;
    bool runHidden = false;
};

struct DownloadListItems {
    std::string setupBaseUrl;
    std::string setupFileName;
    bool alwaysDownload = false;
    std::string setupToken;
    uint64_t setupFileSize = 0;
    // Public key line (base64 of X||Y) that the setup file's signature must
    // verify with; empty for none. Stored as item 5, after the five items
    // that every stub reads, so a stub that knows no signatures ignores it.
    std::string setupPublicKey;
};

std::string BuildAgentList(const AgentListItems& items);
std::string BuildDownloadList(const DownloadListItems& items);

// Scrambles a token so that DescrambleItem returns it. The garbage bytes come
// from `seed`, so the same token and seed always give the same text.
std::string ScrambleItem(const std::string& token, uint32_t seed);
// The text of an inform file (the announcement an agent shows): four
// "|"-separated fields, the second the scrambled token (ScrambleItem with
// `seed`), then the body. SplitInformText reads it back.
std::string BuildInformText(const std::string& token, const std::string& body, uint32_t seed);
// A seed derived from a text (stable across runs and platforms).
uint32_t TextSeed(const std::string& text);

// A header block as stored: signed 32-bit length, then the text.
std::string HeaderBlock(const std::string& text);

// --- entries -------------------------------------------------------------------

// The header of an entry: the delimited list (name line, time), as the stub
// reads it. `nameLine` is the package name, with "*" and parameters for the
// program to start. False when no delimiter is free or the line holds byte 0.
bool BuildEntryHeader(const std::string& nameLine, uint32_t dosTime, std::string& header, std::string& error);

// One stored entry block: the length word, then the zlib stream of header +
// byte 0 + data (length > 0), or the content itself (length <= 0) when `store`
// is set or compression does not make it smaller. `level` is the zlib level.
std::string PackEntryBlock(const std::string& header, const char* data, size_t size, bool store, int level);

// --- trailer pieces -------------------------------------------------------------

// Space table: word 0 the total of the sizes, word k the total with each size
// rounded up to 256 * 2^k bytes. Saturates at 0xFFFFFFFF.
class SpaceTally {
public:
    void Add(uint64_t size);
    void Fill(uint32_t space[9]) const;

private:
    uint64_t sums_[9] = {};
};

// The packed DOS date-time (local time) of a file's modification time; times
// before 1980 give 1 January 1980, after 2107 the last day of 2107.
bool FileDosTime(const std::string& path, uint32_t& dosTime, std::string& error);
// The same for a time_t value.
uint32_t DosTimeOfUnixTime(int64_t t);

// True for a stub image: "MZ" at 0, "PE" at 256, and no package appended yet.
bool CheckStubImage(const std::string& bytes, std::string& error);

// --- the package ----------------------------------------------------------------

struct PackFile {
    std::string name;      // name in the package ("\" between folders)
    std::string path;      // file on disk
    uint32_t dosTime = 0;  // packed DOS date-time written with the entry
    uint64_t size = 0;     // size when collected; a file that changes while packing is refused
};

// Collects every regular file below `folder`, named by its path relative to
// it, with its size and modification time; sorted by name. False for a
// folder that does not exist, a name that could land outside the target
// folder, or an entry that is no regular file.
bool CollectFolder(const std::string& folder, std::vector<PackFile>& files, std::string& error);

// Adds one file (`name` in the package, `path` on disk) with its size and time.
bool AddFile(const std::string& name, const std::string& path, std::vector<PackFile>& files, std::string& error);

struct PackOptions {
    std::string stubPath;
    std::string outPath;
    std::vector<PackFile> files;
    std::string mainName;    // package name of the program to start (must be one of `files`)
    std::string mainParams;  // parameters after its "*"

    std::vector<LangSection> languages;  // empty: DefaultLangSections(title)
    std::string title = "Korvex Installation Suite";
    AgentListItems agent;
    bool hasDownload = false;  // a download list makes three header blocks
    DownloadListItems download;

    uint8_t formatByte = 1;
    uint8_t options = 0;  // kOptShowTempNotice, kOptShowActivityBar, kOptDebugLogOn
    bool internetSetup = false;
    bool askBeforeDownload = false;
    bool makeAgentCopy = false;
    bool autoUpdate = false;

    bool store = false;  // no compression
    int level = 9;       // zlib level
    uint64_t splitSize = kDefaultSplitSize;
    uint64_t volumeSize = 0;  // 0: one file; else the most bytes of each volume file
};

struct PackedFile {
    std::string path;
    uint64_t size = 0;
    uint32_t entries = 0;
    uint32_t checksum = 0;
    bool hasNextVolume = false;
};

struct PackReport {
    std::vector<PackedFile> files;  // the setup executable first, then the volumes
    uint32_t entries = 0;
    uint64_t dataBytes = 0;
    uint64_t packedBytes = 0;
};

// Checks the options without writing anything.
bool ValidatePackOptions(const PackOptions& options, std::string& error);

// Writes the package (and its volumes). Everything is written to temporary
// files first and renamed at the end, so a failure leaves earlier outputs as
// they were. With a volume size, volume files of a previous build numbered
// after the last new one are removed.
bool WritePackage(const PackOptions& options, PackReport& report, std::string& error);

// Name of volume `index` (1-based) of the set whose setup executable is `exePath`.
std::string VolumeFileName(const std::string& exePath, int index);

// Parses a byte count: digits with an optional K, M or G suffix (binary units).
bool ParseByteSize(const std::string& text, uint64_t& value);

}  // namespace kx
