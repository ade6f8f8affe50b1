// Delimited lists. Every operation parses the text anew and returns a new text.
#include "util/ksub.h"

#include "util/utils.h"

namespace kx {

namespace {

bool IsList(const std::string& list) {
    // "|" alone is not a list; "||" is a list with one empty item.
    return list.size() >= 2 && list.back() == list.front();
}

// The items of a well-formed list; none for anything else.
std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> items;
    if (!IsList(list)) return items;
    const char d = list.front();
    size_t start = 1;
    for (size_t i = 1; i < list.size(); ++i) {
        if (list[i] == d) {
            // "|a||b|" splits into "a", "", "b"; anything after the last delimiter is never an
            // item.
            items.push_back(list.substr(start, i - start));
            start = i + 1;
        }
    }
    return items;
}

bool AnyContains(const std::vector<std::string>& items, char c) {
    for (const auto& s : items)
        if (s.find(c) != std::string::npos) return true;
    return false;
}

// Joins with `d`; when an item holds `d` the list falls back to the first free delimiter.
std::string Join(const std::vector<std::string>& items, char d) {
    if (items.empty()) return "";
    // Build picks a delimiter that no item contains.
    if (AnyContains(items, d)) return SUB::Build(items);
    std::string out(1, d);
    for (const auto& s : items) {
        out += s;
        out += d;
    }
    return out;
}

// Delimiter for a list that an operation rebuilds: its own, or "|" when it is no list.
char DelimiterOf(const std::string& list) {
    return IsList(list) ? list.front() : '|';
}

int FindFrom(const std::string& hay, const std::string& needle, bool ignoreCase) {
    // An empty needle never matches.
    if (needle.empty() || needle.size() > hay.size()) return -1;
    if (!ignoreCase) {
        size_t p = hay.find(needle);
        return p == std::string::npos ? -1 : static_cast<int>(p);
    }
    size_t p = UpperCase(hay).find(UpperCase(needle));
    return p == std::string::npos ? -1 : static_cast<int>(p);
}

}  // namespace

int SUB::Count(const std::string& list) {
    if (!IsList(list)) return 0;
    int n = 0;
    for (size_t i = 1; i < list.size(); ++i)
        if (list[i] == list.front()) ++n;
    return n;
}

std::string SUB::Item(const std::string& list, int index, const std::string& def) {
    std::vector<std::string> items = Split(list);
    // Only -1 means the last item; other negative indices return def.
    if (index == -1) index = static_cast<int>(items.size()) - 1;
    if (index < 0 || index >= static_cast<int>(items.size())) return def;
    return items[index].empty() ? def : items[index];
}

int64_t SUB::ItemInt(const std::string& list, int index, int64_t def) {
    int64_t v;
    // The item text goes through TryStrToInt64, and def is returned when it reports failure.
    return TryStrToInt64(Item(list, index, ""), v) ? v : def;
}

bool SUB::Contains(const std::string& list, const std::string& item, bool trim, bool ignoreCase) {
    std::string l = trim ? Trim(list) : list;
    std::string it = trim ? Trim(item) : item;
    if (l.empty() || it.empty()) return false;
    const char d = l.front();
    // Wrapping the item in delimiters matches whole items only, so "|ab|c|" does not contain "a".
    // The delimiter is the first character after trimming.
    return FindFrom(l, std::string(1, d) + it + d, ignoreCase) >= 0;
}

int SUB::IndexOf(const std::string& list, const std::string& item, int def, bool prefix) {
    std::string l = Trim(list);
    if (Count(l) == 0) return def;
    const char d = l.front();
    const std::string candidates[2] = {item, Trim(item)};
    // The item is tried as given and then trimmed, both ignoring case. In prefix mode no closing
    // delimiter is added, so an item that starts with the text matches.
    for (const auto& c : candidates) {
        std::string needle = std::string(1, d) + c;
        if (!prefix) needle += d;
        int p = FindFrom(l, needle, true);
        if (p < 0) continue;
        int n = 0;
        // The index is the number of delimiters in l[1..p]. For "|a|b|" and "b", p is 2, l[2] is
        // '|', and the result is 1.
        for (int i = 1; i <= p; ++i)
            if (l[i] == d) ++n;
        return n;
    }
    return def;
}

std::string SUB::Value(const std::string& list, const std::string& key, const std::string& def) {
    if (list.size() <= 2 || list.back() != list.front()) return def;
    const char d = list.front();
    std::string k = std::string(1, d) + key;
    // Key "Name" looks for "|Name=". A key that already ends in "=" is used as is, except "="
    // itself.
    if (key.empty() || key.back() != '=' || key == "=") k += '=';
    std::string l = list;
    if (l.find(' ') != std::string::npos) {
        // Blanks after a delimiter and before "=" do not count: "| Name =Bob|" has the key "Name".
        const std::string dBlank = std::string(1, d) + ' ';
        const std::string dOnly(1, d);
        std::string prev;
        // Repeated until stable, because one pass of each replacement can leave blanks behind at a
        // spot.
        do {
            prev = l;
            l = ReplaceText(l, dBlank, dOnly);
            l = ReplaceText(l, " =", "=");
        } while (l != prev);
    }
    int p = FindFrom(l, k, true);
    if (p < 0) return def;
    size_t from = static_cast<size_t>(p) + k.size();
    // The value runs to the next delimiter; the first key match in the list wins.
    size_t end = l.find(d, from);
    std::string v = l.substr(from, end == std::string::npos ? std::string::npos : end - from);
    return v.empty() ? def : v;
}

std::string SUB::Build(const std::vector<std::string>& items) {
    // '\0' serves as a temporary delimiter. NormalizeDelimiter then picks the first candidate
    // absent from the whole text, so {"a|b", "c"} becomes "*a|b*c*".
    std::string raw(1, '\0');
    for (const auto& s : items) {
        raw += s;
        raw += '\0';
    }
    return NormalizeDelimiter(raw);
}

std::string SUB::Append(const std::string& list, const std::vector<std::string>& items) {
    // A text that is no list contributes no items, and the rebuild can change the delimiter.
    std::vector<std::string> all = Split(list);
    all.insert(all.end(), items.begin(), items.end());
    return Build(all);
}

std::string SUB::SetItem(const std::string& list, int index, const std::string& text) {
    if (index < 0) return list;
    // SetItem("", 2, "x") has no items to split, is padded to three items, and joins with '|' to
    // "|||x|". Any other text that is no list also loses its contents.
    const std::string l = list.empty() ? std::string("|") : list;
    std::vector<std::string> items = Split(l);
    if (index >= static_cast<int>(items.size())) items.resize(index + 1);
    items[index] = text;
    return Join(items, DelimiterOf(l));
}

std::string SUB::DeleteItem(const std::string& list, int index) {
    std::vector<std::string> items = Split(list);
    if (index < 0 || index >= static_cast<int>(items.size())) return list;
    items.erase(items.begin() + index);
    // The index check leaves only real lists here. Deleting the last remaining item gives "",
    // because Join returns "" for no items.
    return Join(items, list.front());
}

std::string SUB::Reverse(const std::string& list) {
    if (!IsList(list)) return list;
    std::vector<std::string> items = Split(list);
    return Join(std::vector<std::string>(items.rbegin(), items.rend()), list.front());
}

std::string SUB::TrimEmpty(const std::string& list, bool atEnd, bool atStart) {
    if (!IsList(list)) return list;
    std::vector<std::string> items = Split(list);
    size_t first = 0, last = items.size();
    if (atStart)
        while (first < last && items[first].empty()) ++first;
    if (atEnd)
        while (last > first && items[last - 1].empty()) --last;
    // A list of only empty items becomes "".
    return Join(std::vector<std::string>(items.begin() + first, items.begin() + last), list.front());
}

std::string SUB::Unique(const std::string& list) {
    if (!IsList(list)) return list;
    std::vector<std::string> kept;
    std::vector<std::string> seen;
    for (const auto& s : Split(list)) {
        // Items are compared trimmed and upper-cased, and the first spelling is kept, so "|a| A
        // |b||" becomes "|a|b|". Blank items are dropped.
        std::string key = UpperCase(Trim(s));
        if (key.empty()) continue;
        bool dup = false;
        for (const auto& k : seen)
            if (k == key) {
                dup = true;
                break;
            }
        if (dup) continue;
        seen.push_back(key);
        kept.push_back(s);
    }
    return Join(kept, list.front());
}

std::string SUB::NormalizeDelimiter(const std::string& list) {
    if (list.empty()) return "";
    std::string l = list;
    // A text without '\0' takes its first character as the delimiter: "#a#b#" becomes "\0a\0b\0"
    // and then "|a|b|".
    if (l.find('\0') == std::string::npos) {
        const char first = l.front();
        for (char& c : l)
            if (c == first) c = '\0';
    }
    static const char kCandidates[] = {'|', '*', '~', '^', '!', '@', '#', '$', '&', '\xFF'};
    const char first = l.front();
    // If every candidate occurs in the text, the delimiter is left as it is.
    for (char cand : kCandidates) {
        if (l.find(cand) != std::string::npos) continue;
        for (char& c : l)
            if (c == first) c = cand;
        break;
    }
    // A lone delimiter, such as Build of no items gives, becomes "".
    return l.size() == 1 ? std::string() : l;
}

}  // namespace kx
