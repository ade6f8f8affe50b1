// Language-id table, the choice of the language section and the lookups in it.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "package/langres.h"
#include "util/ksub.h"
#include "util/utils.h"

namespace kx {
namespace {

// A language block as the builder writes it: byte 2 between sections, byte 1
// between the name and the key=value items of a section.
std::string Section(const std::string& name, const std::vector<std::pair<std::string, std::string>>& keys) {
    // For example, Section("English", {{"s0", "Setup"}}) gives "\1English\1s0=Setup\1", with a
    // trailing byte 1 after every item.
    std::string s = "\1" + name + "\1";
    for (const auto& kv : keys) s += kv.first + "=" + kv.second + "\1";
    return s;
}

// Block({}) is a single byte 2, unlike the empty string; both forms are tested as having no usable
// section.
std::string Block(const std::vector<std::string>& sections) {
    std::string b = "\2";
    for (const auto& s : sections) b += s + "\2";
    return b;
}

// 7 matches the id "07" that the table gives GERMAN, and it serves as the system language id in
// these tests.
const int kGerman = 7;

// The table is one bar-delimited string that begins and ends with '|'. It holds 51 items in the
// listed order, and CROATIAN and SERBIAN share id 26.
TEST(LangIdTable, HoldsTheFiftyOneLanguagesInStoredOrder) {
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"AFRIKAANS", "54"},  {"ALBANIAN", "28"},   {"ARABIC", "01"},      {"BASQUE", "45"},
        {"BELARUSIAN", "35"}, {"BULGARIAN", "02"},  {"CATALAN", "03"},     {"CHINESE", "04"},
        {"CROATIAN", "26"},   {"CZECH", "05"},      {"DANISH", "06"},      {"DUTCH", "19"},
        {"ENGLISH", "09"},    {"ESTONIAN", "37"},   {"FAEROESE", "56"},    {"FARSI", "41"},
        {"FINNISH", "11"},    {"FRENCH", "12"},     {"GERMAN", "07"},      {"GREEK", "08"},
        {"HEBREW", "13"},     {"HUNGARIAN", "14"},  {"ICELANDIC", "15"},   {"INDONESIAN", "33"},
        {"ITALIAN", "16"},    {"JAPANESE", "17"},   {"KOREAN", "18"},      {"LATVIAN", "38"},
        {"LITHUANIAN", "39"}, {"NORWEGIAN", "20"},  {"POLISH", "21"},      {"PORTUGUESE", "22"},
        {"ROMANIAN", "24"},   {"RUSSIAN", "25"},    {"SERBIAN", "26"},     {"SLOVAK", "27"},
        {"SLOVENIAN", "36"},  {"SPANISH", "10"},    {"SWEDISH", "29"},     {"THAI", "30"},
        {"TURKISH", "31"},    {"UKRAINIAN", "34"},  {"VIETNAMESE", "42"},  {"CHINESE(SIMPLIFIED)", "2052"},
        {"CHINESE(TRADITIONAL)", "1028"}, {"DUTCH(FLEMISH)", "2067"}, {"DUTCH(STANDARD)", "1043"},
        {"PORTUGUESE(PORTUGAL)", "2070"}, {"PORTUGUESE(BRAZIL)", "1046"}, {"SERBIAN(LATIN)", "2074"},
        {"SERBIAN(CYRILIC)", "3098"},
    };
    const std::string table = LangIdTable;
    ASSERT_EQ(table.front(), '|');
    ASSERT_EQ(table.back(), '|');
    ASSERT_EQ(SUB::Count(table), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const std::string item = SUB::Item(table, static_cast<int>(i));
        // name, at least one blank, "=", one blank, the id
        const size_t eq = item.find('=');
        ASSERT_NE(eq, std::string::npos) << item;
        // The first check pins the name at the very start of the item. The Trim check pins that
        // only blanks sit between the name and "=".
        EXPECT_EQ(item.substr(0, expected[i].first.size()), expected[i].first) << item;
        EXPECT_EQ(Trim(item.substr(0, eq)), expected[i].first) << item;
        EXPECT_EQ(item[eq - 1], ' ') << item;
        EXPECT_EQ(item.substr(eq), "= " + expected[i].second) << item;
    }
}

// The id is written with at least two digits (9 becomes "09") and found by text search. The first
// item containing it wins, so 52 hits "2052", 98 hits "3098", and 20 hits NORWEGIAN before the
// four-digit ids. Ids found nowhere, such as 0, 99 and 1024, give an empty name.
TEST(LangNameForId, FirstItemContainingTheTwoDigitId) {
    const std::pair<int, const char*> cases[] = {
        {26, "CROATIAN"},  // before SERBIAN, which has the same id
        {52, "CHINESE(SIMPLIFIED)"},  // found inside 2052
        {9, "ENGLISH"},
        {1, "ARABIC"},
        {7, "GERMAN"},
        {31, "TURKISH"},
        {10, "SPANISH"},
        {20, "NORWEGIAN"},  // before 2052, 2067, 2070, 2074
        {2052, "CHINESE(SIMPLIFIED)"},
        {1028, "CHINESE(TRADITIONAL)"},
        {3098, "SERBIAN(CYRILIC)"},
        {98, "SERBIAN(CYRILIC)"},
        {0, ""},
        {99, ""},
        {1024, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(LangNameForId(c.first), c.second) << "id " << c.first;
}

// A section whose trimmed name matches the language name in any case is chosen first, then
// English, and a block with a single section yields that section. Otherwise the result is "*",
// which also comes from empty input. The result is the section text exactly as Section built it.
TEST(ChooseLangSection, SystemLanguageThenEnglishThenTheOnlySection) {
    const std::string turkish = Section("Turkish", {{"s0", "Kurulum"}});
    const std::string english = Section("English", {{"s0", "Setup"}});
    const std::string german = Section("  german ", {{"s0", "Einrichtung"}});
    const std::string french = Section("French", {{"s0", "Installation"}});
    struct Case {
        std::string block;
        int id;
        std::string expected;
    };
    const Case cases[] = {
        {Block({turkish}), kGerman, turkish},                  // one section is always taken
        {Block({turkish, english}), kGerman, english},         // no German: English
        {Block({turkish, german, english}), kGerman, german},  // name trimmed, any case
        {Block({english, turkish}), 31, turkish},
        {Block({turkish, french}), kGerman, "*"},              // nothing matches
        {Block({english}), 0, english},                        // unknown id, one section
        {Block({french, english}), 0, english},                // unknown id: English
        {"", kGerman, "*"},
        {Block({}), kGerman, "*"},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseLangSection(c.block, c.id), c.expected) << "id " << c.id;
}

// Keys must match whole, though case is ignored, so "s1" never matches "s10". An empty value
// counts as missing and returns the default. The section name is not a key, and "*" or an empty
// section always gives the default.
TEST(LangStringIn, KeyedLookupWithDefaults) {
    const std::string section =
        Section("English", {{"s10", "Downloading"}, {"s2", ""}, {"Error", "Fehler"}, {"BtnText", "|&Ja|&Nein|"}});
    EXPECT_EQ(LangStringIn(section, "s10", "d"), "Downloading");
    EXPECT_EQ(LangStringIn(section, "s1", "Extracting"), "Extracting");  // "s1" is not "s10"
    EXPECT_EQ(LangStringIn(section, "s2", "temp"), "temp");              // empty value
    EXPECT_EQ(LangStringIn(section, "s3", "limited"), "limited");        // missing key
    EXPECT_EQ(LangStringIn(section, "error", "Error"), "Fehler");        // any case
    EXPECT_EQ(LangStringIn(section, "BtnText", ""), "|&Ja|&Nein|");
    EXPECT_EQ(LangStringIn(section, "English", "def"), "def");  // the name is no key
    const std::string both = Section("English", {{"s10", "ten"}, {"s1", "one"}});
    EXPECT_EQ(LangStringIn(both, "s1", "d"), "one");
    EXPECT_EQ(LangStringIn(both, "s10", "d"), "ten");
    // No section selected.
    EXPECT_EQ(LangStringIn("*", "s10", "d"), "d");
    EXPECT_EQ(LangStringIn("", "s10", "d"), "d");
}

// Charset and FontSize must parse whole as integers. "abc" and "9pt" fall back to 0 and 8, and an
// empty font name falls back to "Tahoma", the same values "*" yields.
TEST(LangStringIn, FontAndCharsetKeys) {
    const std::string set = Section("Hebrew", {{"Charset", "177"}, {"FontSize", "10"}, {"FontName", "Arial"}});
    EXPECT_EQ(LangCharsetIn(set), 177);
    EXPECT_EQ(LangFontSizeIn(set), 10);
    EXPECT_EQ(LangFontNameIn(set), "Arial");
    const std::string bad = Section("X", {{"Charset", "abc"}, {"FontSize", "9pt"}, {"FontName", ""}});
    EXPECT_EQ(LangCharsetIn(bad), 0);
    EXPECT_EQ(LangFontSizeIn(bad), 8);
    EXPECT_EQ(LangFontNameIn(bad), "Tahoma");
    EXPECT_EQ(LangCharsetIn("*"), 0);
    EXPECT_EQ(LangFontSizeIn("*"), 8);
    EXPECT_EQ(LangFontNameIn("*"), "Tahoma");
}

TEST(LangDefaultText, BuiltInEnglishTexts) {
    // These built-in English texts are the defaults the other tests expect. Unknown keys and the
    // unused "s9" give an empty string.
    EXPECT_EQ(LangDefaultText("s0"), "Korvex Installation Suite");
    EXPECT_EQ(LangDefaultText("s1"), "Extracting Files...");
    EXPECT_EQ(LangDefaultText("s2"), "Korvex will extract files to your Temp Drive (<DRIVE>)<P>");
    EXPECT_EQ(LangDefaultText("s6"), "<P>Continue with Setup?<P>");
    EXPECT_EQ(LangDefaultText("s8"), "Please insert <B>DISK #<DISK_NUM></B> and press OK to continue");
    EXPECT_EQ(LangDefaultText("s10"), "Downloading File...");
    EXPECT_NE(LangDefaultText("s11").find("Size: <SIZE> MB<P>"), std::string::npos);
    EXPECT_EQ(LangDefaultText("s12"), "No valid Internet Connection.<p>Can not Download File!");
    EXPECT_EQ(LangDefaultText("BtnText"), "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|");
    EXPECT_EQ(LangDefaultText("Confirm"), "Confirm");
    EXPECT_EQ(LangDefaultText("FontName"), "Tahoma");
    EXPECT_EQ(LangDefaultText("s9"), "");  // not used
    EXPECT_EQ(LangDefaultText("nothing"), "");
}

// Counts calls to the language-id callback so the test can prove it is asked only once.
int g_idCalls = 0;
int GermanId() {
    ++g_idCalls;
    return kGerman;
}

// The first Section call asks the callback, chooses from the block it receives and keeps that
// section. Every later call returns the kept section whatever block it is given.
TEST(LangSelection, ChosenOnceFromTheFirstBlock) {
    g_idCalls = 0;
    LangSelection selection(&GermanId);
    EXPECT_FALSE(selection.Chosen());
    const std::string turkish = Section("Turkish", {{"s0", "Kurulum"}});
    const std::string german = Section("German", {{"s0", "Einrichtung"}});
    EXPECT_EQ(selection.Section(Block({turkish})), turkish);
    EXPECT_TRUE(selection.Chosen());
    // A later block, even one with the system's language, does not change it.
    EXPECT_EQ(selection.Section(Block({german})), turkish);
    EXPECT_EQ(selection.Section(""), turkish);
    EXPECT_EQ(g_idCalls, 1);

    // A first lookup without any section keeps "*" for good.
    LangSelection empty(&GermanId);
    EXPECT_EQ(empty.Section(""), "*");
    EXPECT_EQ(empty.Section(Block({german})), "*");
}

// These lookups share one choice for the whole process, so the calls with an empty block still
// answer from the English section. The missing Charset and FontSize keys there give 0 and 8.
TEST(LangStringOf, ProcessSelectionIsSharedByLaterBlocks) {
    // The host reports English as the system language.
    const std::string block = Block({Section("Turkish", {{"s0", "Kurulum"}, {"Charset", "162"}}),
                                     Section("English", {{"s0", "Setup"}, {"FontName", "Verdana"}})});
    EXPECT_EQ(LangStringOf(block, "s0", "d"), "Setup");
    // A package without a language block still answers from the chosen section.
    EXPECT_EQ(LangStringOf("", "s0", "d"), "Setup");
    EXPECT_EQ(LangFontNameOf(""), "Verdana");
    EXPECT_EQ(LangCharsetOf(""), 0);
    EXPECT_EQ(LangFontSizeOf(""), 8);
    EXPECT_EQ(LangStringOf("", "s1", "Extracting Files..."), "Extracting Files...");
}

TEST(LangIniMessageText, BarsEmptyValuesAndArgument) {
    // An empty text or one made only of bars falls back to the default. A text with a bar at both
    // ends loses them but keeps its inner blanks. Every "<?>" is replaced by the argument, and a
    // text with only a leading bar is used as written.
    const std::string def = "RunTimeDir (<?>)<P><P>Not Found!";
    EXPECT_EQ(LangIniMessageText("", def, "Tools"), "RunTimeDir (Tools)<P><P>Not Found!");
    EXPECT_EQ(LangIniMessageText("|", def, "Tools"), "RunTimeDir (Tools)<P><P>Not Found!");
    EXPECT_EQ(LangIniMessageText("||", def, "x"), "RunTimeDir (x)<P><P>Not Found!");
    EXPECT_EQ(LangIniMessageText("|  <?> fehlt  |", def, "Tools"), "  Tools fehlt  ");
    EXPECT_EQ(LangIniMessageText("<?> and <?>", def, "A"), "A and A");
    EXPECT_EQ(LangIniMessageText("|only start", def, "A"), "|only start");
    EXPECT_EQ(LangIniMessageText("plain", def, "A"), "plain");
}

}  // namespace
}  // namespace kx
