// Signed updates on the agent's side: the key from the ".original" file,
// the signature lines from the ".INFO" file, the check through bcrypt.dll.
#include "stub/stub_trust.h"

#include "diag/kdebug.h"
#include "package/unpack.h"
#include "stub/stub_perform_settings.h"
#include "sys/bcryptverify.h"
#include "sys/registry.h"

namespace kx {

// The key is read again on every call, with an empty default. TrustModeOfKey turns that text into
// the mode and fills `keyXY` or `error`.
UpdateTrust AgentUpdateTrust(std::string& keyXY, std::string& error) {
    return TrustModeOfKey(ReadIniString(OriginalFilePathOfAgent(), "Security", "UpdatePublicKey", ""), keyXY, error);
}

void LogUpdateTrust() {
    std::string xy, error;
    switch (AgentUpdateTrust(xy, error)) {
    case UpdateTrust::TokenOnly: LogLine(kTokenOnlyLogLine); break;
    case UpdateTrust::BadKey:
        LogLine("ERROR: Security: UpdatePublicKey of the .original file does not parse (" + error +
                "): every downloaded update and inform file is refused");
        break;
    // A sound key logs nothing here; each download's own check logs its outcome.
    case UpdateTrust::Signed: break;
    }
}

// The order matters. With no key, the file is accepted at once. A key that does not parse refuses
// every file. A sound key reads the matching ".INFO" signature line and verifies the file against
// it.
bool DownloadSignatureAccepted(bool updateSetup, const std::string& path) {
    std::string xy, error;
    const UpdateTrust mode = AgentUpdateTrust(xy, error);
    if (mode == UpdateTrust::TokenOnly) return true;
    if (mode == UpdateTrust::BadKey) {
        LogLine("ERROR: Bad Signature: UpdatePublicKey does not parse (" + error + "): " + path + " refused");
        return false;
    }
    const std::string info = InfoFilePathOfAgent();
    const std::string line = updateSetup ? ReadIniString(info, "NewSetup", "SignatureOfUpdateFile", "")
                                          : ReadIniString(info, "AutoInform", "SignatureOfInformFile", "");
    std::string rs;
    // The check starts as unverifiable, so a signature line that does not parse counts as not
    // verified, and `error` keeps the parse reason.
    SignatureCheck check = SignatureCheck::Unverifiable;
    if (ParseSignatureLine(line, rs, error)) check = VerifyFileSignature(path, xy, rs, error, ServiceMessageQueue);
    // True is passed as the token result, since this runs only for a file that already passed the
    // token test.
    const bool verified = AcceptDownloadedFile(mode, true, check == SignatureCheck::Verified);
    LogLine(std::string("Signature of ") + (updateSetup ? "the update setup " : "the inform file ") + path + ": " +
            (verified ? "verified" : "refused (" + error + ")"));
    return verified;
}

// Read from the installation's ".original" file, falling back to the built-in text.
std::string BadSignatureText() { return ReadIniString(OriginalFilePathOfAgent(), "AutoUpdate", "s36", kBadSignature); }

}  // namespace kx
