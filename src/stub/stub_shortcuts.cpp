// The shortcuts an update may remove.
#include "stub/stub_shortcuts.h"

#include <windows.h>

#include "diag/kdebug.h"
#include "stub/stub_state.h"
#include "sys/files.h"
#include "sys/registry.h"
#include "util/winutils.h"

namespace kx {

namespace {

// Both settings files are looked up in the running executable's folder, joined to the file names
// that the package gives.
std::string OriginalFilePath() { return ExeDir(true) + OwnPackage().OriginalFileName(); }
std::string InfoFilePath() { return ExeDir(true) + OwnPackage().InfoFileName(); }

// A ".INFO" flag: true only for the exact text "1".
bool InfoFlag(const std::string& key) { return ReadIniString(InfoFilePath(), "NewSetup", key, "0") == "1"; }

// The flag's default is "0", so a missing ".INFO" file or key removes nothing. A delete that fails
// is only logged, and the other shortcut is still handled.
void RemoveIfAsked(const std::string& flagKey, const std::string& link) {
    if (!InfoFlag(flagKey) || !FileExists(link)) return;
    const bool deleted = DeleteFileA(link.c_str()) != 0;
    LogLine("Remove shortcut (" + flagKey + "): " + link + (deleted ? "" : " --- failed"));
}

}  // namespace

// A missing key leaves its path empty. Call this before the engine runs, because the engine may
// rewrite the file.
SetupShortcuts ReadSetupShortcuts() {
    SetupShortcuts s;
    const std::string original = OriginalFilePath();
    s.startUpLink = ReadIniString(original, "UnInstall", "StartUpLink", "");
    s.checkForNewUpdateLink = ReadIniString(original, "UnInstall", "CheckforNewUpdateLink", "");
    return s;
}

// Each shortcut is decided on its own, by its own ".INFO" flag.
void RemoveSetupShortcuts(const SetupShortcuts& shortcuts) {
    RemoveIfAsked("RemoveStartUpShortcut", shortcuts.startUpLink);
    RemoveIfAsked("RemoveCheckForNewUpdateShortcut", shortcuts.checkForNewUpdateLink);
}

}  // namespace kx
