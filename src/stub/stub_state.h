// Process-wide state of the stub, set up at start and read by every role: the
// package of the running executable, the agent flag and the command line.
#pragma once
#include <string>

#include "package/packx.h"

namespace kx {

// Opens the package information of the running executable and sets the agent
// flag and the agent log switch from it.
void LoadStubState();
// Frees the package information.
void FreeStubState();

// The package information of the running executable (empty outside
// LoadStubState .. FreeStubState).
const TGFileInfo& OwnPackage();
// The command line as the system gives it, program name included.
const std::string& StubCommandLine();
// The package marks this executable as an auto-update agent.
bool ThisIs_AutoUpdateProg();
// An agent running under the package's agent name.
bool ThisIs_Plain_AutoUpdate_Exe();
// An agent running as "X_" + the package's agent name.
bool ThisIs_X_AutoUpdate_Exe();

// Texts of the package's language block in the language chosen for this
// process (the built-in English default when the block has none).
std::string LangString(const std::string& key, const std::string& def);
int LangCharset();
int LangFontSize();
std::string LangFontName();

// The process's exit code: 0 until a setup run hands on its engine's code.
void SetStubExitCode(int code);
int StubExitCode();

}  // namespace kx
