// Performing an update in the agent copy: fetching a file of the offer
// (information file, update setup, inform file) from an HTTP address, a
// drive folder or a network path; asking the user as the offer says;
// shutting the installed program down; running the update setup through the
// setup launch flow; restarting the program and then the agent itself.
#pragma once
#include <string>

#include "agent/perform_core.h"

namespace kx {

// Fetches `file` (only its file-name part counts) from `base`: a copy from a
// folder location when base + "\" + name is a file, else a download from
// base + "/" + name when the computer is online (never in test mode, where
// the test base location replaces `base`). The information file goes to the
// ".INFO" path; the update setup and the inform file to the agent's folder,
// where they must pass the token test (a foreign file is deleted and shown
// as "Bad Secret Token!"). `error` is the download's error text. True when
// the file arrived (and was accepted).
bool DownloadFileAU(const std::string& base, const std::string& file, DownloadKind kind, std::string& error);

// The whole update: confirmations, download, shut-down, the update setup
// with "/OriginalInfoFile=", VersionOriginal, the finish message and the
// program's restart. True when the update setup ran and acknowledged its
// completion.
bool PerformAutoUpdate();

// Replaces the running agent by a fresh process of the installed agent
// program (" /_ZZ=99 /WAIT=10 /TRANSIENT=..."), then destroys the agent
// window. Nothing while a shutdown countdown runs.
void ReStartAutoUpdateExe();

// Opens a web address with the shell, shown normally. Only "http://" and
// "https://" addresses are opened; any other text is refused and logged.
bool OpenWebAddress(const std::string& address);

// Starts a program hidden or shown; the program is named apart from its
// command line. False (with the system's error logged) when it did not start.
bool StartAgentProgram(const StartCommand& command, int showState);

}  // namespace kx
