// The announcement of a new version.
#include "stub/stub_inform.h"

#include <windows.h>

#include "agent/decision.h"
#include "diag/kdebug.h"
#include "package/packx.h"
#include "stub/stub_agentmsg.h"
#include "stub/stub_perform.h"
#include "stub/stub_perform_settings.h"
#include "stub/stub_win.h"
#include "sys/files.h"
#include "sys/registry.h"
#include "ui/krichedit.h"
#include "util/utils.h"
#include "util/winutils.h"

namespace kx {

namespace {

// The state value set while the inform file is being fetched.
constexpr int32_t kAgentDownloading = 2;

void Trace(const std::string& text) { DebugOut() << GetCurrentProcessId() << text << dendl; }

}  // namespace

// The announcement needs both the update download address and the inform file name; if either is
// empty, nothing is downloaded or shown and false is returned.
bool PerformAutoInform() {
    LogLine("PerformAutoInform() - START ");
    Trace(" ==== PerformAutoInform-1 ====");
    bool result = false;
    const UpdateOffer offer = ReadUpdateOffer();
    if (!offer.downloadUrlUpdate.empty() && !offer.nameOfInformFile.empty()) {
        Trace(" ==== PerformAutoInform-2 ====");
        SetAgentStateValue(kAgentDownloading);
        AgentNotify(kNotifyFileDownload, 1);
        std::string error;
        const bool ok = DownloadFileAU(offer.downloadUrlUpdate, offer.nameOfInformFile, DownloadKind::Inform, error);
        // Sent whether the download succeeded or not, so every start notice (1) is followed by an
        // end notice (2).
        AgentNotify(kNotifyFileDownload, 2);
        if (ok) {
            Trace(" ==== PerformAutoInform-3 ====");
            // Only the file-name part of NameOfInformFile is used, so the downloaded file is
            // looked for beside the executable even when the name includes folders.
            const std::string informPath = ExeDir(true) + FileNamePart(offer.nameOfInformFile);
            std::string token, body;
            // SplitInformText divides the file into token and body; only the body reaches the
            // dialog.
            SplitInformText(ReadFilePart(informPath), token, body);
            const AgentLook look = ReadAgentLook();
            InformDialogParams p;
            p.owner = MainWindow();
            p.title = AgentText("s34");
            p.buttonCaption = AgentText("s35");
            p.charset = look.charset;
            p.fontSize = look.fontSize;
            p.fontName = look.fontName;
            p.rightToLeft = false;
            p.width = offer.informWidth;
            p.height = offer.informHeight;
            // The dialog's button opens DownloadURL_INFORM, while the file itself was fetched from
            // DownloadURL_UPDATE.
            p.address = offer.downloadUrlInform;
            p.body = body;
            p.openAddress = OpenWebAddress;
            result = ShowInformDialog(p);
            // VersionOriginal is written only when the dialog returned true; a failed write is
            // logged but does not change the result.
            if (result && !WriteVersionOriginal(offer.versionNew))
                LogLine("ERROR: VersionOriginal not written to " + OriginalFilePathOfAgent() + " --- " +
                        LastErrorText());
            Trace(" ==== PerformAutoInform-4 ====");
        }
    }
    LogLine("PerformAutoInform() - END " + BoolText(result));
    return result;
}

}  // namespace kx
