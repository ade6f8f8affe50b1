// Delimited lists: a text whose first character is its delimiter and which
// ends with that same character, e.g. "|Error|Attention|Confirm|". Items are
// the texts between consecutive delimiters, counted from 0. Lists are never
// changed in place; every operation returns a new text.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kx {

class SUB {
public:
    // Number of delimiters after the first; 0 for a text shorter than 2 or not closed.
    static int Count(const std::string& list);
    // Item `index` (-1: the last); `def` when missing or empty.
    static std::string Item(const std::string& list, int index, const std::string& def = "");
    static int64_t ItemInt(const std::string& list, int index, int64_t def);
    static bool Contains(const std::string& list, const std::string& item, bool trim, bool ignoreCase);
    static int IndexOf(const std::string& list, const std::string& item, int def, bool prefix = false);
    // Value of the keyed item "key=value" (case-insensitive key); `def` when absent or empty.
    static std::string Value(const std::string& list, const std::string& key, const std::string& def = "");
    static std::string Build(const std::vector<std::string>& items);
    static std::string Append(const std::string& list, const std::vector<std::string>& items);
    static std::string SetItem(const std::string& list, int index, const std::string& text);
    static std::string DeleteItem(const std::string& list, int index);
    static std::string Reverse(const std::string& list);
    static std::string TrimEmpty(const std::string& list, bool atEnd, bool atStart);
    static std::string Unique(const std::string& list);
    static std::string NormalizeDelimiter(const std::string& list);
};

}  // namespace kx
