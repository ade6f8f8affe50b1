// The auto-update agent's settings: the ".original" file that the
// installation left beside the agent (what is installed), the ".INFO" file
// fetched from the update server (what is on offer), the eight transient
// settings of this process, the test-mode and disk-prompt registry values and
// the agent state. Every read or write of a settings key goes through here.
//
// Both files lie in the folder of the running executable and are named by
// item 1 of the package's agent list; their paths are worked out at every
// access and nothing is cached, so a new ".INFO" file counts at once.
//
// Reads never fail: a missing file, a missing key, an empty value or a value
// that is no number gives the default of the key. Numbers are signed 64-bit
// (the decision takes versions, stamps and sizes as 32-bit values and sees a
// number beyond 32 bits for what it is). ".INFO" booleans are true only for
// the exact text "1"; the seven that a transient setting can replace read the
// file only while that setting is not set.
#pragma once
#include <cstdint>
#include <string>

#include "agent/settings_core.h"

namespace kx {

// --- files --------------------------------------------------------------------

// Folder of the running executable + the ".INFO" file name of the agent
// list; empty when the package names no file.
std::string InfoFilePath();
// The same folder + the ".original" file name (item 1 cut at its first dot +
// ".original"); empty when the package names no file.
std::string OriginalFilePath();

// The files are looked for in `folder` and named by `item1` instead of the
// running executable's folder and package (a test, or a tool that reads an
// installation's settings). ClearSettingsLocation goes back to the default.
void SetSettingsLocation(const std::string& folder, const std::string& item1);
void ClearSettingsLocation();

// --- ".original", section "OriginalSetup" ---------------------------------------

int64_t GetProbeSecondsInterval();  // 0 once per run, -1 never on its own
int64_t GetProbeSecondsLast();      // seconds since 30 December 1899
int64_t GetReAskSecondsInterval();  // <= 0: never again for the same Stamp
int64_t GetReAskSecondsLast();
int64_t GetVersionOriginal();  // 0 when the file is missing
int64_t GetOrigStamp();
std::string GetOrigProgramName();

// The six write accessors: the value's decimal text; false when the write is
// refused (no file name, a read-only or locked file) and then the file is as
// it was. The two "...Last" writes also write the shadow key "__" + key with
// the moment as "DD-MON-YYYY HH:NN:SS" for people reading the file; they
// report true only when both keys were written.
bool SetProbeSecondsInterval(int64_t value);
bool SetProbeSecondsLast(int64_t value);
bool SetReAskSecondsInterval(int64_t value);
bool SetReAskSecondsLast(int64_t value);
bool SetVersionOriginal(int64_t value);
bool SetOrigStamp(int64_t value);

// --- ".original", other sections -----------------------------------------------

std::string GetTargetDir();     // Directories
std::string GetSharedDir();     // Directories
std::string GetAuxiliaryDir();  // Directories
std::string GetStartUpLink();            // UnInstall: the start-up shortcut
std::string GetCheckforNewUpdateLink();  // UnInstall: the check-for-update shortcut
// MsgBox: the appearance of every agent message box and dialog.
std::string GetBtnText();    // default kStandardButtons
std::string GetError();      // caption of error boxes, default "Error"
std::string GetConfirm();    // caption of Yes/No boxes, default "Confirm"
std::string GetAttention();  // caption of attention boxes, default "Attention"
std::string GetFontName();   // default "Tahoma"
// CharSet (default 0) and FontSize (default 8); a number beyond the 32-bit
// range gives the default.
int GetCharSet();
int GetFontSize();

// Message text `key` of section "AutoUpdate": the file's text, or the
// documented default of the key (AUMsgDefault) when the file has none.
std::string GetAUMsg(const char* key);
std::string GetAUMsg(const std::string& key);
// The same with the caller's default.
std::string GetAUMsg(const std::string& key, const std::string& def);

// --- ".INFO", section "NewSetup" --------------------------------------------------

std::string GetDownloadURL_UPDATE();
std::string GetNameOfUpdateFile();
int64_t GetSizeOfUpdateFile();
std::string GetShutDownMethod();
std::string GetRunningProcess();
std::string GetInfoProgramName();
int64_t GetVersionNew();
int64_t GetInfoStamp();
std::string GetValidVersions();
bool GetRemoveStartUpShortcut();
bool GetRemoveCheckForNewUpdateShortcut();
// The seven booleans a transient setting replaces while it is set.
bool GetRequestConfirmationBeforeDownload();       // setting 2
bool GetRequestConfirmationBeforeInstall();        // setting 3
bool GetBackgroundUpdate();                        // setting 4
bool GetInformFinish();                            // setting 5
bool GetRestartProcess();                          // setting 6
bool GetRequestConfirmationBeforeDownloadForce();  // setting 7
bool GetRequestConfirmationBeforeInstallForce();   // setting 8

// --- ".INFO", other sections ---------------------------------------------------------

int64_t GetAutoInform();  // General; exactly 1: the offer is an information page
std::string GetDownloadURL_INFORM();  // AutoInform
std::string GetNameOfInformFile();    // AutoInform
int64_t GetSizeOfInformFile();        // AutoInform
// AutoInform: the inform dialog's size in pixels, default 360; a number
// beyond the 32-bit range gives the default.
int GetAutoInformW();
int GetAutoInformH();

// --- transient settings of this process ---------------------------------------------

// Setting 1: the check prompt before every check; true only when set to 1.
bool GetAskBeforeCheck();
// Setting n (1..8): 0, 1, 255 (not set) or another stored byte; 255 for
// other numbers.
uint8_t GetTransientSetting(int n);
// Sets setting n (1..8) to the low byte of `value`; false for other numbers.
bool SetTransientSetting(int n, int64_t value);
// The eight settings as a list: "|" + each value + "|".
std::string GetTransientList();
// Loads a list (DecodeTransientList): fields that are numbers set their
// settings, the others stay. Returns how many were set.
int SetTransientList(const std::string& list);
// All eight back to "not set".
void ResetTransientSettings();

// --- registry values ------------------------------------------------------------------

// HKEY_CURRENT_USER\Software\Brenholt\Korvex\AutoUpdate, read as text in the
// default view (a DWORD as its decimal text).
std::string GetTestMode();      // default "0"; "1" asks for test mode
std::string GetTestModeDate();  // test mode counts only on this day (DD-MON-YYYY)
std::string GetTestModeURL();   // in test mode, every download's base location
// HKEY_CURRENT_USER\Software\Brenholt\Korvex\SpanDisk, value ForcePrompt is
// "1": always prompt for the next disk.
bool GetForcePrompt();

// --- agent state ------------------------------------------------------------------------

// kAgentIdle, kAgentChecking, kAgentDownloading or kAgentUpdating.
void SetAgentState(int state);
int GetAgentState();

}  // namespace kx
