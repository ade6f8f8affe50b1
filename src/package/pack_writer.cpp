#include "package/pack_writer.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

#include "agent/signature_core.h"
#include "package/package_io.h"
#include "package/unpack.h"
#include "util/ksub.h"
#include "util/utils.h"

namespace fs = std::filesystem;

namespace kx {

namespace {

std::string LE32(uint32_t v) {
    std::string s(4, '\0');
    StoreLE32(&s[0], v);
    return s;
}

// Case-insensitive (ASCII) ordering; ties broken byte-wise so the order is total.
bool NameLess(const std::string& a, const std::string& b) {
    const std::string ua = UpperCase(a), ub = UpperCase(b);
    if (ua != ub) return ua < ub;
    return a < b;
}

// A small deterministic generator for the garbage bytes of scrambled tokens.
class Rng {
public:
    explicit Rng(uint32_t seed) : s_(uint64_t(seed) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull) {}
    uint32_t Next() {
        uint64_t z = (s_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return uint32_t((z ^ (z >> 31)) >> 16);
    }

private:
    uint64_t s_;
};


// An output file that counts its bytes and reports failures as text.
class OutFile {
public:
    bool Open(const std::string& path, std::string& error) {
        path_ = path;
        out_.open(path, std::ios::binary | std::ios::out | std::ios::trunc);
        if (!out_) {
            error = "cannot create \"" + path + "\"";
            return false;
        }
        size_ = 0;
        return true;
    }
    bool Write(const std::string& bytes, std::string& error) { return Write(bytes.data(), bytes.size(), error); }
    bool Write(const char* p, size_t n, std::string& error) {
        out_.write(p, std::streamsize(n));
        if (!out_) {
            error = "cannot write \"" + path_ + "\" (disk full?)";
            return false;
        }
        size_ += n;
        return true;
    }
    bool Close(std::string& error) {
        out_.close();
        if (out_.fail()) {
            error = "cannot write \"" + path_ + "\"";
            return false;
        }
        return true;
    }
    bool IsOpen() const { return out_.is_open(); }
    uint64_t Size() const { return size_; }
    const std::string& Path() const { return path_; }

private:
    std::ofstream out_;
    std::string path_;
    uint64_t size_ = 0;
};

bool PatchFile(const std::string& path, uint64_t offset, const std::string& bytes, std::string& error) {
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    if (f) {
        f.seekp(std::streamoff(offset));
        f.write(bytes.data(), std::streamsize(bytes.size()));
        f.close();
        if (!f.fail()) return true;
    }
    error = "cannot update \"" + path + "\"";
    return false;
}

uint32_t Saturate(uint64_t v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(v); }

}  // namespace

// --- ini text -------------------------------------------------------------------

bool ParseIni(const std::string& text, std::vector<IniSection>& sections, std::string& error) {
    sections.clear();
    error.clear();
    size_t pos = 0;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) pos = 3;
    int lineNo = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        std::string line = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            if (line.back() != ']' || line.size() < 3) {
                error = "line " + IntToStr(lineNo) + ": malformed section header \"" + PrintableName(line) + "\"";
                return false;
            }
            IniSection s;
            s.name = Trim(line.substr(1, line.size() - 2));
            s.line = lineNo;
            if (s.name.empty()) {
                error = "line " + IntToStr(lineNo) + ": empty section name";
                return false;
            }
            sections.push_back(s);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = "line " + IntToStr(lineNo) + ": expected key=value, got \"" + PrintableName(line) + "\"";
            return false;
        }
        if (sections.empty()) {
            error = "line " + IntToStr(lineNo) + ": key outside of any [section]";
            return false;
        }
        std::string key = Trim(line.substr(0, eq));
        std::string value = Trim(line.substr(eq + 1));
        if (key.empty()) {
            error = "line " + IntToStr(lineNo) + ": empty key";
            return false;
        }
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        sections.back().keys.emplace_back(key, value);
    }
    return true;
}

bool ReadWholeFile(const std::string& path, uint64_t maxBytes, std::string& bytes, std::string& error) {
    bytes.clear();
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(path), ec)) {
        error = "file not found: \"" + path + "\"";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open \"" + path + "\"";
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) {
        error = "cannot read \"" + path + "\"";
        return false;
    }
    if (uint64_t(size) > maxBytes) {
        error = "\"" + path + "\" is too large (" + IntToStr(size) + " bytes, at most " + IntToStr(int64_t(maxBytes)) +
                ")";
        return false;
    }
    in.seekg(0);
    bytes.resize(size_t(size));
    if (size > 0) in.read(&bytes[0], size);
    if (!in) {
        error = "cannot read \"" + path + "\"";
        bytes.clear();
        return false;
    }
    return true;
}

// --- names --------------------------------------------------------------------------

bool NormalizePackageName(const std::string& name, std::string& out, std::string& error) {
    out.clear();
    const std::string shown = "name \"" + PrintableName(name) + "\"";
    if (name.empty()) {
        error = "empty file name";
        return false;
    }
    std::string s = ReplaceChar(name, '/', '\\');
    if (s[0] == '\\') {
        error = shown + " is an absolute path: it would land outside the target folder";
        return false;
    }
    if (s.size() >= 2 && s[1] == ':') {
        error = shown + " has a drive letter: it would land outside the target folder";
        return false;
    }
    if (s.size() > 259) {
        error = shown + " is longer than 259 characters";
        return false;
    }
    size_t start = 0;
    while (true) {
        size_t end = s.find('\\', start);
        if (end == std::string::npos) end = s.size();
        const std::string comp = s.substr(start, end - start);
        if (comp.empty()) {
            error = shown + " has an empty folder name";
            return false;
        }
        if (comp == "." || comp == "..") {
            error = shown + " has a \"" + comp + "\" component: it would land outside the target folder";
            return false;
        }
        for (unsigned char c : comp) {
            if (c < 32 || std::strchr("<>:\"|?*", c)) {
                error = shown + " holds a character that Windows does not allow in file names";
                return false;
            }
        }
        if (comp.back() == '.' || comp.back() == ' ') {
            error = shown + " has a part that ends in a dot or blank";
            return false;
        }
        if (IsReservedDeviceName(comp)) {
            error = shown + " is a Windows device name (" + comp + ")";
            return false;
        }
        if (end == s.size()) break;
        start = end + 1;
    }
    out = s;
    return true;
}

// --- header blocks ---------------------------------------------------------------------

bool LangSectionsFromIni(const std::vector<IniSection>& ini, std::vector<LangSection>& sections,
                         std::string& error) {
    sections.clear();
    if (ini.empty()) {
        error = "no language sections (expected [English] and other [Language] sections)";
        return false;
    }
    for (const auto& s : ini) {
        for (const auto& other : sections) {
            if (SameText(other.name, s.name)) {
                error = "language \"" + s.name + "\" appears twice (line " + IntToStr(s.line) + ")";
                return false;
            }
        }
        LangSection ls;
        ls.name = s.name;
        for (const auto& kv : s.keys) {
            for (const auto& seen : ls.keys) {
                if (SameText(seen.first, kv.first)) {
                    error = "language \"" + s.name + "\": key \"" + kv.first + "\" appears twice";
                    return false;
                }
            }
            ls.keys.push_back(kv);
        }
        sections.push_back(ls);
    }
    return true;
}

std::vector<LangSection> DefaultLangSections(const std::string& title) {
    LangSection en;
    en.name = "English";
    en.keys = {{"Charset", "0"},
               {"FontSize", "8"},
               {"FontName", "Tahoma"},
               {"s0", title.empty() ? std::string("Korvex Installation Suite") : title},
               {"s1", "Extracting Files..."}};
    return {en};
}

void SetLangKey(std::vector<LangSection>& sections, const std::string& key, const std::string& value) {
    for (auto& s : sections) {
        bool found = false;
        for (auto& kv : s.keys) {
            if (SameText(kv.first, key)) {
                kv.second = value;
                found = true;
            }
        }
        if (!found) s.keys.emplace_back(key, value);
    }
}

bool BuildLangBlock(const std::vector<LangSection>& sections, std::string& block, std::string& error) {
    block.clear();
    if (sections.empty()) {
        error = "the language block needs at least one section";
        return false;
    }
    auto clean = [](const std::string& t) {
        return t.find_first_of(std::string("\0\1\2", 3)) == std::string::npos;
    };
    std::string out(1, '\2');
    for (const auto& s : sections) {
        const std::string name = Trim(s.name);
        if (name.empty() || !clean(name)) {
            error = "language section \"" + PrintableName(s.name) + "\": bad name";
            return false;
        }
        std::string sec(1, '\1');
        sec += name;
        sec += '\1';
        for (const auto& kv : s.keys) {
            if (kv.first.empty() || kv.first.find('=') != std::string::npos || !clean(kv.first) || !clean(kv.second)) {
                error = "language \"" + name + "\": key \"" + PrintableName(kv.first) +
                        "\" has an empty name, holds \"=\" or control bytes 0..2";
                return false;
            }
            sec += kv.first + "=" + kv.second;
            sec += '\1';
        }
        out += sec;
        out += '\2';
    }
    block = out;
    return true;
}

uint32_t TextSeed(const std::string& text) {
    uint32_t h = 2166136261u;
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

std::string BuildInformText(const std::string& token, const std::string& body, uint32_t seed) {
    return "KXINFORM|" + ScrambleItem(token, seed) + "|1|0|" + body;
}

std::string ScrambleItem(const std::string& token, uint32_t seed) {
    Rng rng(seed);
    const size_t p = 1 + rng.Next() % 8;       // garbage before the token
    const size_t garbage = 1 + rng.Next() % 8;  // garbage after it
    const size_t q = garbage + 1;               // the bytes after the token, the check byte included
    const size_t m = token.size();
    const size_t n = m + p + q + 4;
    std::string b(n, '\0');
    b[0] = char(rng.Next() & 0xFF);
    b[n - 1] = char(rng.Next() & 0xFF);
    const uint8_t k = uint8_t(b[0]) ^ uint8_t(b[n - 1]);
    std::string plain(n, '\0');
    plain[1] = char(p);
    plain[2] = char(q);
    for (size_t i = 0; i < p; ++i) plain[3 + i] = char(rng.Next() & 0xFF);
    for (size_t i = 0; i < m; ++i) plain[3 + p + i] = token[i];
    for (size_t i = 0; i < garbage; ++i) plain[3 + p + m + i] = char(rng.Next() & 0xFF);
    for (size_t i = 1; i + 2 < n; ++i) b[i] = char(uint8_t(plain[i]) ^ k);
    uint8_t sum = 0;
    for (size_t i = 0; i < n; ++i)
        if (i != n - 2) sum = uint8_t(sum + uint8_t(b[i]));
    b[n - 2] = char(sum);
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 * n);
    for (unsigned char c : b) {
        out += char(uint8_t(kHex[c >> 4]) + 50);
        out += char(uint8_t(kHex[c & 15]) + 50);
    }
    return out;
}

namespace {

// No token stays an empty item: it never matches another package's token.
std::string TokenItem(const std::string& token, const std::string& purpose) {
    return token.empty() ? std::string() : ScrambleItem(token, TextSeed(purpose + "\1" + token));
}

}  // namespace

std::string BuildAgentList(const AgentListItems& items) {
    return SUB::Build({items.updateBaseUrl, items.infoFileName, items.agentExeName,
                       TokenItem(items.packageToken, "PackageToken"), items.runHidden ? "1" : "0"});
}

std::string BuildDownloadList(const DownloadListItems& items) {
    std::vector<std::string> list = {items.setupBaseUrl, items.setupFileName, items.alwaysDownload ? "1" : "0",
                                     TokenItem(items.setupToken, "SetupToken"), IntToStr(int64_t(items.setupFileSize))};
    if (!items.setupPublicKey.empty()) list.push_back(items.setupPublicKey);
    return SUB::Build(list);
}

std::string HeaderBlock(const std::string& text) { return LE32(uint32_t(text.size())) + text; }

// --- entries ------------------------------------------------------------------------------

bool BuildEntryHeader(const std::string& nameLine, uint32_t dosTime, std::string& header, std::string& error) {
    header.clear();
    if (nameLine.empty() || nameLine.find('\0') != std::string::npos) {
        error = "entry name is empty or holds a 0 byte";
        return false;
    }
    const std::string list = SUB::Build({nameLine, IntToStr(dosTime)});
    // The list must have a real delimiter: a 0 byte would end the header, and
    // "*" would mark every entry as the program to start.
    if (list.size() < 2 || list[0] == '\0' || list[0] == '*' || list.find('\0') != std::string::npos) {
        error = "no free delimiter for the entry name \"" + PrintableName(nameLine) + "\"";
        return false;
    }
    header = list;
    return true;
}

std::string PackEntryBlock(const std::string& header, const char* data, size_t size, bool store, int level) {
    std::string content;
    content.reserve(header.size() + 1 + size);
    content += header;
    content += '\0';
    if (size) content.append(data, size);
    if (!store) {
        uLongf bound = compressBound(uLong(content.size()));
        std::string packed(bound, '\0');
        const int rc = compress2(reinterpret_cast<Bytef*>(&packed[0]), &bound,
                                 reinterpret_cast<const Bytef*>(content.data()), uLong(content.size()), level);
        if (rc == Z_OK && bound < content.size()) {
            packed.resize(bound);
            return LE32(uint32_t(bound)) + packed;
        }
    }
    return LE32(uint32_t(-int64_t(content.size()))) + content;
}

// --- trailer pieces -------------------------------------------------------------------------

void SpaceTally::Add(uint64_t size) {
    sums_[0] += size;
    for (int k = 1; k <= 8; ++k) {
        const uint64_t cluster = 256ull << k;
        sums_[k] += (size + cluster - 1) / cluster * cluster;
    }
}

void SpaceTally::Fill(uint32_t space[9]) const {
    for (int k = 0; k < 9; ++k) space[k] = Saturate(sums_[k]);
}

uint32_t DosTimeOfUnixTime(int64_t t) {
    std::tm tm{};
    const std::time_t tt = std::time_t(t);
#ifdef _WIN32
    if (localtime_s(&tm, &tt) != 0) return 0x00210000u;
#else
    if (!localtime_r(&tt, &tm)) return 0x00210000u;
#endif
    const int year = tm.tm_year + 1900;
    if (year < 1980) return 0x00210000u;  // 1 January 1980, 00:00:00
    if (year > 2107) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    return DateTimeToDos(EncodeDateTime(year, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec));
}

bool FileDosTime(const std::string& path, uint32_t& dosTime, std::string& error) {
#ifdef _WIN32
    struct _stat64 st;
    if (_stat64(path.c_str(), &st) != 0) {
#else
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
#endif
        error = "cannot read the time of \"" + path + "\"";
        return false;
    }
    dosTime = DosTimeOfUnixTime(int64_t(st.st_mtime));
    return true;
}

bool CheckStubImage(const std::string& bytes, std::string& error) {
    if (bytes.size() < 512 || !IsPeFile(bytes)) {
        error = "the stub is no stub image: it needs \"MZ\" at offset 0 and the PE header (\"PE\") at offset 256";
        return false;
    }
    PackageTrailer t;
    if (ReadPackageTrailerFromBytes(bytes, t) && t.magic == kPackageMagic) {
        error = "the stub already carries a package (is it a built setup?); use the bare stub image";
        return false;
    }
    return true;
}

// --- collecting files ------------------------------------------------------------------------

bool AddFile(const std::string& name, const std::string& path, std::vector<PackFile>& files, std::string& error) {
    PackFile f;
    if (!NormalizePackageName(name, f.name, error)) return false;
    std::error_code ec;
    const fs::path p = fs::path(path);
    if (!fs::exists(p, ec)) {
        error = "file not found: \"" + path + "\"";
        return false;
    }
    if (!fs::is_regular_file(p, ec)) {
        error = "\"" + path + "\" is not a regular file";
        return false;
    }
    f.size = fs::file_size(p, ec);
    if (ec) {
        error = "cannot read the size of \"" + path + "\"";
        return false;
    }
    f.path = path;
    if (!FileDosTime(path, f.dosTime, error)) return false;
    files.push_back(f);
    return true;
}

bool CollectFolder(const std::string& folder, std::vector<PackFile>& files, std::string& error) {
    std::error_code ec;
    const fs::path root = fs::path(folder);
    if (!fs::is_directory(root, ec)) {
        error = "folder not found: \"" + folder + "\"";
        return false;
    }
    std::vector<PackFile> found;
    fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
    if (ec) {
        error = "cannot read the folder \"" + folder + "\": " + ec.message();
        return false;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& e = *it;
        const fs::path rel = e.path().lexically_relative(root);
        // Name components one by one: a "\" inside a component (possible on
        // Linux) would turn into a folder separator on Windows.
        std::string name;
        for (const auto& part : rel) {
            const std::string comp = part.string();
            if (comp.find('\\') != std::string::npos) {
                error = "name \"" + PrintableName(rel.string()) + "\" holds a backslash inside a file or folder name";
                return false;
            }
            if (!name.empty()) name += '\\';
            name += comp;
        }
        std::error_code ec2;
        if (e.is_symlink(ec2) && e.is_directory(ec2)) {
            error = "\"" + e.path().string() + "\" is a link to a folder; links to folders are not followed";
            return false;
        }
        if (e.is_directory(ec2)) {
            std::string dummy;
            if (!NormalizePackageName(name, dummy, error)) return false;
            continue;
        }
        if (!e.is_regular_file(ec2)) {
            error = "\"" + e.path().string() + "\" is not a regular file";
            return false;
        }
        if (!AddFile(name, e.path().string(), found, error)) return false;
    }
    if (ec) {
        error = "cannot read the folder \"" + folder + "\": " + ec.message();
        return false;
    }
    std::sort(found.begin(), found.end(), [](const PackFile& a, const PackFile& b) { return NameLess(a.name, b.name); });
    files.insert(files.end(), found.begin(), found.end());
    return true;
}

// --- writing ------------------------------------------------------------------------------------

std::string VolumeFileName(const std::string& exePath, int index) { return exePath + "." + ZeroPad(index, 3); }

bool ParseByteSize(const std::string& text, uint64_t& value) {
    std::string t = UpperCase(Trim(text));
    uint64_t mult = 1;
    if (t.size() >= 3 && t.compare(t.size() - 2, 2, "IB") == 0) t.erase(t.size() - 2);
    else if (t.size() >= 2 && t.back() == 'B' && !std::isdigit(uint8_t(t[t.size() - 2]))) t.pop_back();
    if (!t.empty()) {
        switch (t.back()) {
        case 'K': mult = 1ull << 10; break;
        case 'M': mult = 1ull << 20; break;
        case 'G': mult = 1ull << 30; break;
        default: break;
        }
        if (mult != 1) t.pop_back();
    }
    if (t.empty() || t.size() > 15) return false;
    uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    value = v * mult;
    return true;
}

namespace {

// Index of the main program among the files (case-insensitive), or -1.
int FindMain(const PackOptions& o) {
    std::string want;
    std::string err;
    if (!NormalizePackageName(o.mainName, want, err)) return -1;
    for (size_t i = 0; i < o.files.size(); ++i)
        if (SameText(o.files[i].name, want)) return int(i);
    return -1;
}

bool CheckSingleName(const std::string& what, const std::string& name, std::string& error) {
    std::string norm;
    if (!NormalizePackageName(name, norm, error)) {
        error = what + ": " + error;
        return false;
    }
    if (norm.find('\\') != std::string::npos) {
        error = what + " \"" + name + "\" must be a file name without folders";
        return false;
    }
    if (norm[0] == '.') {
        error = what + " \"" + name + "\" has no name before its extension";
        return false;
    }
    return true;
}

}  // namespace

bool ValidatePackOptions(const PackOptions& o, std::string& error) {
    error.clear();
    if (o.stubPath.empty()) {
        error = "no stub given (--stub)";
        return false;
    }
    if (o.outPath.empty()) {
        error = "no output file given (--out)";
        return false;
    }
    if (!o.download.setupPublicKey.empty()) {
        std::string xy, why;
        if (!o.hasDownload) {
            error = "a setup public key needs a download list (--download)";
            return false;
        }
        if (!ParsePublicKeyLine(o.download.setupPublicKey, xy, why)) {
            error = "setup public key: " + why;
            return false;
        }
    }
    if (o.splitSize < 1 || o.splitSize > kMaxSplitSize) {
        error = "split size must be between 1 byte and " + IntToStr(int64_t(kMaxSplitSize)) + " bytes (2 GiB - 64 KiB)";
        return false;
    }
    if (o.volumeSize != 0 && o.volumeSize < kMinVolumeSize) {
        error = "volume size must be at least " + IntToStr(int64_t(kMinVolumeSize)) + " bytes";
        return false;
    }
    if (o.level < 0 || o.level > 9) {
        error = "compression level must be between 0 and 9";
        return false;
    }
    if (o.options & ~uint8_t(kOptShowTempNotice | kOptShowActivityBar | kOptDebugLogOn)) {
        error = "only the option bits show-temp-notice, activity-bar and debug-log can be set";
        return false;
    }
    // Names: valid and unique the way Windows compares them.
    std::vector<std::string> names;
    for (const auto& f : o.files) {
        std::string norm;
        if (!NormalizePackageName(f.name, norm, error)) return false;
        if (norm != f.name) {
            error = "name \"" + f.name + "\" is not in package form (use \"\\\" between folders)";
            return false;
        }
        names.push_back(UpperCase(norm));
    }
    std::vector<size_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
    for (size_t i = 1; i < order.size(); ++i) {
        if (names[order[i]] == names[order[i - 1]]) {
            error = "two files would be extracted to the same name: \"" + o.files[order[i - 1]].name + "\" and \"" +
                    o.files[order[i]].name + "\"";
            return false;
        }
    }
    if (o.files.empty()) {
        if (!o.mainName.empty()) {
            error = "the main program \"" + o.mainName + "\" is not among the files (no files given)";
            return false;
        }
        if (!o.internetSetup && !o.autoUpdate) {
            error = "no files to pack (give --dir, or files in the manifest)";
            return false;
        }
        if (o.volumeSize) {
            error = "a package without files cannot be spanned";
            return false;
        }
    } else {
        if (o.mainName.empty()) {
            error = "no main program given: name the program to start with --main \"Engine.exe[*params]\" "
                    "or Main= in the manifest";
            return false;
        }
        std::string norm;
        if (!NormalizePackageName(o.mainName, norm, error)) {
            error = "main program: " + error;
            return false;
        }
        if (FindMain(o) < 0) {
            error = "the main program \"" + o.mainName + "\" is not among the files to pack";
            return false;
        }
    }
    if (o.mainParams.size() > 1024 || o.mainParams.find_first_of(std::string("\0\r\n", 3)) != std::string::npos) {
        error = "main program parameters must be one line of at most 1024 characters";
        return false;
    }
    if (o.internetSetup) {
        if (!o.hasDownload || o.download.setupFileName.empty()) {
            error = "an internet setup needs a download list with the setup file name (--download)";
            return false;
        }
        if (o.download.setupToken.empty()) {
            error = "an internet setup needs a SetupToken: the downloaded setup file is run only when its "
                    "token matches";
            return false;
        }
        if (o.volumeSize) {
            error = "an internet setup cannot be spanned over volumes";
            return false;
        }
    }
    if (o.hasDownload && !o.download.setupFileName.empty() &&
        !CheckSingleName("setup file name", o.download.setupFileName, error))
        return false;
    if ((o.makeAgentCopy || o.autoUpdate) && !CheckSingleName("agent name", o.agent.agentExeName, error)) {
        error += " (the agent needs a real executable name, AgentExeName)";
        return false;
    }
    return true;
}

namespace {

class Builder {
public:
    Builder(const PackOptions& o, PackReport& r) : o_(o), r_(r) {}
    ~Builder() {
        for (const auto& t : temps_) {
            std::error_code ec;
            fs::remove(fs::path(t), ec);
        }
    }

    bool Run(std::string& error) {
        if (!ValidatePackOptions(o_, error)) return false;
        mainIndex_ = FindMain(o_);
        {
            std::error_code ec;
            const fs::path out(o_.outPath);
            if (fs::exists(out, ec)) {
                if (fs::equivalent(fs::path(o_.stubPath), out, ec)) {
                    error = "the output file would overwrite the stub";
                    return false;
                }
                for (const auto& f : o_.files) {
                    if (fs::equivalent(fs::path(f.path), out, ec)) {
                        error = "the output file would overwrite the input file \"" + f.path + "\"";
                        return false;
                    }
                }
            }
        }
        if (!ReadWholeFile(o_.stubPath, kMaxStubSize, stub_, error)) {
            error = "stub: " + error;
            return false;
        }
        if (!CheckStubImage(stub_, error)) return false;
        if (!MakeHeaders(error)) return false;
        SpaceTally tally;
        for (const auto& f : o_.files) tally.Add(f.size);
        tally.Fill(space_);

        spanned_ = o_.volumeSize != 0;
        if (!spanned_) {
            if (!Open(o_.outPath, true, error)) return false;
            for (const auto& f : o_.files)
                if (!WriteEntries(f, error)) return false;
            if (!CloseCurrent(o_.options, error)) return false;
        } else {
            // The setup executable: the stub, the texts, no entries; it restarts
            // itself from a temporary copy and reads the volumes.
            if (!Open(o_.outPath, true, error)) return false;
            if (!CloseCurrent(uint8_t(o_.options | kOptIsSpanned), error)) return false;
            volume_ = 1;
            // The first volume carries a stub image only when an agent copy is
            // made from it: the agent is cut from the front of volume 1.
            if (!Open(VolumeFileName(o_.outPath, volume_), o_.makeAgentCopy, error)) return false;
            if (out_.Size() + kTrailerSize > o_.volumeSize) {
                error = "volume size " + IntToStr(int64_t(o_.volumeSize)) + " is too small: the first volume needs " +
                        IntToStr(int64_t(out_.Size() + kTrailerSize)) + " bytes before any file";
                return false;
            }
            for (const auto& f : o_.files)
                if (!WriteEntries(f, error)) return false;
            if (!CloseCurrent(o_.options, error)) return false;
        }
        return Commit(error);
    }

private:
    bool MakeHeaders(std::string& error) {
        const std::vector<LangSection> langs = o_.languages.empty() ? DefaultLangSections(o_.title) : o_.languages;
        std::string lang;
        if (!BuildLangBlock(langs, lang, error)) return false;
        headers_ = HeaderBlock(lang) + HeaderBlock(BuildAgentList(o_.agent));
        if (o_.hasDownload) headers_ += HeaderBlock(BuildDownloadList(o_.download));
        return true;
    }

    bool Open(const std::string& finalPath, bool withStub, std::string& error) {
        const std::string tmp = finalPath + ".kxpart";
        temps_.push_back(tmp);
        finals_.push_back(finalPath);
        if (!out_.Open(tmp, error)) return false;
        hasStub_ = withStub;
        entries_ = 0;
        start_ = 0;
        if (withStub) {
            start_ = uint32_t(stub_.size());
            if (!out_.Write(stub_, error)) return false;
        }
        // Header blocks in the setup executable and in the first volume only.
        if (volume_ <= 1 && !out_.Write(headers_, error)) return false;
        return true;
    }

    bool CloseCurrent(uint8_t options, std::string& error) {
        PackageTrailer t;
        t.format = o_.formatByte;
        t.blockCount = o_.hasDownload ? 3 : 2;
        t.start = start_;
        t.entryCount = entries_;
        t.magic = kPackageMagic;
        t.checksum = 0;
        std::copy(space_, space_ + 9, t.space);
        t.options = options;
        t.internetSetup = o_.internetSetup;
        t.askBeforeDownload = o_.askBeforeDownload;
        t.makeAgentCopy = o_.makeAgentCopy;
        t.isAutoUpdate = o_.autoUpdate;
        t.size = kTrailerSize;
        if (!out_.Write(t.Serialize(), error)) return false;
        const uint64_t length = out_.Size();
        const std::string path = out_.Path();
        if (!out_.Close(error)) return false;
        // The package end (the file length), then the checksum, which depends on it.
        if (hasStub_ && !PatchFile(path, 248, LE32(uint32_t(length >> 32)) + LE32(uint32_t(length)), error))
            return false;
        const uint32_t sum = PackageChecksum(path, kTrailerSize);
        if (!PatchFile(path, length - kTrailerSize + 16, LE32(sum), error)) return false;
        PackedFile pf;
        pf.path = finals_.back();
        pf.size = length;
        pf.entries = entries_;
        pf.checksum = sum;
        pf.hasNextVolume = (options & kOptHasNextVolume) != 0;
        r_.files.push_back(pf);
        return true;
    }

    uint64_t Room() const {
        const uint64_t used = out_.Size() + kTrailerSize;
        return used < o_.volumeSize ? o_.volumeSize - used : 0;
    }

    bool Emit(const std::string& block, size_t dataBytes, std::string& error) {
        if (entries_ == 0x7FFFFFFF) {
            error = "too many entries";
            return false;
        }
        if (!out_.Write(block, error)) return false;
        ++entries_;
        ++r_.entries;
        r_.dataBytes += dataBytes;
        r_.packedBytes += block.size();
        return true;
    }

    bool NextVolume(std::string& error) {
        if (!CloseCurrent(uint8_t(o_.options | kOptHasNextVolume), error)) return false;
        if (volume_ >= 999) {
            error = "more than 999 volumes: choose a larger volume size";
            return false;
        }
        ++volume_;
        return Open(VolumeFileName(o_.outPath, volume_), false, error);
    }

    bool WriteEntries(const PackFile& f, std::string& error) {
        std::ifstream in(f.path, std::ios::binary);
        if (!in) {
            error = "cannot open \"" + f.path + "\"";
            return false;
        }
        const bool isMain = mainIndex_ >= 0 && &o_.files[size_t(mainIndex_)] == &f;
        uint64_t unread = f.size;
        std::string buf;  // read from the file, not yet packed
        bool first = true;
        while (first || unread > 0 || !buf.empty()) {
            const std::string nameLine = (first && isMain) ? f.name + "*" + o_.mainParams : f.name;
            std::string header;
            if (!BuildEntryHeader(nameLine, f.dosTime, header, error)) return false;
            uint64_t maxData = o_.splitSize;
            if (spanned_) {
                // Every piece fits an empty volume even when stored.
                const uint64_t fixed = kTrailerSize + 4 + header.size() + 1;
                if (o_.volumeSize <= fixed) {
                    error = "volume size too small for the entry \"" + f.name + "\"";
                    return false;
                }
                maxData = std::min(maxData, o_.volumeSize - fixed);
            }
            const uint64_t want = std::min<uint64_t>(maxData, buf.size() + unread);
            while (buf.size() < want) {
                const size_t chunk = size_t(std::min<uint64_t>(want - buf.size(), 1u << 20));
                const size_t old = buf.size();
                buf.resize(old + chunk);
                in.read(&buf[old], std::streamsize(chunk));
                const size_t got = size_t(in.gcount());
                buf.resize(old + got);
                if (got == 0) {
                    error = "\"" + f.path + "\" became shorter while it was packed";
                    return false;
                }
                unread -= got;
            }
            size_t n = size_t(want);
            std::string block = PackEntryBlock(header, buf.data(), n, o_.store, o_.level);
            if (spanned_ && block.size() > Room()) {
                const uint64_t room = Room();
                const uint64_t overhead = 4 + header.size() + 1;
                if (room >= overhead + kMinFillPiece) {
                    // Fill the rest of this volume with a shorter piece: first a
                    // length guessed from the compression ratio, else the length
                    // that fits even when stored.
                    const uint64_t avail = room - overhead;
                    const double ratio = double(block.size()) / double(overhead + n);
                    const uint64_t guess = uint64_t(double(avail) / ratio * 0.97);
                    bool placed = false;
                    if (guess > avail && guess < n) {
                        std::string trial = PackEntryBlock(header, buf.data(), size_t(guess), o_.store, o_.level);
                        if (trial.size() <= room) {
                            block.swap(trial);
                            n = size_t(guess);
                            placed = true;
                        }
                    }
                    if (!placed) {
                        n = size_t(avail);
                        block = PackEntryBlock(header, buf.data(), n, o_.store, o_.level);
                    }
                } else if (!NextVolume(error)) {
                    return false;
                }
            }
            if (!Emit(block, n, error)) return false;
            buf.erase(0, n);
            first = false;
        }
        char extra;
        if (in.read(&extra, 1) && in.gcount() == 1) {
            error = "\"" + f.path + "\" became longer while it was packed";
            return false;
        }
        return true;
    }

    bool Commit(std::string& error) {
        for (size_t i = 0; i < temps_.size(); ++i) {
            std::error_code ec;
            const fs::path from = fs::path(temps_[i]), to = fs::path(finals_[i]);
            fs::rename(from, to, ec);
            if (ec) {
                fs::remove(to, ec);
                fs::rename(from, to, ec);
            }
            if (ec) {
                error = "cannot write \"" + finals_[i] + "\": " + ec.message();
                return false;
            }
        }
        temps_.clear();
        // Volumes of an earlier build that follow the last new one would only
        // confuse: remove them (only files that hold a package).
        for (int i = spanned_ ? volume_ + 1 : 1; i <= 999; ++i) {
            const std::string stale = VolumeFileName(o_.outPath, i);
            PackageTrailer t;
            if (!ReadPackageTrailer(stale, t) || t.magic != kPackageMagic) break;
            std::error_code ec;
            fs::remove(fs::path(stale), ec);
        }
        return true;
    }

    static constexpr uint64_t kMinFillPiece = 512;

    const PackOptions& o_;
    PackReport& r_;
    std::string stub_, headers_;
    uint32_t space_[9] = {};
    int mainIndex_ = -1;
    bool spanned_ = false;
    int volume_ = 0;
    OutFile out_;
    bool hasStub_ = false;
    uint32_t start_ = 0;
    uint32_t entries_ = 0;
    std::vector<std::string> temps_, finals_;
};

}  // namespace

bool WritePackage(const PackOptions& options, PackReport& report, std::string& error) {
    report = PackReport();
    error.clear();
    Builder b(options, report);
    if (b.Run(error)) return true;
    report = PackReport();
    return false;
}

}  // namespace kx
