// Delimited lists: counting, item access, keyed values and the operations that
// build new lists.
#include <gtest/gtest.h>

#include "util/ksub.h"

using kx::SUB;

// A list's first character is its delimiter, and items count only when the last character repeats
// it. So "||" holds one empty item, while "|", "|a|b" and "a|b|" count none. In "*a|b*c*", "|" is
// plain text inside the first item.
TEST(SubCount, Table) {
    struct Case {
        const char* list;
        int count;
    } cases[] = {
        {"", 0},      {"|", 0},       {"||", 1},         {"|a|b", 0},         {"a|b|", 0},
        {"|a|", 1},   {"|a||c|", 3},  {"*a|b*c*", 2},    {"|Error|Attention|Confirm|", 3},
    };
    for (const auto& c : cases) EXPECT_EQ(SUB::Count(c.list), c.count) << c.list;
}

// Indexes start at 0, and -1 selects the last item. Yet -2 on a two-item list gives the default
// rather than the first item, so only -1 counts from the end.
TEST(SubItem, Table) {
    struct Case {
        const char* list;
        int index;
        const char* def;
        const char* want;
    } cases[] = {
        {"|a||c|", 0, "x", "a"},
        {"|a||c|", 1, "x", "x"},  // empty item gives the default
        {"|a||c|", 2, "x", "c"},
        {"|a||c|", 3, "x", "x"},  // beyond the end
        {"|a|b|", -1, "x", "b"},  // -1 is the last item
        {"|a|b|", -2, "x", "x"},
        {"|a|b", 0, "x", "x"},    // not closed: no items
        {"*a|b*c*", 0, "", "a|b"},
        {"", -1, "d", "d"},
        {"|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|", 6, "", "&Ignore"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SUB::Item(c.list, c.index, c.def), c.want) << c.list << " [" << c.index << "]";
}

// The whole item must read as a signed 64-bit integer. Trailing letters, non-digits or a value one
// past INT64_MAX all give the default instead of a partial or wrapped number.
TEST(SubItemInt, NumbersAndDefaults) {
    EXPECT_EQ(SUB::ItemInt(":12:-34:", 0, 0), 12);
    EXPECT_EQ(SUB::ItemInt(":12:-34:", 1, 0), -34);
    EXPECT_EQ(SUB::ItemInt(":12:-34:", 2, 5), 5);
    EXPECT_EQ(SUB::ItemInt(":abc:", 0, 5), 5);
    EXPECT_EQ(SUB::ItemInt(":12x:", 0, 5), 5);
    EXPECT_EQ(SUB::ItemInt("|9223372036854775807|", 0, 0), INT64_MAX);
    EXPECT_EQ(SUB::ItemInt("|9223372036854775808|", 0, 1), 1);  // does not fit
}

// Matching compares whole items. The trim flag strips blanks from both the list and the sought
// item, which is why the padded pair matches only when trim is set. An empty item or an empty list
// never matches.
TEST(SubContains, Table) {
    struct Case {
        const char* list;
        const char* item;
        bool trim, ignoreCase, want;
    } cases[] = {
        {"|a|bc|", "bc", false, false, true},
        {"|a|bc|", "b", false, false, false},  // whole items only
        {"|a|bc|", "BC", false, false, false},
        {"|a|bc|", "BC", false, true, true},
        {" |a|bc| ", " bc ", true, false, true},
        {" |a|bc| ", " bc ", false, false, false},
        {"|a|bc|", "", false, false, false},
        {"", "a", false, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SUB::Contains(c.list, c.item, c.trim, c.ignoreCase), c.want) << c.list << " / " << c.item;
}

// With no case flag, "confirm" still finds "Confirm", so lookups ignore case. The prefix flag lets
// "Conf" match the start of "Confirm". Unclosed or empty lists give -1.
TEST(SubIndexOf, Table) {
    struct Case {
        const char* list;
        const char* item;
        bool prefix;
        int want;
    } cases[] = {
        {"|Error|Attention|Confirm|", "Error", false, 0},
        {"|Error|Attention|Confirm|", "confirm", false, 2},
        {"|Error|Attention|Confirm|", " Attention ", false, 1},  // trimmed second try
        {"|Error|Attention|Confirm|", "Conf", false, -1},
        {"|Error|Attention|Confirm|", "Conf", true, 2},
        {"|a||c|", "c", false, 2},
        {"|a|b", "a", false, -1},
        {"", "a", false, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(SUB::IndexOf(c.list, c.item, -1, c.prefix), c.want) << c.list << " / " << c.item;
}

// Items are "key=value" pairs. Keys compare without case, and a trailing "=" in the key is
// optional, so "name" and "NAME=" both find " Name ".
TEST(SubValue, Table) {
    struct Case {
        const char* list;
        const char* key;
        const char* def;
        const char* want;
    } cases[] = {
        {"| Name =Bob|Age=3|", "name", "", "Bob"},
        {"| Name =Bob|Age=3|", "NAME=", "", "Bob"},
        {"| Name =Bob|Age=3|", "Age", "", "3"},
        {"|Age=|", "Age", "7", "7"},            // empty value gives the default
        {"|Age=3|", "Ag", "d", "d"},            // keys match whole
        {"|XAge=3|Age=4|", "Age", "d", "4"},    // only after a delimiter
        {"|  Name   =Bob|", "Name", "", "Bob"}, // blanks dropped repeatedly
        {"|a==b|", "=", "", ""},                // the key "=" becomes "==": looked up as "|==" and not found
        {"|==v|", "=", "", "v"},
        {"|k=a b|", "k", "", "a b"},
        {"|k=a =b|", "k", "", "a=b"},           // the blank rule applies to values too
        {"|k=v", "k", "d", "d"},                // not closed
        {"||", "k", "d", "d"},
        {"*k=a|b*", "k", "", "a|b"},
    };
    for (const auto& c : cases) EXPECT_EQ(SUB::Value(c.list, c.key, c.def), c.want) << c.list << " / " << c.key;
}

// Candidates are tried in the order "|", "*", "~", "^". The first one that appears in no item
// becomes the delimiter. An empty input gives an empty string, not "||".
TEST(SubBuild, DelimiterIsFirstFreeCandidate) {
    EXPECT_EQ(SUB::Build({"a", "b"}), "|a|b|");
    EXPECT_EQ(SUB::Build({"a|b", "c"}), "*a|b*c*");
    EXPECT_EQ(SUB::Build({"a|b", "c*", "~"}), "^a|b^c*^~^");
    EXPECT_EQ(SUB::Build({""}), "||");
    EXPECT_EQ(SUB::Build({}), "");
    EXPECT_EQ(SUB::Count(SUB::Build({"x", "", "z"})), 3);
}

// The list is rewritten with the first free candidate. "!a|b!c*!~!" has "|", "*" and "~" inside
// its items, so "^" is chosen. A list shorter than two characters comes back empty.
TEST(SubNormalizeDelimiter, Table) {
    struct Case {
        std::string in, want;
    } cases[] = {
        {"*a*b*", "|a|b|"},
        {"|a|b|", "|a|b|"},
        {"*a|b*c*", "*a|b*c*"},
        {"~a|b~c*~", "~a|b~c*~"},  // its own delimiter is free again once it became NUL
        {"!a|b!c*!~!", "^a|b^c*^~^"},
        {"|", ""},
        {"", ""},
        {std::string("\0a\0", 3), "|a|"},
    };
    for (const auto& c : cases) EXPECT_EQ(SUB::NormalizeDelimiter(c.in), c.want) << c.in;
    // Every candidate taken: the list keeps NUL as its delimiter.
    std::string all = "%a|*~^!@#$&\xFF%";
    std::string out = SUB::NormalizeDelimiter(all);
    EXPECT_EQ(out.front(), '\0');
    EXPECT_EQ(out.back(), '\0');
}

TEST(SubAppend, Table) {
    // Appending renormalizes the delimiter. "*a*" plus "b" comes back with "|" because "|" is free
    // again, while an item holding "|" forces "*".
    EXPECT_EQ(SUB::Append("", {"a", "b"}), "|a|b|");
    EXPECT_EQ(SUB::Append("|a|", {"b"}), "|a|b|");
    EXPECT_EQ(SUB::Append("|a|", {"b|c"}), "*a*b|c*");
    EXPECT_EQ(SUB::Append("*a*", {"b"}), "|a|b|");
    EXPECT_EQ(SUB::Append("|a|", {}), "|a|");
}

// Setting an index past the end pads with empty items, so "|a|" with index 3 becomes a, "", "", d.
// A negative index leaves the list unchanged. Unlike Append, a free "*" delimiter is kept.
TEST(SubSetItem, Table) {
    struct Case {
        const char* list;
        int index;
        const char* text;
        const char* want;
    } cases[] = {
        {"|a|b|c|", 1, "X", "|a|X|c|"},
        {"|a|", 3, "d", "|a|||d|"},
        {"", 0, "x", "|x|"},
        {"", 2, "x", "|||x|"},
        {"*a*b*", 0, "z", "*z*b*"},      // keeps its delimiter
        {"|a|b|", 0, "p|q", "*p|q*b*"},  // a text holding the delimiter changes it
        {"|a|b|", -1, "x", "|a|b|"},
    };
    for (const auto& c : cases) EXPECT_EQ(SUB::SetItem(c.list, c.index, c.text), c.want) << c.list;
}

// Out-of-range and negative indexes leave the list as it was. Deleting the only item yields ""
// rather than "||".
TEST(SubDeleteItem, Table) {
    struct Case {
        const char* list;
        int index;
        const char* want;
    } cases[] = {
        {"|a|b|c|", 0, "|b|c|"}, {"|a|b|c|", 2, "|a|b|"}, {"|a|b|c|", 3, "|a|b|c|"},
        {"|a|b|c|", -1, "|a|b|c|"}, {"|a|", 0, ""}, {"*a*b*", 1, "*a*"},
    };
    for (const auto& c : cases) EXPECT_EQ(SUB::DeleteItem(c.list, c.index), c.want) << c.list << " " << c.index;
}

TEST(SubReverseTrimUnique, Table) {
    // Reversal keeps the delimiter and keeps empty items in their mirrored place. An unclosed list
    // is returned unchanged.
    EXPECT_EQ(SUB::Reverse("|a|b|c|"), "|c|b|a|");
    EXPECT_EQ(SUB::Reverse("*a**c|d*"), "*c|d**a*");
    EXPECT_EQ(SUB::Reverse("|a|b"), "|a|b");

    // The first flag drops empty items at the end and the second those at the start; inner empty
    // items stay. A list of only empty items becomes "".
    EXPECT_EQ(SUB::TrimEmpty("|||a||b|||", true, true), "|a||b|");
    EXPECT_EQ(SUB::TrimEmpty("|||a||b|||", true, false), "|||a||b|");
    EXPECT_EQ(SUB::TrimEmpty("|||a||b|||", false, true), "|a||b|||");
    EXPECT_EQ(SUB::TrimEmpty("|||", true, true), "");

    // Duplicates are found ignoring case and surrounding blanks, so " b " repeats "B". The first
    // spelling is kept and empty items are dropped.
    EXPECT_EQ(SUB::Unique("|a|B|| b |A|c|"), "|a|B|c|");
    EXPECT_EQ(SUB::Unique("*x*X*y*"), "*x*y*");
    EXPECT_EQ(SUB::Unique("|||"), "");
}
