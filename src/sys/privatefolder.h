// Folders that only the current user, the Administrators and SYSTEM may use:
// the elevated stub extracts a setup into one and starts the engine from it,
// so a program of another user must not be able to plant a library there
// between the extraction and the engine's start.
#pragma once
#ifdef _WIN32
#include <string>

namespace kx {

// Creates `folder` (its parent must exist) with a protected access list that
// grants full control, inherited by everything made inside, to the current
// user, the Administrators group and SYSTEM, and to no one else; nothing is
// inherited from the parent. Fails when the folder exists already: a folder
// someone else made is never taken over. False with a reason in `error`.
bool CreatePrivateFolder(const std::string& folder, std::string& error);

}  // namespace kx
#endif
