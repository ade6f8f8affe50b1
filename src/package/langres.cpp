// Language sections, the language-id table and language ini messages.
#include "package/langres.h"

#include "util/ksub.h"
#include "util/utils.h"

namespace kx {

// LangNameForId scans these items in order and stops at the first hit, so SERBIAN is never
// returned: CROATIAN, earlier in the list, has the same id 26.
const char LangIdTable[] =
    "|AFRIKAANS            = 54"
    "|ALBANIAN             = 28"
    "|ARABIC               = 01"
    "|BASQUE               = 45"
    "|BELARUSIAN           = 35"
    "|BULGARIAN            = 02"
    "|CATALAN              = 03"
    "|CHINESE              = 04"
    "|CROATIAN             = 26"
    "|CZECH                = 05"
    "|DANISH               = 06"
    "|DUTCH                = 19"
    "|ENGLISH              = 09"
    "|ESTONIAN             = 37"
    "|FAEROESE             = 56"
    "|FARSI                = 41"
    "|FINNISH              = 11"
    "|FRENCH               = 12"
    "|GERMAN               = 07"
    "|GREEK                = 08"
    "|HEBREW               = 13"
    "|HUNGARIAN            = 14"
    "|ICELANDIC            = 15"
    "|INDONESIAN           = 33"
    "|ITALIAN              = 16"
    "|JAPANESE             = 17"
    "|KOREAN               = 18"
    "|LATVIAN              = 38"
    "|LITHUANIAN           = 39"
    "|NORWEGIAN            = 20"
    "|POLISH               = 21"
    "|PORTUGUESE           = 22"
    "|ROMANIAN             = 24"
    "|RUSSIAN              = 25"
    "|SERBIAN              = 26"
    "|SLOVAK               = 27"
    "|SLOVENIAN            = 36"
    "|SPANISH              = 10"
    "|SWEDISH              = 29"
    "|THAI                 = 30"
    "|TURKISH              = 31"
    "|UKRAINIAN            = 34"
    "|VIETNAMESE           = 42"
    "|CHINESE(SIMPLIFIED)  = 2052"
    "|CHINESE(TRADITIONAL) = 1028"
    "|DUTCH(FLEMISH)       = 2067"
    "|DUTCH(STANDARD)      = 1043"
    "|PORTUGUESE(PORTUGAL) = 2070"
    "|PORTUGUESE(BRAZIL)   = 1046"
    "|SERBIAN(LATIN)       = 2074"
    "|SERBIAN(CYRILIC)     = 3098"
    "|";

// The match is a plain substring test on the whole item text, name included; id 0 becomes "00",
// which no item holds, so the result is empty.
std::string LangNameForId(int id) {
    std::string t = IntToStr(id);
    // The padding decides the result: id 9 becomes "09" and hits ENGLISH, while a bare "9" would
    // already match "19" in the earlier DUTCH item.
    if (t.size() < 2) t.insert(0, 1, '0');
    const std::string table = LangIdTable;
    const int count = SUB::Count(table);
    for (int i = 0; i < count; ++i) {
        const std::string item = SUB::Item(table, i);
        // The name is the text before "=", trimmed of its padding blanks; it stays in upper case,
        // which works because sections are compared with SameText.
        if (item.find(t) != std::string::npos) return Trim(TextBefore(item, "=", item));
    }
    return "";
}

namespace {

// The section named `name`, or the only section of a one-section block, or "*".
std::string FindLangSection(const std::string& block, const std::string& name) {
    const int count = SUB::Count(block);
    // An empty name, from an id not in the table, skips the search but still lets a one-section
    // block be taken below.
    if (!name.empty()) {
        for (int i = 0; i < count; ++i) {
            const std::string section = SUB::Item(block, i);
            // Item 0 of a section is its language name, compared trimmed and in any case, so a
            // section named " english " matches the table's ENGLISH.
            if (SameText(Trim(SUB::Item(section, 0)), name)) return section;
        }
    }
    // A one-section block is used whatever language it names, even when the name above matched
    // nothing.
    if (count == 1) return SUB::Item(block, 0);
    return kNoLangSection;
}

}  // namespace

std::string ChooseLangSection(const std::string& block, int primaryLangId) {
    std::string section = FindLangSection(block, LangNameForId(primaryLangId));
    // The English search runs only after the first search gave "*"; a one-section block never gets
    // here because the first call already returned its section.
    if (section == kNoLangSection) section = FindLangSection(block, "English");
    return section;
}

std::string LangStringIn(const std::string& section, const std::string& key, const std::string& def) {
    if (section.size() <= 1) return def;
    return SUB::Value(section, key, def);
}

int LangCharsetIn(const std::string& section) {
    // The lookup's empty default is what sends a missing key to kDefaultLangCharset, through the
    // failed number conversion.
    return static_cast<int>(StrToInt64Def(LangStringIn(section, "Charset", ""), kDefaultLangCharset));
}

int LangFontSizeIn(const std::string& section) {
    return static_cast<int>(StrToInt64Def(LangStringIn(section, "FontSize", ""), kDefaultLangFontSize));
}

std::string LangFontNameIn(const std::string& section) {
    return LangStringIn(section, "FontName", kDefaultLangFontName);
}

std::string LangDefaultText(const std::string& key) {
    struct Entry {
        const char* key;
        const char* text;
    };
    static const Entry kTexts[] = {
        {"Charset", "0"},
        {"FontSize", "8"},
        {"FontName", "Tahoma"},
        {"s0", "Korvex Installation Suite"},
        {"s1", "Extracting Files..."},
        {"s2", "Korvex will extract files to your Temp Drive (<DRIVE>)<P>"},
        {"s3", "Limited Free Space on your Temp Drive! (<DRIVE>)<P>"},
        {"s4", "<P>Estimated space required on your Temp drive is: <T>  <SPACE_REQ> MB<P>"},
        {"s5", "Free space available on your Temp drive is: <T>  <SPACE_AVAIL> MB<P>"},
        {"s6", "<P>Continue with Setup?<P>"},
        {"s7", "Bad CRC!<P>This indicates that your setup file might be corrupted..."},
        {"s8", "Please insert <B>DISK #<DISK_NUM></B> and press OK to continue"},
        {"s10", "Downloading File..."},
        {"s11",
         "<b>INTERNET DOWNLOAD</b><p><p>Korvex will download the Setup File from the Internet...<p>"
         "Please make sure your Internet connection is properly set.<p><p>Continue with Setup?<p><P>"
         "Size: <SIZE> MB<P>"},
        {"s12", "No valid Internet Connection.<p>Can not Download File!"},
        {"BtnText", "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|"},
        {"Attention", "Attention"},
        {"Confirm", "Confirm"},
        {"Error", "Error"},
    };
    // Linear search with SameText, so "S1" also gives "Extracting Files..."; the texts of s2 to
    // s6, s11 and s12 equal the defaults the launch code passes to its lookups.
    for (const Entry& e : kTexts) {
        if (SameText(key, e.key)) return e.text;
    }
    return "";
}

const std::string& LangSelection::Section(const std::string& block) {
    if (!chosen_) {
        // The block is read only on this first call; with no id source the id is 9, which
        // LangNameForId maps to ENGLISH.
        section_ = ChooseLangSection(block, source_ ? source_() : 9);
        chosen_ = true;
    }
    return section_;
}

#ifndef _WIN32
// Outside Windows the id is fixed, so the ENGLISH section is always looked for first.
int SystemPrimaryLangId() { return 9; }
#endif

std::string LangIniMessageText(const std::string& value, const std::string& def, const std::string& arg) {
    std::string text = value;
    // A lone "|" is cleared, and the empty check below then turns it into `def`, as it does for
    // "||", whose inner text is empty.
    if (text == "|") {
        text.clear();
    } else if (text.size() > 1 && text.front() == '|' && text.back() == '|') {
        text = text.substr(1, text.size() - 2);
    }
    if (text.empty()) text = def;
    // Example: "|  Done <?>  |" with arg "3 files" gives "  Done 3 files  ", the blanks at both
    // ends kept.
    return ReplaceText(text, "<?>", arg);
}

}  // namespace kx
