// Signed updates on the agent's side. An installation that writes a public
// key into its ".original" file ([Security] UpdatePublicKey) accepts a
// downloaded update setup or inform file only when, besides the package
// token, the publisher's signature from the ".INFO" file verifies with that
// key: SignatureOfUpdateFile in [NewSetup], SignatureOfInformFile in
// [AutoInform]. Without a key the token alone decides, as before.
#pragma once
#include <string>

#include "agent/signature_core.h"

namespace kx {

// The installation's choice, read from the ".original" file each time (it
// may change between checks); `keyXY` gets the key, `error` the reason of a
// key that does not parse.
UpdateTrust AgentUpdateTrust(std::string& keyXY, std::string& error);

// One agent-log line, before a fetched update setup or inform file is
// tested (at most one per check), telling how it will be accepted: on the
// token alone (no key), or that a key which does not parse refuses every
// download. Nothing when a sound key is configured.
void LogUpdateTrust();

// The signature part of the acceptance test of a downloaded update setup
// (`updateSetup` true) or inform file at `path` that passed the token test:
// true without a key; with one, true only when the ".INFO" signature line
// verifies; false for a key that does not parse. Logs every refusal with its
// reason.
bool DownloadSignatureAccepted(bool updateSetup, const std::string& path);

// The message of a refused signature: s36 of section AutoUpdate.
std::string BadSignatureText();

}  // namespace kx
