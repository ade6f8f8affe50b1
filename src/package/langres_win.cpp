// The system's language and the language ini file on Windows.
#include <windows.h>

#include "package/langres.h"
#include "sys/registry.h"
#include "util/winutils.h"

namespace kx {

int SystemPrimaryLangId() {
    const LCID locale = GetThreadLocale();
    // The low 10 bits of an LCID are its primary language id: 0x0409 gives 9 (ENGLISH) and 0x041F
    // gives 31 (TURKISH).
    return locale == 0 ? 9 : static_cast<int>(locale & 0x3FF);
}

std::string LangIniFile() { return ExeDir(true) + "HELP\\" + "English" + "\\" + "Korvex.language.ini"; }

std::string LangIniMessageFrom(const std::string& file, const std::string& key, const std::string& def,
                               const std::string& arg) {
    // The empty default passed to ReadIniString lets a missing key reach `def` through
    // LangIniMessageText.
    return LangIniMessageText(ReadIniString(file, "STRINGS", key, ""), def, arg);
}

std::string LangIniMessage(const std::string& key, const std::string& def, const std::string& arg) {
    return LangIniMessageFrom(LangIniFile(), key, def, arg);
}

}  // namespace kx
