// Registry paths, value texts and the version-key name: no platform calls.
#include "sys/registry_core.h"

#include "util/utils.h"

namespace kx {

namespace {

struct RootName {
    const char* name;
    uint32_t code;
};

// Each root is listed under its long and its short name. The lookup compares these entries with an
// upper-cased name, so they must stay upper case.
const RootName kRootNames[] = {
    {"HKEY_CLASSES_ROOT", kRootClassesRoot},     {"HKCR", kRootClassesRoot},
    {"HKEY_CURRENT_USER", kRootCurrentUser},     {"HKCU", kRootCurrentUser},
    {"HKEY_LOCAL_MACHINE", kRootLocalMachine},   {"HKLM", kRootLocalMachine},
    {"HKEY_USERS", kRootUsers},                  {"HKU", kRootUsers},
    {"HKEY_CURRENT_CONFIG", kRootCurrentConfig}, {"HKCC", kRootCurrentConfig},
    {"HKEY_DYN_DATA", kRootDynData},             {"HKDD", kRootDynData},
};

}  // namespace

// Upper-cases the name and takes the first table entry equal to it, e.g. "hklm" gives "HKLM" and
// so kRootLocalMachine. An empty or unknown name falls through to HKEY_CURRENT_USER.
uint32_t RootKeyCodeFromName(const std::string& name) {
    const std::string upper = UpperCase(name);
    for (const RootName& r : kRootNames) {
        if (upper == r.name) return r.code;
    }
    return kRootCurrentUser;
}

void SplitRegistryPathCode(const std::string& path, uint32_t& rootCode, std::string& subKey) {
    const std::string p = Trim(path);
    // The defaults are set before the "HK" test, so a path without it keeps the whole trimmed text
    // as its sub-key.
    rootCode = kRootCurrentUser;
    subKey = p;
    if (!StartsWith("HK", p, true)) return;
    const size_t slash = p.find('\\');
    if (slash == std::string::npos) {
        rootCode = RootKeyCodeFromName(p);
        subKey.clear();
    } else {
        // "HKLM\SOFTWARE\X" gives root "HKLM" and sub-key "SOFTWARE\X". A prefix such as "HKFOO\X"
        // also starts with "HK", so it gets HKEY_CURRENT_USER with sub-key "X".
        rootCode = RootKeyCodeFromName(p.substr(0, slash));
        subKey = p.substr(slash + 1);
    }
}

std::string RegistryValueText(uint32_t type, const std::string& data) {
    // The DWORD is assembled little-endian, so bytes 01 00 00 00 give 1. It stays unsigned, so FF
    // FF FF FF gives "4294967295", not -1.
    if (type == kRegTypeDword && data.size() == 4) {
        const uint32_t v = static_cast<uint32_t>(static_cast<unsigned char>(data[0])) |
                           static_cast<uint32_t>(static_cast<unsigned char>(data[1])) << 8 |
                           static_cast<uint32_t>(static_cast<unsigned char>(data[2])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(data[3])) << 24;
        return IntToStr(static_cast<int64_t>(v));
    }
    // Data "a\0b\0\0" trims to 3 bytes and becomes "a<0>b". Multi-strings of 2 bytes or fewer fall
    // through to the plain-string branch.
    if (type == kRegTypeMultiSz && data.size() > 2) {
        size_t n = data.size();
        while (n > 0 && data[n - 1] == '\0') --n;
        std::string out;
        out.reserve(n + 16);
        for (size_t i = 0; i < n; ++i) {
            if (data[i] == '\0') out += "<0>";
            else out += data[i];
        }
        return out;
    }
    // Stops at the stored terminator, or at an embedded zero, and leaves binary or odd data cut at
    // its first zero byte.
    const size_t zero = data.find('\0');
    return zero == std::string::npos ? data : data.substr(0, zero);
}

std::string CurrentVersionKeyFor(bool winNT) {
    const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
    // The key contains "Windows" only once, so NT gets "...\Microsoft\Windows NT\CurrentVersion".
    return winNT ? ReplaceText(key, "Windows", "Windows NT") : key;
}

int64_t IniInt64Value(const std::string& text, int64_t def) { return StrToInt64Def(text, def); }

}  // namespace kx
