// The shortcuts an installation recorded and that an update may ask to
// remove: "StartUpLink" and "CheckforNewUpdateLink" of section "UnInstall" of
// the ".original" file, and the flags "RemoveStartUpShortcut" and
// "RemoveCheckForNewUpdateShortcut" of section "NewSetup" of the ".INFO"
// file (only the text "1" means yes). Both files lie in the running
// executable's folder, named by the package's agent list.
//
// These are read straight from the two settings files here; once the agent's
// settings accessors exist, ReadSetupShortcuts and the flag reads belong to
// them (this is the one place that needs to change).
#pragma once
#include <string>

namespace kx {

// The shortcut paths of the ".original" file, read before the engine runs
// (the engine may rewrite the file).
struct SetupShortcuts {
    std::string startUpLink;
    std::string checkForNewUpdateLink;
};
SetupShortcuts ReadSetupShortcuts();

// After an engine run that completed: deletes each recorded shortcut whose
// removal the ".INFO" file asks for and that exists.
void RemoveSetupShortcuts(const SetupShortcuts& shortcuts);

}  // namespace kx
