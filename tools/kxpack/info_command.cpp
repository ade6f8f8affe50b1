// "kxpack info": prints what a package file holds, read the way the stub
// reads it: trailer, header blocks, file entries, checksum, volumes.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kxpack.h"
#include "package/entry.h"
#include "package/pack_writer.h"
#include "package/packx.h"
#include "package/unpack.h"
#include "util/ksub.h"
#include "util/utils.h"

namespace fs = std::filesystem;

namespace kx {

// Prints the usage text for the info command to standard output.
void PrintInfoHelp() {
    std::printf(
        "Usage: kxpack info FILE\n"
        "\n"
        "Prints the package of FILE (a setup executable, an agent executable or a volume\n"
        "file): every trailer field, the header blocks (language sections, agent list,\n"
        "download list, tokens descrambled) and the file entries (name, time, stored or\n"
        "compressed, packed size, data size, main-program mark). For the setup executable\n"
        "of a spanned set the volume files beside it are listed.\n"
        "\n"
        "Exit code 0 when the package reads cleanly, 1 when the file is missing, holds no\n"
        "package, fails its checksum or has a damaged entry.\n");
}

namespace {

// Limit for raw blocks (via SetMaxBlock) and for inflated entry content, one MiB (1 << 20 bytes)
// above kMaxSplitSize.
constexpr uint64_t kMaxInfoBlock = kMaxSplitSize + (1u << 20);


std::string U64(uint64_t v) { return std::to_string(v); }

// The DOS value packs the date in the high 16 bits and the time in the low 16. Seconds are stored
// in 2-second units, hence the limit of 29. For example, 0x00210000 has date word 0x0021 (day 1,
// month 1) and time 0, and prints as 1980-01-01 00:00:00. Fields out of range print "invalid" and
// the decimal value instead of being converted.
std::string DosTimeText(uint32_t dos) {
    if (dos == 0) return "-";
    const uint32_t date = dos >> 16, time = dos & 0xFFFF;
    const unsigned month = (date >> 5) & 15, day = date & 31, hour = time >> 11, minute = (time >> 5) & 63,
                   second2 = time & 31;
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second2 > 29) return "invalid " + U64(dos);
    int y, m, d, h, n, s;
    DecodeDateTime(DosToDateTime(dos), y, m, d, h, n, s);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, m, d, h, n, s);
    return buf;
}

// Bit b is named by kNames[b], and bits 5 to 7 get generic names. 0x05 gives "ShowTempNotice,
// IsSpanned", and 0 gives "none".
std::string OptionNames(uint8_t options) {
    static const char* const kNames[] = {"ShowTempNotice", "HasNextVolume", "IsSpanned", "ShowActivityBar",
                                         "DebugLogOn",     "bit5",          "bit6",      "bit7"};
    std::string out;
    for (int b = 0; b < 8; ++b) {
        if (options & (1 << b)) {
            if (!out.empty()) out += ", ";
            out += kNames[b];
        }
    }
    return out.empty() ? "none" : out;
}

// The descrambled token, or a note when the text is no valid token (the
// descrambler then gives a different random number on every call).
std::string TokenText(const std::string& scrambled) {
    if (scrambled.empty()) return "(empty: no token)";
    const std::string a = DescrambleItem(scrambled), b = DescrambleItem(scrambled);
    // Two differing results from the same text mark it as invalid. Otherwise the token is shown in
    // quotes through PrintableName.
    if (a != b) return "(not a valid token)";
    return "\"" + PrintableName(a) + "\"";
}

// Volume number of a file named "...NNN" after a dot (0 when none).
int VolumeNumberOf(const std::string& path) {
    // Exactly three characters must follow the last dot, and all must be digits: "setup.002" gives
    // 2, while "setup.exe" and "a.1234" give 0.
    const std::string name = fs::path(path).filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4) return 0;
    int v = 0;
    for (size_t i = dot + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
        v = v * 10 + (name[i] - '0');
    }
    return v;
}

// kChecksumOff on either side counts as a pass, so a package written without a checksum is not
// reported as a mismatch.
bool ChecksumPasses(uint32_t stored, uint32_t computed) {
    return stored == computed || stored == kChecksumOff || computed == kChecksumOff;
}

// The block is a list of sections. Item 0 of each section is printed as its name, and the
// remaining items as its lines.
void PrintLangBlock(const std::string& block) {
    const int n = SUB::Count(block);
    std::printf("  sections: %d\n", n);
    for (int i = 0; i < n; ++i) {
        const std::string sec = SUB::Item(block, i);
        const int items = SUB::Count(sec);
        std::printf("  [%s]\n", PrintableName(SUB::Item(sec, 0)).c_str());
        for (int k = 1; k < items; ++k) std::printf("    %s\n", PrintableName(SUB::Item(sec, k)).c_str());
    }
}

// The fields come from the TGFileInfo filled by Create rather than from the raw block. The item
// order matches the one ApplyAgentItems writes.
void PrintAgentList(const TGFileInfo& fi) {
    const std::string& l = fi.AgentList();
    std::printf("  UpdateBaseUrl: %s\n", PrintableName(SUB::Item(l, 0)).c_str());
    std::printf("  InfoFileName: %s\n", PrintableName(SUB::Item(l, 1)).c_str());
    std::printf("  AgentExeName: %s\n", PrintableName(SUB::Item(l, 2)).c_str());
    std::printf("  PackageToken: %s -> %s\n", PrintableName(SUB::Item(l, 3)).c_str(), TokenText(SUB::Item(l, 3)).c_str());
    std::printf("  RunHidden: %s\n", PrintableName(SUB::Item(l, 4)).c_str());
}

void PrintDownloadList(const TGFileInfo& fi) {
    const std::string& l = fi.DownloadList();
    std::printf("  SetupBaseUrl: %s\n", PrintableName(SUB::Item(l, 0)).c_str());
    std::printf("  SetupFileName: %s\n", PrintableName(SUB::Item(l, 1)).c_str());
    std::printf("  AlwaysDownload: %s\n", PrintableName(SUB::Item(l, 2)).c_str());
    std::printf("  SetupToken: %s -> %s\n", PrintableName(SUB::Item(l, 3)).c_str(), TokenText(SUB::Item(l, 3)).c_str());
    std::printf("  SetupFileSize: %s\n", PrintableName(SUB::Item(l, 4)).c_str());
    // The public key line is printed only when a sixth item is present.
    if (SUB::Count(l) > 5) std::printf("  SetupPublicKey: %s\n", PrintableName(SUB::Item(l, 5)).c_str());
}

void PrintTrailer(const PackageTrailer& t, uint64_t offset, uint32_t computed) {
    std::printf("Trailer (%u bytes at offset %s):\n", t.size, U64(offset).c_str());
    std::printf("  format: %u\n", t.format);
    std::printf("  blockCount: %u\n", t.blockCount);
    std::printf("  zero: %u\n", t.zero);
    std::printf("  start: %u\n", t.start);
    std::printf("  entryCount: %u\n", t.entryCount);
    std::printf("  magic: 0x%08X\n", t.magic);
    std::printf("  checksum: %u (computed %u: %s)\n", t.checksum, computed,
                ChecksumPasses(t.checksum, computed) ? "OK" : "MISMATCH");
    std::printf("  reserved:");
    for (uint8_t b : t.reserved) std::printf(" %02X", b);
    std::printf("\n");
    std::printf("  space[0] total: %u\n", t.space[0]);
    // Entries 1 to 8 are labelled with cluster sizes 256 << k, from 512 for k = 1 to 65536 for k =
    // 8.
    for (int k = 1; k <= 8; ++k) std::printf("  space[%d] cluster %u: %u\n", k, 256u << k, t.space[k]);
    std::printf("  reserved2: %u\n", t.reserved2);
    std::printf("  options: 0x%02X (%s)\n", t.options, OptionNames(t.options).c_str());
    std::printf("  internetSetup: %u\n", t.internetSetup);
    std::printf("  askBeforeDownload: %u\n", t.askBeforeDownload);
    std::printf("  makeAgentCopy: %u\n", t.makeAgentCopy);
    std::printf("  isAutoUpdate: %u\n", t.isAutoUpdate);
    std::printf("  size: %u\n", t.size);
}

// Walks the blocks; prints header blocks (when `headers`) and entries. False
// when a block is damaged.
bool PrintBlocks(const std::string& path, const PackageTrailer& t, uint64_t end, bool headers, const TGFileInfo& fi) {
    PackageBlockReader reader;
    std::string error;
    if (!reader.Open(path, t.start, end, error)) {
        std::printf("Blocks: cannot be read: %s\n", error.c_str());
        return false;
    }
    reader.SetMaxBlock(kMaxInfoBlock);
    // With headers off (later volumes), headerCount is 0 and every block is read as an entry.
    const unsigned headerCount = headers ? t.blockCount : 0;
    bool ok = true;
    unsigned index = 0;
    uint32_t entries = 0;
    std::string mainLine;
    int32_t length = 0;
    std::string bytes;
    auto printEntriesTitle = [] {
        std::printf("Entries:\n  %-5s %-19s %-6s %12s %12s  %s\n", "#", "time", "method", "packed", "size", "name");
    };
    // Next returns false both at the end and on damage; a non-empty error afterwards tells the two
    // apart.
    while (reader.Next(length, bytes, error)) {
        ++index;
        if (index <= headerCount) {
            static const char* const kNames[] = {"language block", "agent list", "download list"};
            // Blocks past the third are printed only by number and size.
            const char* what = index <= 3 ? kNames[index - 1] : "header block";
            std::printf("Header block %u: %s (%zu bytes)\n", index, what, bytes.size());
            if (index == 1) PrintLangBlock(bytes);
            else if (index == 2) {
                std::printf("  text: %s\n", PrintableName(bytes).c_str());
                PrintAgentList(fi);
            } else if (index == 3) {
                std::printf("  text: %s\n", PrintableName(bytes).c_str());
                PrintDownloadList(fi);
            }
            continue;
        }
        // The column titles are printed just before the first entry, or after the loop when there
        // is none.
        if (entries == 0) printEntriesTitle();
        ++entries;
        std::string content;
        const bool compressed = length > 0;
        if (compressed) {
            std::string inflateError;
            if (!InflateEntry(bytes.data(), bytes.size(), kMaxInfoBlock, content, inflateError)) {
                std::printf("  %-5u damaged compressed entry (%zu bytes): %s\n", entries, bytes.size(),
                            inflateError.c_str());
                ok = false;
                continue;
            }
        } else {
            // Stored content is taken by swap, not copied; Next refills bytes on the next call.
            content.swap(bytes);
        }
        EntryHeader h;
        size_t dataOffset = 0;
        if (content.empty()) {
            std::printf("  %-5u %-19s %-6s %12s %12s  (empty entry)\n", entries, "-", "stored", "0", "0");
            continue;
        }
        if (!ParseEntryContent(content, h, dataOffset)) {
            std::printf("  %-5u damaged entry: no end of header\n", entries);
            ok = false;
            continue;
        }
        // int32 is widened to int64 before negating, so even the lowest length negates without
        // overflow. For example, length -300 gives packed 300, stored.
        const uint64_t packed = compressed ? uint64_t(length) : uint64_t(-int64_t(length));
        std::printf("  %-5u %-19s %-6s %12s %12s  %s%s\n", entries, DosTimeText(h.dosTime).c_str(),
                    compressed ? "zlib" : "stored", U64(packed).c_str(), U64(content.size() - dataOffset).c_str(),
                    PrintableName(h.name).c_str(), h.isMain ? "  [main]" : "");
        // If several entries carry the main mark, the last one's line is the one printed.
        if (h.isMain) mainLine = h.mainLine;
    }
    if (!error.empty()) {
        std::printf("  damaged block after %u blocks: %s\n", index, error.c_str());
        ok = false;
    }
    if (entries == 0) printEntriesTitle();
    std::printf("Entry count: %u (trailer says %u)%s\n", entries, t.entryCount,
                entries == t.entryCount ? "" : " MISMATCH");
    // A count that differs from the trailer fails the check, like a damaged block.
    if (entries != t.entryCount) ok = false;
    if (!mainLine.empty()) std::printf("Main program: %s\n", PrintableName(mainLine).c_str());
    return ok;
}

// Lists the volumes beside the setup executable of a spanned set.
bool PrintVolumes(const std::string& exePath) {
    // Volumes are tried as numbers 1 to 999 through VolumeFileName. A missing file ends the list
    // without failing, since it may be on a later disk. A file without a package fails at once. A
    // checksum mismatch is recorded, but the listing goes on until a volume without the
    // next-volume bit.
    std::printf("Volumes:\n");
    bool ok = true;
    for (int v = 1; v <= 999; ++v) {
        const std::string vol = VolumeFileName(exePath, v);
        std::error_code ec;
        if (!fs::is_regular_file(fs::path(vol), ec)) {
            std::printf("  %s: not found (a later disk?)\n", vol.c_str());
            return ok;
        }
        PackageTrailer t;
        if (!ReadPackageTrailer(vol, t) || t.magic != kPackageMagic) {
            std::printf("  %s: holds no package\n", vol.c_str());
            return false;
        }
        const uint32_t computed = PackageChecksum(vol, t.size);
        const bool pass = ChecksumPasses(t.checksum, computed);
        if (!pass) ok = false;
        std::printf("  %s: %s bytes, %u entries, checksum %s%s\n", vol.c_str(),
                    U64(fs::file_size(fs::path(vol), ec)).c_str(), t.entryCount, pass ? "OK" : "MISMATCH",
                    (t.options & kOptHasNextVolume) ? ", next volume follows" : "");
        if (!(t.options & kOptHasNextVolume)) return ok;
    }
    return ok;
}

}  // namespace

// Arguments are handled in order, so --help prints help even after a file name. Any other argument
// starting with '-' and a second file name are usage errors.
int RunInfoCommand(const std::vector<std::string>& args) {
    std::string path;
    for (const auto& a : args) {
        if (a == "--help" || a == "-h") {
            PrintInfoHelp();
            return kExitOk;
        }
        if (a.compare(0, 1, "-") == 0) {
            PrintError("unknown option \"" + a + "\" (see kxpack info --help)");
            return kExitUsage;
        }
        if (!path.empty()) {
            PrintError("info takes one file");
            return kExitUsage;
        }
        path = a;
    }
    if (path.empty()) {
        PrintError("info needs a file: kxpack info FILE");
        return kExitUsage;
    }
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(path), ec)) {
        PrintError("file not found: \"" + path + "\"");
        return kExitFailed;
    }
    const uint64_t fileSize = fs::file_size(fs::path(path), ec);
    PackageTrailer t;
    if (!ReadPackageTrailer(path, t) || t.magic != kPackageMagic) {
        PrintError("\"" + path + "\" holds no package (no trailer with the magic 0x4A3B2C1D)");
        return kExitFailed;
    }
    // packageEnd comes from bytes 248..255 of a PE file. When it is 0 the whole file size is used
    // as the end of the package.
    const bool isPe = IsPeFileAt(path);
    const uint64_t packageEnd = GetPackageEndOfFile(path);
    const uint64_t end = packageEnd ? packageEnd : fileSize;
    // With the rule below, "setup.exe" (volume 0) and "setup.001" list header blocks, and a non-PE
    // "setup.002" lists entries only.
    const int volume = VolumeNumberOf(path);
    // Volumes after the first hold file entries only (and never a stub image);
    // the block count of their trailer names the header blocks of the first volume.
    const bool headers = volume < 2 || isPe;

    std::printf("File: %s\n", path.c_str());
    std::printf("File size: %s\n", U64(fileSize).c_str());
    if (isPe) {
        std::printf("Stub image: %u bytes (PE)\n", t.start);
        std::printf("Package end: %s (bytes 248..255: high word %u, low word %u)\n", U64(packageEnd).c_str(),
                    uint32_t(packageEnd >> 32), uint32_t(packageEnd));
    }
    if (volume >= 1) std::printf("Volume: %d%s\n", volume, headers ? " (header blocks, then entries)" : " (entries only)");
    const uint32_t computed = PackageChecksum(path, t.size);
    // The trailer is assumed to end the package; the offset is clamped to 0 when the end is
    // smaller than the trailer size.
    PrintTrailer(t, end >= t.size ? end - t.size : 0, computed);
    bool ok = ChecksumPasses(t.checksum, computed);

    TGFileInfo fi;
    // fi is filled only when header blocks are printed, since PrintAgentList and PrintDownloadList
    // read from it.
    if (headers) fi.Create(path);
    if (!PrintBlocks(path, t, end, headers, fi)) ok = false;
    if (t.options & kOptHasNextVolume) {
        // A volume path loses its four-character ".NNN" suffix, and the next number follows its
        // own. The executable counts as volume 1, so its next volume is number 2, while
        // "setup.003" leads to volume 4.
        const std::string base = volume >= 1 ? path.substr(0, path.size() - 4) : path;
        std::printf("Next volume: %s\n", VolumeFileName(base, (volume >= 1 ? volume : 1) + 1).c_str());
    }
    if (t.options & kOptIsSpanned) {
        if (!PrintVolumes(path)) ok = false;
    }
    // Every section has been printed before the single failure message, so the output shows all
    // the damage found.
    if (!ok) {
        PrintError("\"" + path + "\": the package is damaged (see above)");
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace kx
