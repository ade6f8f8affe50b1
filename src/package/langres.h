// Language texts of a package, the language-id table and the language ini
// file of run-time messages.
//
// The language block of a package is a delimited list with the byte 2 as
// delimiter; each item is a language section, itself a delimited list with
// the byte 1 as delimiter: item 0 the language name ("English", "Turkish",
// ...), every other item "key=value". The section used for the whole process
// is chosen once, on the first lookup, from the language of the user's
// system, with "English" as fallback and the only section of a one-section
// block always taken. When nothing matches, every lookup gives its default.
#pragma once
#include <string>

namespace kx {

constexpr char kLangBlockDelimiter = '\2';
constexpr char kLangSectionDelimiter = '\1';
// The selection when no section matches.
constexpr const char* kNoLangSection = "*";

// The table of language names and ids: a "|" list of 51 items
// "NAME<blanks>= id", names in upper case, ids with at least two digits; the
// first 43 ids are primary language ids, the last eight full locale ids.
extern const char LangIdTable[];

// Name of the first table item whose text contains the id written with at
// least two digits (so 26 gives CROATIAN and 52 is found inside 2052); empty
// when none does.
std::string LangNameForId(int id);

// The section of `block` for a system of primary language `primaryLangId`:
// the section named LangNameForId(id) (name trimmed, any case), else the
// "English" one, else "*"; a block with exactly one section always gives it.
std::string ChooseLangSection(const std::string& block, int primaryLangId);

// Lookups in a chosen section. A section of at most one character ("*", none)
// gives every default; so do a missing key and an empty value. "s1" never
// matches "s10": the lookup includes the delimiter before the key and the "="
// after it.
std::string LangStringIn(const std::string& section, const std::string& key, const std::string& def);
// "Charset" (default 0), "FontSize" (default 8): a value that is no number
// gives the default. "FontName" (default "Tahoma").
int LangCharsetIn(const std::string& section);
int LangFontSizeIn(const std::string& section);
std::string LangFontNameIn(const std::string& section);

constexpr int kDefaultLangCharset = 0;
constexpr int kDefaultLangFontSize = 8;
constexpr const char* kDefaultLangFontName = "Tahoma";

// The built-in English text of a key the stub shows ("s0".."s12" but "s9",
// "BtnText", "Attention", "Confirm", "Error", and the font keys); empty for
// any other key.
std::string LangDefaultText(const std::string& key);

// A section chosen once: the first call of Section picks it from the block it
// is given and the id source; every later call returns that same section,
// whatever block it is given.
class LangSelection {
public:
    using IdSource = int (*)();
    explicit LangSelection(IdSource source) : source_(source) {}
    const std::string& Section(const std::string& block);
    bool Chosen() const { return chosen_; }

private:
    IdSource source_;
    bool chosen_ = false;
    std::string section_;
};

// Primary language id of the user's system: on Windows the low 10 bits of the
// thread locale (9 when there is none); elsewhere 9.
int SystemPrimaryLangId();

// The process's selection. Kept inline so that the locale query is reached
// from the calling program, not from the portable library.
inline LangSelection& ProcessLangSelection() {
    static LangSelection selection(&SystemPrimaryLangId);
    return selection;
}

// Lookups through the process's selection; the first call of any of them
// chooses the section from `block`.
inline std::string LangStringOf(const std::string& block, const std::string& key, const std::string& def) {
    return LangStringIn(ProcessLangSelection().Section(block), key, def);
}
inline int LangCharsetOf(const std::string& block) { return LangCharsetIn(ProcessLangSelection().Section(block)); }
inline int LangFontSizeOf(const std::string& block) { return LangFontSizeIn(ProcessLangSelection().Section(block)); }
inline std::string LangFontNameOf(const std::string& block) {
    return LangFontNameIn(ProcessLangSelection().Section(block));
}

// --- language ini file ------------------------------------------------------------

// A value read from the language ini file made a message: "|" alone is
// empty, a longer value between "|" and "|" loses them (so values can keep
// blanks at their ends), an empty value gives `def`, and every "<?>" becomes
// `arg`.
std::string LangIniMessageText(const std::string& value, const std::string& def, const std::string& arg);

#ifdef _WIN32
// Executable folder + "HELP\English\Korvex.language.ini".
std::string LangIniFile();
// Message `key` of section "STRINGS" of `file` (LangIniMessageText); `def`
// when the file or the key is missing.
std::string LangIniMessageFrom(const std::string& file, const std::string& key, const std::string& def,
                               const std::string& arg);
// The same from LangIniFile(); the file is read on every call.
std::string LangIniMessage(const std::string& key, const std::string& def, const std::string& arg);
#endif

}  // namespace kx
