// The settings of an update run, read from the two settings files beside the
// running agent.
#include "stub/stub_perform_settings.h"

#include "stub/stub_au.h"
#include "stub/stub_state.h"
#include "sys/registry.h"
#include "util/utils.h"
#include "util/winutils.h"

namespace kx {

namespace {

int32_t g_agentState = 0;

std::string Info(const char* section, const char* key) {
    return ReadIniString(InfoFilePathOfAgent(), section, key, "");
}
// A ".INFO" flag: true only for the exact text "1".
bool InfoFlag(const char* key) { return ReadIniString(InfoFilePathOfAgent(), "NewSetup", key, "0") == "1"; }
int32_t InfoInt(const char* section, const char* key, int32_t def) {
    return static_cast<int32_t>(ReadIniInt64(InfoFilePathOfAgent(), section, key, def));
}
std::string Orig(const char* section, const char* key, const char* def) {
    return ReadIniString(OriginalFilePathOfAgent(), section, key, def);
}

const char* DefaultText(const char* key) {
    static const struct {
        const char* key;
        const char* text;
    } defaults[] = {
        {"s3", "File Download Aborted!"},     {"s4", "File not Found!"},
        {"s5", "Unable to Download File!"},   {"s31", "Downloading INFO File..."},
        {"s32", "Downloading UPDATE File..."}, {"s33", "Downloading INFORM File..."},
        {"s34", "New Version"},               {"s35", "Download"},
    };
    for (const auto& d : defaults)
        if (std::string(d.key) == key) return d.text;
    return "";
}

}  // namespace

std::string InfoFilePathOfAgent() { return ExeDir(true) + OwnPackage().InfoFileName(); }
std::string OriginalFilePathOfAgent() { return ExeDir(true) + OwnPackage().OriginalFileName(); }

UpdateOffer ReadUpdateOffer() {
    UpdateOffer o;
    o.downloadUrlUpdate = Info("NewSetup", "DownloadURL_UPDATE");
    o.nameOfUpdateFile = Info("NewSetup", "NameOfUpdateFile");
    o.shutDownMethod = Info("NewSetup", "ShutDownMethod");
    o.runningProcess = Info("NewSetup", "RunningProcess");
    o.programName = Info("NewSetup", "ProgramName");
    o.versionNew = InfoInt("NewSetup", "VersionNew", 0);
    o.backgroundUpdate = InfoFlag("BackgroundUpdate");
    o.restartProcess = InfoFlag("RestartProcess");
    o.confirm.beforeDownload = InfoFlag("RequestConfirmationBeforeDownload");
    o.confirm.beforeDownloadForce = InfoFlag("RequestConfirmationBeforeDownloadForce");
    o.confirm.beforeInstall = InfoFlag("RequestConfirmationBeforeInstall");
    o.confirm.beforeInstallForce = InfoFlag("RequestConfirmationBeforeInstallForce");
    o.confirm.informFinish = InfoFlag("InformFinish");
    o.confirm.forcedRunMarker = AgentForcedRunMarker();
    o.downloadUrlInform = Trim(Info("AutoInform", "DownloadURL_INFORM"));
    o.nameOfInformFile = Info("AutoInform", "NameOfInformFile");
    o.informWidth = InfoInt("AutoInform", "AutoInformW", kInformDefaultSize);
    o.informHeight = InfoInt("AutoInform", "AutoInformH", kInformDefaultSize);
    return o;
}

AgentLook ReadAgentLook() {
    AgentLook l;
    const std::string original = OriginalFilePathOfAgent();
    l.charset = static_cast<int>(ReadIniInt64(original, "MsgBox", "CharSet", 0));
    l.fontName = Orig("MsgBox", "FontName", "Tahoma");
    l.fontSize = static_cast<int>(ReadIniInt64(original, "MsgBox", "FontSize", 8));
    l.buttons = Orig("MsgBox", "BtnText", "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|");
    l.captionError = Orig("MsgBox", "Error", "Error");
    l.captionConfirm = Orig("MsgBox", "Confirm", "Confirm");
    l.captionAttention = Orig("MsgBox", "Attention", "Attention");
    return l;
}

std::string AgentText(const char* key) { return Orig("AutoUpdate", key, DefaultText(key)); }

InstallFolders ReadInstallFolders() {
    InstallFolders f;
    f.targetDir = Orig("Directories", "TargetDir", "");
    f.sharedDir = Orig("Directories", "SharedDir", "");
    f.auxiliaryDir = Orig("Directories", "AuxiliaryDir", "");
    return f;
}

bool WriteVersionOriginal(int32_t version) {
    return WriteIniInt64(OriginalFilePathOfAgent(), "OriginalSetup", "VersionOriginal", version);
}

int32_t AgentForcedRunMarker() { return 0; }
bool AgentTestMode() { return false; }
std::string AgentTestBase() { return ""; }
std::string AgentTransientList() { return "|255|255|255|255|255|255|255|255|"; }
void SetAgentStateValue(int32_t state) { g_agentState = state; }

}  // namespace kx
