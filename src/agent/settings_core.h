// The agent's settings as values: how the texts of the ".original" and
// ".INFO" files become numbers and truth values, where the two files lie,
// the readable time text of the shadow keys, the eight transient settings
// and their list form, and the default message texts. Plain functions; the
// Win32 side that reads and writes the files is stub/stub_glob.
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace kx {

// --- values -----------------------------------------------------------------

// An integer setting: decimal text with an optional sign (blanks around it
// are ignored), as a signed 64-bit number; `def` for anything else (empty
// text, letters, hexadecimal, a number beyond the 64-bit range).
int64_t SettingInt(const std::string& text, int64_t def);
// An integer setting used as a signed 32-bit value: the low half of the
// 64-bit number (4294967297 -> 1).
int32_t SettingLow32(int64_t value);
// An integer setting kept as an int (a font size, a width): `def` also for a
// number beyond the 32-bit range.
int SettingInt32(const std::string& text, int def);
// A boolean setting: true exactly for the text "1" ("01", " 1", "yes" are false).
bool SettingBool(const std::string& text);

// --- file names ---------------------------------------------------------------

// The ".INFO" file name of the agent list's item 1: its file-name part (the
// text after the last "\", "/" or ":"). Empty when that part is empty or only
// dots (it would name a folder).
std::string InfoFileNameOf(const std::string& item1);
// The ".original" file name: the file-name part of item 1 cut at its first
// dot, + ".original" (Product.Setup.info -> Product.original). Empty when
// InfoFileNameOf is empty.
std::string OriginalFileNameOf(const std::string& item1);
// `folder` with one trailing backslash + `name`; empty when `name` is empty
// (a settings file without a name is no file: reads give their defaults and
// writes are refused).
std::string SettingsFilePath(const std::string& folder, const std::string& name);

// --- time --------------------------------------------------------------------

// The readable text of a moment in seconds since 30 December 1899 00:00, as
// the shadow keys hold it: "DD-MON-YYYY HH:NN:SS" (3974000000 ->
// "04-DEC-2025 08:53:20"). Empty for moments outside the years 1 to 9999.
std::string ShadowTimeText(int64_t seconds);
// The name of the shadow key of `key`: "__" + key.
std::string ShadowKeyName(const std::string& key);

// --- transient settings ----------------------------------------------------------

// Eight one-byte settings, numbered 1 to 8; 255 means "not set".
constexpr int kTransientCount = 8;
constexpr uint8_t kTransientNotSet = 255;
// The settings by number (the field of the list).
constexpr int kTransientAskBeforeCheck = 1;
constexpr int kTransientConfirmDownload = 2;         // RequestConfirmationBeforeDownload
constexpr int kTransientConfirmInstall = 3;          // RequestConfirmationBeforeInstall
constexpr int kTransientBackgroundUpdate = 4;        // BackgroundUpdate
constexpr int kTransientInformFinish = 5;            // InformFinish
constexpr int kTransientRestartProcess = 6;          // RestartProcess
constexpr int kTransientConfirmDownloadForce = 7;    // RequestConfirmationBeforeDownloadForce
constexpr int kTransientConfirmInstallForce = 8;     // RequestConfirmationBeforeInstallForce

struct TransientSettings {
    // values[n - 1] is setting n.
    std::array<uint8_t, kTransientCount> values;
    TransientSettings() { values.fill(kTransientNotSet); }
    // Setting n (1..8); 255 (not set) for any other number.
    uint8_t Get(int n) const;
    // Sets setting n (1..8) to the low byte of `value`; false (nothing
    // changed) for any other number.
    bool Set(int n, int64_t value);
};

// "|" + the eight values as unsigned decimal, each followed by "|"; nothing
// set: "|255|255|255|255|255|255|255|255|".
std::string EncodeTransientList(const TransientSettings& s);
// The first character of `list` is its separator; field n (from 1) is the
// text between the n-th separator and the next one and, when it is a number,
// sets setting n to its low byte. A field that is missing (no closing
// separator, or beyond the eighth) or no number leaves its setting as it
// is. Returns how many settings were set.
int DecodeTransientList(const std::string& list, TransientSettings& s);

// The value of an overridable ".INFO" boolean: the transient setting when it
// is set (true only for 1), else `fileValue()`, which is asked only then.
template <class FileRead>
bool TransientOr(uint8_t setting, FileRead fileValue) {
    if (setting != kTransientNotSet) return setting == 1;
    return fileValue();
}

// --- agent state ------------------------------------------------------------------

constexpr int kAgentIdle = 0;
constexpr int kAgentChecking = 1;     // downloading the ".INFO" file
constexpr int kAgentDownloading = 2;  // the update setup or the inform file
constexpr int kAgentUpdating = 3;     // running the update setup

// --- texts ----------------------------------------------------------------------

// The standard button list of the agent's message boxes.
constexpr const char* kStandardButtons = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";
// The default text of a message key of section "AutoUpdate" ("s3" ->
// "File Download Aborted!"; keys without regard to case, as in the file);
// empty for keys whose text the installation supplies and for unknown keys.
std::string AUMsgDefault(const std::string& key);

}  // namespace kx
