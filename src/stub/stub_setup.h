// The setup run, started by the stub window's first timer tick: where the
// setup files come from (the stub's own package, a spanned set of volume
// files, or a setup file fetched over HTTP), the temp-space question, the
// extraction, and the engine with its command line, atom, dialog windows
// and exit code.
#pragma once
#include <windows.h>

#include <string>

#include "package/launch_core.h"
#include "package/packx.h"

namespace kx {

// Runs the whole setup from the first tick of the stub window `window`:
// stops the timer, obtains and extracts the setup files, runs the engine,
// removes the setup's temporary folder and ends the message loop.
void SetupTimerTick(HWND window);

// Uses the setup file `name` from the folder `base` when it lies there, else
// downloads it from base + "/" + name into the temp folder (asking first when
// the package wants it); runs it when its token matches the running
// package's, and deletes a downloaded file afterwards. Errors are shown.
void DownloadSetupFile(const std::string& targetFolder, const std::string& base, const std::string& name);

// Extracts `source` into `targetFolder` (another drive's temp folder when the
// temp drive is short of space), starts the engine of its main line and waits
// for it and its dialog windows. The engine's exit code becomes the stub's.
// `agentName` not empty: the agent executable of that name is written beside
// the extracted files. True when the engine removed the run's atom (it ran
// to completion).
bool LaunchSetup(const std::string& targetFolder, const std::string& source, const std::string& agentName,
                 bool foregroundOp, const std::string& params);

// Asks about the temp drive when the package wants the notice or the drive
// is short of space; true to go on (also when nothing had to be asked).
bool AskTempSpace(const std::string& targetFolder, const TGFileInfo& package);

// True when `folder` exists and its drive has more bytes free than the
// package of `source` needs there.
bool TempDirHasRoom(const std::string& folder, const std::string& source);

}  // namespace kx
