// Fuzz target for the values of the agent's settings files. The input is a
// settings file as a server or another program may have written it: every
// key the agent reads is looked up in it the way the agent reads the
// ".INFO" text, and each value goes through the integer, 32-bit and boolean
// parsing; the same bytes also serve as item 1 of the agent list (file
// names) and, read as a number, as a moment for the shadow-key text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "agent/decision.h"
#include "agent/settings_core.h"
#include "util/utils.h"

namespace {

const char* const kKeys[][2] = {
    {"OriginalSetup", "ProbeSecondsInterval"}, {"OriginalSetup", "ProbeSecondsLast"},
    {"OriginalSetup", "VersionOriginal"},      {"OriginalSetup", "Stamp"},
    {"MsgBox", "CharSet"},                     {"MsgBox", "FontSize"},
    {"NewSetup", "SizeOfUpdateFile"},          {"NewSetup", "VersionNew"},
    {"NewSetup", "RequestConfirmationBeforeInstall"}, {"NewSetup", "RemoveStartUpShortcut"},
    {"NewSetup", "ValidVersions"},             {"General", "AutoInform"},
    {"AutoInform", "AutoInformW"},             {"AutoInform", "SizeOfInformFile"},
};

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// Every parse of one value, with the rules they promise.
void ParseValue(const std::string& value) {
    int64_t parsed = 0;
    const bool isNumber = kx::TryStrToInt64(value, parsed);
    const int64_t a = kx::SettingInt(value, 11);
    const int64_t b = kx::SettingInt(value, -22);
    // A number reads as itself whatever the default; anything else as the default.
    Check(isNumber ? (a == parsed && b == parsed) : (a == 11 && b == -22));
    const int c = kx::SettingInt32(value, 360);
    Check(isNumber && parsed >= INT32_MIN && parsed <= INT32_MAX ? c == parsed : c == 360);
    Check(static_cast<uint32_t>(kx::SettingLow32(a)) == (static_cast<uint64_t>(a) & 0xFFFFFFFFu));
    Check(kx::SettingBool(value) == (value == "1"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);

    for (const auto& k : kKeys) {
        bool found = false;
        const std::string value = kx::IniTextValue(text, k[0], k[1], found);
        if (!found) Check(value.empty());
        ParseValue(value);
    }
    ParseValue(text);
    (void)kx::InfoTextProblems(text);

    // The bytes as item 1 of the agent list.
    const std::string info = kx::InfoFileNameOf(text);
    const std::string original = kx::OriginalFileNameOf(text);
    Check(info.empty() == original.empty());
    Check(info.find_first_of("\\/:") == std::string::npos);
    Check(original.empty() || (original.size() >= 9 && original.compare(original.size() - 9, 9, ".original") == 0 &&
                               original.find('.') == original.size() - 9));
    Check(info.empty() || kx::SettingsFilePath("C:\\A\\", info) == "C:\\A\\" + info);

    // The first eight bytes as a moment.
    int64_t seconds = 0;
    std::memcpy(&seconds, data, size < sizeof seconds ? size : sizeof seconds);
    for (int64_t s : {seconds, kx::SettingInt(text, 0)}) {
        const std::string shadow = kx::ShadowTimeText(s);
        // "DD-MON-YYYY HH:NN:SS" or nothing.
        Check(shadow.empty() || (shadow.size() == 20 && shadow[2] == '-' && shadow[6] == '-' && shadow[11] == ' ' &&
                                 shadow[14] == ':' && shadow[17] == ':'));
    }
    (void)kx::AUMsgDefault(text);
    return 0;
}
