// The settings of an update run, read through the agent's settings
// accessors (stub_glob): the ".INFO" flags after the transient settings, the
// look and texts of the ".original" file.
#include "stub/stub_perform_settings.h"

#include "stub/stub_au.h"
#include "stub/stub_glob.h"
#include "util/utils.h"

namespace kx {

std::string InfoFilePathOfAgent() { return InfoFilePath(); }
std::string OriginalFilePathOfAgent() { return OriginalFilePath(); }

// Every call reads all fields anew. PerformAutoUpdate and DownloadFileAU each read their own copy
// at their start.
UpdateOffer ReadUpdateOffer() {
    UpdateOffer o;
    o.downloadUrlUpdate = GetDownloadURL_UPDATE();
    o.nameOfUpdateFile = GetNameOfUpdateFile();
    o.shutDownMethod = GetShutDownMethod();
    o.runningProcess = GetRunningProcess();
    o.programName = GetInfoProgramName();
    // Only the low 32 bits of VersionNew are kept, matching the int32 field that
    // WriteVersionOriginal later stores.
    o.versionNew = SettingLow32(GetVersionNew());
    o.backgroundUpdate = GetBackgroundUpdate();
    o.restartProcess = GetRestartProcess();
    o.confirm.beforeDownload = GetRequestConfirmationBeforeDownload();
    o.confirm.beforeDownloadForce = GetRequestConfirmationBeforeDownloadForce();
    o.confirm.beforeInstall = GetRequestConfirmationBeforeInstall();
    o.confirm.beforeInstallForce = GetRequestConfirmationBeforeInstallForce();
    o.confirm.informFinish = GetInformFinish();
    // The forced-run marker is run state rather than an ".INFO" value. It is gathered with the
    // confirmations because, together with them, it decides when the window shows.
    o.confirm.forcedRunMarker = AgentForcedRunMarker();
    // The address is trimmed; the update address and the file names are kept as read.
    o.downloadUrlInform = Trim(GetDownloadURL_INFORM());
    o.nameOfInformFile = GetNameOfInformFile();
    o.informWidth = GetAutoInformW();
    o.informHeight = GetAutoInformH();
    return o;
}

// Each field is replaced by its accessor's value, so the struct's defaults hold only where an
// accessor hands them back.
AgentLook ReadAgentLook() {
    AgentLook l;
    l.charset = GetCharSet();
    l.fontName = GetFontName();
    l.fontSize = GetFontSize();
    l.buttons = GetBtnText();
    l.captionError = GetError();
    l.captionConfirm = GetConfirm();
    l.captionAttention = GetAttention();
    return l;
}

// The key is passed through unchanged, for example "s15" for the please-close text.
std::string AgentText(const char* key) { return GetAUMsg(key); }

InstallFolders ReadInstallFolders() {
    InstallFolders f;
    f.targetDir = GetTargetDir();
    f.sharedDir = GetSharedDir();
    f.auxiliaryDir = GetAuxiliaryDir();
    return f;
}

bool WriteVersionOriginal(int32_t version) { return SetVersionOriginal(version); }

int32_t AgentForcedRunMarker() { return ForcedRunMarker(); }
bool AgentTestMode() { return TestModeActive(); }
std::string AgentTestBase() { return TestBaseLocation(); }
std::string AgentTransientList() { return GetTransientList(); }
void SetAgentStateValue(int32_t state) { SetAgentState(state); }

}  // namespace kx
