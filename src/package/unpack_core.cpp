/*
 * Portable helpers for extraction: volume names of a spanned set, the checksum pass rule, the
 * entry-name check that runs before anything is written, the agent image, temp-folder naming and
 * choice of drive, and the save-error report text. Each function works only on its arguments and
 * keeps no state. The Windows extraction builds target paths, keys and limits from these helpers.
 */
#include <cmath>
#include <cstring>

#include "package/unpack.h"
#include "util/utils.h"

namespace kx {

std::string VolumeBaseName(const std::string& source) {
    const std::string tail = ".001";
    // Only a ".001" that ends the text is cut: "setup.exe.001" gives "setup.exe".
    if (source.size() >= tail.size() && source.compare(source.size() - tail.size(), tail.size(), tail) == 0)
        return source.substr(0, source.size() - tail.size());
    return source;
}

// VolumeName("setup.exe", 2) gives "setup.exe.002".
std::string VolumeName(const std::string& base, int volume) { return base + "." + ZeroPad(volume, 3); }

bool VolumeChecksumPasses(uint32_t sum, uint32_t stored) {
    // Either side at 1234 passes, so a file above 51200 bytes, which always sums to 1234, passes
    // whatever is stored.
    return sum == stored || sum == kChecksumOff || stored == kChecksumOff;
}

// --- entry names -------------------------------------------------------------------

bool IsReservedDeviceName(const std::string& component) {
    // Only the text before the first dot counts, so "nul.txt" and "CON.tar.gz" are checked as
    // "NUL" and "CON".
    std::string base = component.substr(0, component.find('.'));
    while (!base.empty() && (base.back() == ' ' || base.back() == '\t')) base.pop_back();
    base = UpperCase(base);
    static const char* const kFixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* d : kFixed)
        if (base == d) return true;
    // Only four-character names match, so "COM10" is no device.
    if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0)) {
        const char c = base[3];
        // Digits, and the superscripts 1, 2, 3 of the Windows code page.
        if ((c >= '0' && c <= '9') || c == '\xB9' || c == '\xB2' || c == '\xB3') return true;
    }
    return false;
}

bool CheckEntryName(const std::string& name, std::string& error) {
    error.clear();
    if (name.empty()) {
        error = "empty file name";
        return false;
    }
    // Tested before the ":" check, so "\C:x" reports an absolute path.
    if (name[0] == '\\' || name[0] == '/') {
        error = "absolute path";
        return false;
    }
    if (name.find(':') != std::string::npos) {
        // "C:x" reports a drive letter; "file.txt:s" reports the colon.
        error = name.size() >= 2 && name[1] == ':' ? "drive letter" : "\":\" in the name";
        return false;
    }
    // Components split on both separators, so a trailing or doubled separator ("docs\", "a\\b")
    // gives an empty component and is refused.
    size_t start = 0;
    for (;;) {
        size_t end = name.find_first_of("\\/", start);
        if (end == std::string::npos) end = name.size();
        const std::string comp = name.substr(start, end - start);
        if (comp.empty()) {
            error = "empty folder name";
            return false;
        }
        if (comp == "." || comp == "..") {
            error = "\"" + comp + "\" component";
            return false;
        }
        for (unsigned char c : comp) {
            if (c < 32 || c == 127 || std::strchr("<>\"|?*", c)) {
                error = "character not allowed in file names";
                return false;
            }
        }
        // Windows would drop the trailing dot or blank, turning "a." into "a" and ".. " into "..".
        if (comp.back() == '.' || comp.back() == ' ') {
            error = "part ends in a dot or blank";
            return false;
        }
        if (IsReservedDeviceName(comp)) {
            error = "device name";
            return false;
        }
        // The last component has been checked; every earlier one was followed by a separator.
        if (end == name.size()) break;
        start = end + 1;
    }
    return true;
}

std::string PrintableName(const std::string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        // A byte 0x07 shows as "\x07".
        if (c < 32 || c == 127) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string EntryTargetPath(const std::string& folder, const std::string& name) {
    std::string base = folder;
    while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    return base + "\\" + ReplaceChar(name, '/', '\\');
}

// "docs/Guide.txt" and "DOCS\guide.txt" share a key, so the second appends to the first.
std::string EntryKey(const std::string& name) { return UpperCase(ReplaceChar(name, '/', '\\')); }

uint64_t EntryInflateLimit(const PackageTrailer& trailer) {
    const uint32_t total = trailer.space[0];
    // 0: no table; all ones: the writer saturated the count.
    if (total == 0 || total == 0xFFFFFFFFu) return kNoInflateLimit;
    // A total of 1,000,000 gives a limit of 1,065,536 bytes.
    return uint64_t(total) + kEntryHeaderRoom;
}

// --- the agent executable ----------------------------------------------------------

bool CanCarryAgent(const std::string& source) {
    return EndsWith(".exe", source, true) || EndsWith(".exe.001", source, true);
}

bool BuildAgentImage(const std::string& front, const PackageTrailer& trailer, std::string& image) {
    image.clear();
    // The front must reach byte 255 for the four bytes zeroed below.
    if (front.size() < 256) return false;
    image = front;
    // Only the low word of the package end is cleared; the high word at 248 stays.
    std::memset(&image[252], 0, 4);
    PackageTrailer t = trailer;
    t.isAutoUpdate = 1;
    t.size = kTrailerSize;
    image += t.Serialize();
    return true;
}

// --- temporary folders -------------------------------------------------------------

std::string SetupTempDirName(const std::string& tempPath, uint32_t exeDosDateTime) {
    std::string base = tempPath;
    if (!base.empty() && base.back() != '\\') base += '\\';
    // A value of 0x5A2B6C3D keeps 0x6C3D and gives "SETUP_27709".
    return base + "SETUP_" + IntToStr(int64_t(exeDosDateTime & 0xFFFFu));
}

std::string AltTempRootOf(char drive, bool tempFolderExists) {
    std::string root = std::string(1, drive) + ":\\TEMP";
    if (tempFolderExists) root += "\\TEMP";
    return root;
}

char ChooseAltTempDrive(char defaultDrive, const double freeSpace[3]) {
    static const char kDrives[3] = {'C', 'D', 'E'};
    char best = defaultDrive;
    double bestFree = 0;
    for (int i = 0; i < 3; ++i) {
        // The comparison is strict and starts from 0, so ties keep the earlier drive and all zeros
        // keep the default: {0, 5e9, 5e9} picks D.
        if (freeSpace[i] > bestFree) {
            best = kDrives[i];
            bestFree = freeSpace[i];
        }
    }
    return best;
}

std::string SaveErrorReportText(const std::string& systemError, uint64_t dataSize, int64_t fileSize,
                                double freeBytes) {
    return systemError + "<P>" + "  Data Size: <T>" + IntToStr(int64_t(dataSize)) + " Bytes<P>" +
           "  File Size:  <T>" + IntToStr(fileSize) + " Bytes<P>" + "  Bytes Free: <T>" +
           IntToStr(int64_t(std::llround(freeBytes))) + " Bytes";
}

}  // namespace kx
