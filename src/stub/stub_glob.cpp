// The auto-update agent's settings: typed reads and writes of the two
// settings files, the transient settings, the registry values, the state.
#include "stub/stub_glob.h"

#include <windows.h>

#include "stub/stub_state.h"
#include "sys/registry.h"
#include "util/utils.h"
#include "util/winutils.h"

namespace kx {

namespace {

// Section names used by the accessors below; WriteOrigInt and WriteOrigMoment write only into
// kOriginalSetup, so no other section of ".original" is ever written by this file.
const char* const kOriginalSetup = "OriginalSetup";
const char* const kNewSetup = "NewSetup";
// The registry keys for GetTestMode, GetTestModeDate and GetTestModeURL (AutoUpdate) and for
// GetForcePrompt (SpanDisk), all in the current user's hive.
const char* const kAutoUpdateKey = "HKEY_CURRENT_USER\\Software\\Brenholt\\Korvex\\AutoUpdate";
const char* const kSpanDiskKey = "HKEY_CURRENT_USER\\Software\\Brenholt\\Korvex\\SpanDisk";

// Where the settings files lie when not beside the running executable.
bool g_locationSet = false;
// g_folder and g_item1 count only while g_locationSet is true; SetSettingsLocation sets all three
// together and ClearSettingsLocation empties them, so SettingsFolder and SettingsItem1 never mix
// an override with the default.
std::string g_folder;
std::string g_item1;

// Lives only as long as the process; ResetTransientSettings replaces it with a fresh
// TransientSettings. g_agentState starts at kAgentIdle and changes only through SetAgentState.
TransientSettings g_transient;
int g_agentState = kAgentIdle;

// A value that fills the whole read buffer may have been cut short, and a
// cut number is another number: such a value is no number.
bool MayBeCut(const std::string& text) { return text.size() + 1 >= kRegValueBufferSize; }

// The default goes to ReadIniString as decimal text, so an absent key comes back as that text and
// SettingInt turns it back into def; a value too long to trust also ends at def.
int64_t ReadInt(const std::string& file, const char* section, const char* key, int64_t def) {
    const std::string text = ReadIniString(file, section, key, IntToStr(def));
    return MayBeCut(text) ? def : SettingInt(text, def);
}
// Same path as ReadInt but through SettingInt32, so a number beyond the 32-bit range gives def, as
// the CharSet, FontSize and AutoInform size readers need.
int ReadInt32(const std::string& file, const char* section, const char* key, int def) {
    const std::string text = ReadIniString(file, section, key, IntToStr(def));
    return MayBeCut(text) ? def : SettingInt32(text, def);
}

// These helpers rebuild the file path through OriginalFilePath or InfoFilePath on every call, so a
// changed settings location or a freshly fetched ".INFO" file counts at the very next read.
std::string OrigString(const char* section, const char* key, const std::string& def = "") {
    return ReadIniString(OriginalFilePath(), section, key, def);
}
int64_t OrigInt(const char* section, const char* key, int64_t def = 0) {
    return ReadInt(OriginalFilePath(), section, key, def);
}
std::string InfoString(const char* section, const char* key, const std::string& def = "") {
    return ReadIniString(InfoFilePath(), section, key, def);
}
int64_t InfoInt(const char* section, const char* key, int64_t def = 0) {
    return ReadInt(InfoFilePath(), section, key, def);
}
// A missing key reads as "0" and so as false; only the text itself decides, through SettingBool.
bool InfoBool(const char* key) { return SettingBool(InfoString(kNewSetup, key, "0")); }
// An ".INFO" boolean that transient setting n replaces while it is set.
bool OverridableBool(int n, const char* key) {
    // The ".INFO" read is handed over as a lambda rather than as its result, so TransientOr
    // decides whether the file is read at all; key is captured as a pointer, which holds because
    // every caller passes a string literal.
    return TransientOr(g_transient.Get(n), [key] { return InfoBool(key); });
}

// A settings file may be written when it is missing (the system creates it)
// or is a file without the read-only attribute. The attribute is tested here
// because a system may let a privileged user write over it.
bool MayWrite(const std::string& path) {
    // GetFileAttributesA fails for a missing file and for other reasons alike; only
    // ERROR_FILE_NOT_FOUND allows the write, so a missing folder (ERROR_PATH_NOT_FOUND) or a
    // denied query refuses it.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
    // A directory at the path is refused just as a read-only file is.
    return (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

// MayWrite is checked before WriteIniString, so a refused write leaves the file exactly as it was.
bool WriteOrigInt(const char* key, int64_t value) {
    const std::string path = OriginalFilePath();
    return MayWrite(path) && WriteIniString(path, kOriginalSetup, key, IntToStr(value));
}
// A moment and, for people reading the file, its shadow key. The shadow key
// is written only after the value itself was.
bool WriteOrigMoment(const char* key, int64_t value) {
    // The value key goes first and the shadow key is attempted only after it succeeded; if the
    // shadow write fails, the new value stays in the file while false is returned.
    if (!WriteOrigInt(key, value)) return false;
    const std::string path = OriginalFilePath();
    return MayWrite(path) && WriteIniString(path, kOriginalSetup, ShadowKeyName(key), ShadowTimeText(value));
}

}  // namespace

// --- files --------------------------------------------------------------------

namespace {

// With no override, the folder is the running executable's and item 1 is the own package's info
// file name.
std::string SettingsFolder() { return g_locationSet ? g_folder : ExeDir(true); }
std::string SettingsItem1() { return g_locationSet ? g_item1 : OwnPackage().InfoFileName(); }

}  // namespace

// Both paths share the folder and item 1 and differ only in the naming rule, InfoFileNameOf versus
// OriginalFileNameOf.
std::string InfoFilePath() { return SettingsFilePath(SettingsFolder(), InfoFileNameOf(SettingsItem1())); }
std::string OriginalFilePath() { return SettingsFilePath(SettingsFolder(), OriginalFileNameOf(SettingsItem1())); }

// The override holds until ClearSettingsLocation and applies to writes as well, so the Set
// accessors then change the files in `folder`.
void SetSettingsLocation(const std::string& folder, const std::string& item1) {
    g_locationSet = true;
    g_folder = folder;
    g_item1 = item1;
}

void ClearSettingsLocation() {
    g_locationSet = false;
    g_folder.clear();
    g_item1.clear();
}

// --- ".original", section "OriginalSetup" ---------------------------------------

int64_t GetProbeSecondsInterval() { return OrigInt(kOriginalSetup, "ProbeSecondsInterval"); }
// The "...Last" moments are read back as plain integers; the shadow keys that WriteOrigMoment puts
// beside them are never read here.
int64_t GetProbeSecondsLast() { return OrigInt(kOriginalSetup, "ProbeSecondsLast"); }
int64_t GetReAskSecondsInterval() { return OrigInt(kOriginalSetup, "ReAskSecondsInterval"); }
int64_t GetReAskSecondsLast() { return OrigInt(kOriginalSetup, "ReAskSecondsLast"); }
int64_t GetVersionOriginal() { return OrigInt(kOriginalSetup, "VersionOriginal"); }
int64_t GetOrigStamp() { return OrigInt(kOriginalSetup, "Stamp"); }
std::string GetOrigProgramName() { return OrigString(kOriginalSetup, "ProgramName"); }

// Only ProbeSecondsLast and ReAskSecondsLast go through WriteOrigMoment and so get a shadow key;
// the other four setters write the bare number.
bool SetProbeSecondsInterval(int64_t value) { return WriteOrigInt("ProbeSecondsInterval", value); }
bool SetProbeSecondsLast(int64_t value) { return WriteOrigMoment("ProbeSecondsLast", value); }
bool SetReAskSecondsInterval(int64_t value) { return WriteOrigInt("ReAskSecondsInterval", value); }
bool SetReAskSecondsLast(int64_t value) { return WriteOrigMoment("ReAskSecondsLast", value); }
bool SetVersionOriginal(int64_t value) { return WriteOrigInt("VersionOriginal", value); }
bool SetOrigStamp(int64_t value) { return WriteOrigInt("Stamp", value); }

// --- ".original", other sections -----------------------------------------------

std::string GetTargetDir() { return OrigString("Directories", "TargetDir"); }
std::string GetSharedDir() { return OrigString("Directories", "SharedDir"); }
std::string GetAuxiliaryDir() { return OrigString("Directories", "AuxiliaryDir"); }
std::string GetStartUpLink() { return OrigString("UnInstall", "StartUpLink"); }
std::string GetCheckforNewUpdateLink() { return OrigString("UnInstall", "CheckforNewUpdateLink"); }
// When ".original" lacks a MsgBox text, the fixed default given here is returned: kStandardButtons
// for the buttons and the plain English words for the captions.
std::string GetBtnText() { return OrigString("MsgBox", "BtnText", kStandardButtons); }
std::string GetError() { return OrigString("MsgBox", "Error", "Error"); }
std::string GetConfirm() { return OrigString("MsgBox", "Confirm", "Confirm"); }
std::string GetAttention() { return OrigString("MsgBox", "Attention", "Attention"); }
std::string GetFontName() { return OrigString("MsgBox", "FontName", "Tahoma"); }
// Read through ReadInt32, so a value beyond 32 bits or one that fills the read buffer gives 0 for
// CharSet and 8 for FontSize.
int GetCharSet() { return ReadInt32(OriginalFilePath(), "MsgBox", "CharSet", 0); }
int GetFontSize() { return ReadInt32(OriginalFilePath(), "MsgBox", "FontSize", 8); }

// A null key becomes the empty key instead of being dereferenced; the string overload then looks
// up AUMsgDefault for the key and passes it on as the default.
std::string GetAUMsg(const char* key) { return GetAUMsg(std::string(key ? key : "")); }
std::string GetAUMsg(const std::string& key) { return GetAUMsg(key, AUMsgDefault(key)); }

// Every message text comes from section "AutoUpdate" of ".original", never from ".INFO".
std::string GetAUMsg(const std::string& key, const std::string& def) {
    return ReadIniString(OriginalFilePath(), "AutoUpdate", key, def);
}

// --- ".INFO", section "NewSetup" --------------------------------------------------

std::string GetDownloadURL_UPDATE() { return InfoString(kNewSetup, "DownloadURL_UPDATE"); }
std::string GetNameOfUpdateFile() { return InfoString(kNewSetup, "NameOfUpdateFile"); }
// Sizes, versions and stamps come back as 64-bit values here, through InfoInt and ReadInt.
int64_t GetSizeOfUpdateFile() { return InfoInt(kNewSetup, "SizeOfUpdateFile"); }
std::string GetShutDownMethod() { return InfoString(kNewSetup, "ShutDownMethod"); }
std::string GetRunningProcess() { return InfoString(kNewSetup, "RunningProcess"); }
std::string GetInfoProgramName() { return InfoString(kNewSetup, "ProgramName"); }
int64_t GetVersionNew() { return InfoInt(kNewSetup, "VersionNew"); }
int64_t GetInfoStamp() { return InfoInt(kNewSetup, "Stamp"); }
std::string GetValidVersions() { return InfoString(kNewSetup, "ValidVersions"); }
// These two have no transient override and always read the ".INFO" file.
bool GetRemoveStartUpShortcut() { return InfoBool("RemoveStartUpShortcut"); }
bool GetRemoveCheckForNewUpdateShortcut() { return InfoBool("RemoveCheckForNewUpdateShortcut"); }

// Each of the seven accessors pairs one kTransient constant with its ".INFO" key; while that
// setting is set, its byte decides and the key is not consulted.
bool GetRequestConfirmationBeforeDownload() {
    return OverridableBool(kTransientConfirmDownload, "RequestConfirmationBeforeDownload");
}
bool GetRequestConfirmationBeforeInstall() {
    return OverridableBool(kTransientConfirmInstall, "RequestConfirmationBeforeInstall");
}
bool GetBackgroundUpdate() { return OverridableBool(kTransientBackgroundUpdate, "BackgroundUpdate"); }
bool GetInformFinish() { return OverridableBool(kTransientInformFinish, "InformFinish"); }
bool GetRestartProcess() { return OverridableBool(kTransientRestartProcess, "RestartProcess"); }
bool GetRequestConfirmationBeforeDownloadForce() {
    return OverridableBool(kTransientConfirmDownloadForce, "RequestConfirmationBeforeDownloadForce");
}
bool GetRequestConfirmationBeforeInstallForce() {
    return OverridableBool(kTransientConfirmInstallForce, "RequestConfirmationBeforeInstallForce");
}

// --- ".INFO", other sections ---------------------------------------------------------

int64_t GetAutoInform() { return InfoInt("General", "AutoInform"); }
std::string GetDownloadURL_INFORM() { return InfoString("AutoInform", "DownloadURL_INFORM"); }
std::string GetNameOfInformFile() { return InfoString("AutoInform", "NameOfInformFile"); }
int64_t GetSizeOfInformFile() { return InfoInt("AutoInform", "SizeOfInformFile"); }
int GetAutoInformW() { return ReadInt32(InfoFilePath(), "AutoInform", "AutoInformW", 360); }
int GetAutoInformH() { return ReadInt32(InfoFilePath(), "AutoInform", "AutoInformH", 360); }

// --- transient settings of this process ---------------------------------------------

bool GetAskBeforeCheck() { return g_transient.Get(kTransientAskBeforeCheck) == 1; }
uint8_t GetTransientSetting(int n) { return g_transient.Get(n); }
bool SetTransientSetting(int n, int64_t value) { return g_transient.Set(n, value); }
std::string GetTransientList() { return EncodeTransientList(g_transient); }
// Returns the count reported by DecodeTransientList; fields that are not numbers leave their
// settings unchanged.
int SetTransientList(const std::string& list) { return DecodeTransientList(list, g_transient); }
void ResetTransientSettings() { g_transient = TransientSettings(); }

// --- registry values ------------------------------------------------------------------

std::string GetTestMode() { return ReadRegistryValue(kAutoUpdateKey, "TestMode", "0", DefaultRegistryView64); }
std::string GetTestModeDate() { return ReadRegistryValue(kAutoUpdateKey, "TestModeDate", "", DefaultRegistryView64); }
std::string GetTestModeURL() { return ReadRegistryValue(kAutoUpdateKey, "TestModeURL", "", DefaultRegistryView64); }
// Only the text "1" counts, so any other stored value means the prompt is not forced.
bool GetForcePrompt() { return ReadRegistryValue(kSpanDiskKey, "ForcePrompt", "0", DefaultRegistryView64) == "1"; }

// --- agent state ------------------------------------------------------------------------

void SetAgentState(int state) { g_agentState = state; }
// The state is stored as given, with no check against the four named values.
int GetAgentState() { return g_agentState; }

}  // namespace kx
