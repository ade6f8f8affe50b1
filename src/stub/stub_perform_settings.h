// The settings an update run and an announcement read, gathered for one
// run: the offer of the ".INFO" file (after the transient settings), the
// look and texts of the ".original" file, and the agent's run state that
// the cycle keeps (forced-run marker, test mode). The flows of stub_perform
// and stub_inform read them here, so that they see one consistent set.
#pragma once
#include <cstdint>
#include <string>

#include "agent/perform_core.h"

namespace kx {

// What the ".INFO" file offers.
struct UpdateOffer {
    std::string downloadUrlUpdate;  // DownloadURL_UPDATE
    std::string nameOfUpdateFile;   // NameOfUpdateFile
    std::string shutDownMethod;     // ShutDownMethod
    std::string runningProcess;     // RunningProcess (unexpanded)
    std::string programName;        // ProgramName
    int32_t versionNew = 0;         // VersionNew
    bool backgroundUpdate = false;  // BackgroundUpdate
    bool restartProcess = false;    // RestartProcess
    ConfirmSettings confirm;        // the four confirmations, InformFinish, the forced-run marker
    // Section AutoInform.
    std::string downloadUrlInform;  // DownloadURL_INFORM, blanks trimmed
    std::string nameOfInformFile;   // NameOfInformFile
    int informWidth = kInformDefaultSize;
    int informHeight = kInformDefaultSize;
};
UpdateOffer ReadUpdateOffer();

// How the agent's boxes and dialogs look, from the ".original" file.
struct AgentLook {
    int charset = 0;
    std::string fontName = "Tahoma";
    int fontSize = 8;
    std::string buttons;  // BtnText
    std::string captionError = "Error";
    std::string captionConfirm = "Confirm";
    std::string captionAttention = "Attention";
};
AgentLook ReadAgentLook();

// A message text of section AutoUpdate of the ".original" file, with its default.
std::string AgentText(const char* key);

// The installation folders of section Directories of the ".original" file.
struct InstallFolders {
    std::string targetDir, sharedDir, auxiliaryDir;
};
InstallFolders ReadInstallFolders();

// VersionOriginal := `version`; false when the ".original" file refused the write.
bool WriteVersionOriginal(int32_t version);

// Paths of the two settings files beside the running agent.
std::string InfoFilePathOfAgent();
std::string OriginalFilePathOfAgent();

// The agent's run state: the forced-run marker (1 while a user-started run
// is served), test mode and its base location, the encoded transient
// settings, the agent state value.
int32_t AgentForcedRunMarker();
bool AgentTestMode();
std::string AgentTestBase();
std::string AgentTransientList();
void SetAgentStateValue(int32_t state);

}  // namespace kx
