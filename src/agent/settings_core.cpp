// The agent's settings as values.
#include "agent/settings_core.h"

#include <cstdint>

#include "util/utils.h"

namespace kx {

// --- values -----------------------------------------------------------------

int64_t SettingInt(const std::string& text, int64_t def) { return StrToInt64Def(text, def); }

// Keeps the low 32 bits read as signed: 4294967297 gives 1, and 4294967295 gives -1.
int32_t SettingLow32(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value) & 0xFFFFFFFFu));
}

int SettingInt32(const std::string& text, int def) {
    const int64_t v = SettingInt(text, def);
    // The range is checked after parsing as 64 bits, so "3000000000" gives `def` rather than a
    // wrapped value.
    return v < INT32_MIN || v > INT32_MAX ? def : static_cast<int>(v);
}

bool SettingBool(const std::string& text) { return text == "1"; }

// --- file names ---------------------------------------------------------------

std::string InfoFileNameOf(const std::string& item1) {
    // ":" also counts as a separator, so "C:x.info" gives "x.info".
    const size_t cut = item1.find_last_of("\\/:");
    const std::string name = cut == std::string::npos ? item1 : item1.substr(cut + 1);
    // "." and ".." name folders, not files.
    if (name.find_first_not_of('.') == std::string::npos) return "";
    return name;
}

std::string OriginalFileNameOf(const std::string& item1) {
    const std::string name = InfoFileNameOf(item1);
    if (name.empty()) return "";
    // A name without a dot is kept whole ("Product" -> "Product.original"). ".info" is cut at
    // position 0 and gives ".original".
    return name.substr(0, name.find('.')) + ".original";
}

std::string SettingsFilePath(const std::string& folder, const std::string& name) {
    if (name.empty()) return "";
    // An empty folder gives the bare name. A folder ending in "/" still gets a backslash added.
    if (folder.empty() || folder.back() == '\\') return folder + name;
    return folder + "\\" + name;
}

// --- time --------------------------------------------------------------------

namespace {

// 1 January 0001 and 1 January 10000 in seconds since 30 December 1899.
constexpr int64_t kFirstSecond = -693593LL * 86400;
// This bound is exclusive: the first second of the year 10000 is already out of range.
constexpr int64_t kEndSecond = 2958466LL * 86400;

}  // namespace

std::string ShadowTimeText(int64_t seconds) {
    // The range check keeps the day count passed to DecodeDateTime within the years 1 to 9999.
    if (seconds < kFirstSecond || seconds >= kEndSecond) return "";
    // Whole days and the seconds of the day apart, so that no fraction of a
    // day is rounded into the time of day.
    int64_t days = seconds / 86400;
    // Division truncates toward zero, so -1 second gives days 0 and rest -1. The fix below turns
    // that into day -1 and 86399 seconds, which is 29 December 1899 23:59:59.
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // (DateStamp would take the day -1 for "now".)
    static const char* const kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
    int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    // Only whole days are passed, and the time parts it returns are not used. The clock comes from
    // `rest`.
    DecodeDateTime(static_cast<double>(days), year, month, day, hour, minute, second);
    return ZeroPad(day, 2) + "-" + kMonths[(month - 1) % 12] + "-" + ZeroPad(year, 4) + " " + ZeroPad(rest / 3600, 2) +
           ":" + ZeroPad(rest / 60 % 60, 2) + ":" + ZeroPad(rest % 60, 2);
}

std::string ShadowKeyName(const std::string& key) { return "__" + key; }

// --- transient settings ----------------------------------------------------------

uint8_t TransientSettings::Get(int n) const {
    // Numbers outside 1..8, such as 0 or 9, read as "not set".
    if (n < 1 || n > kTransientCount) return kTransientNotSet;
    return values[n - 1];
}

bool TransientSettings::Set(int n, int64_t value) {
    if (n < 1 || n > kTransientCount) return false;
    // Only the low byte is stored: 256 becomes 0, and -1 becomes 255, which reads as "not set".
    values[n - 1] = static_cast<uint8_t>(static_cast<uint64_t>(value) & 0xFF);
    return true;
}

std::string EncodeTransientList(const TransientSettings& s) {
    std::string list = "|";
    for (uint8_t v : s.values) list += IntToStr(v) + "|";
    return list;
}

int DecodeTransientList(const std::string& list, TransientSettings& s) {
    if (list.empty()) return 0;
    // Any character may be the separator, so ";1;2;" works as well as "|1|2|".
    const char separator = list[0];
    int set = 0;
    size_t start = 1;
    for (int n = 1; n <= kTransientCount && start <= list.size(); ++n) {
        const size_t end = list.find(separator, start);
        // "|1|2" sets only setting 1, because the field "2" has no closing separator.
        if (end == std::string::npos) break;  // a field without its closing separator is missing
        int64_t value = 0;
        // A field that is not a number still uses up its number n. "|x|5|" sets only setting 2.
        if (TryStrToInt64(list.substr(start, end - start), value)) {
            s.Set(n, value);
            ++set;
        }
        start = end + 1;
    }
    return set;
}

// --- texts ----------------------------------------------------------------------

std::string AUMsgDefault(const std::string& key) {
    static const struct {
        const char* key;
        const char* text;
    } kDefaults[] = {
        {"s3", "File Download Aborted!"},      {"s4", "File not Found!"},
        {"s5", "Unable to Download File!"},    {"s31", "Downloading INFO File..."},
        {"s32", "Downloading UPDATE File..."}, {"s33", "Downloading INFORM File..."},
        {"s34", "New Version"},                {"s35", "Download"},
    };
    // A linear scan that ignores case; the first matching key wins.
    for (const auto& d : kDefaults)
        if (SameText(key, d.key)) return d.text;
    return "";
}

}  // namespace kx
