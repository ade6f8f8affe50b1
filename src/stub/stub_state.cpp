// Process-wide state of the stub.
#include "stub/stub_state.h"

#include <windows.h>

#include "diag/kdebug.h"
#include "package/langres.h"
#include "util/utils.h"
#include "util/winutils.h"

namespace kx {

namespace {

TGFileInfo g_ownPackage;
std::string g_commandLine;
bool g_isAutoUpdateProg = false;
int g_exitCode = 0;

// File name of the running executable, extension included.
std::string RunningFileName() {
    const std::string path = ExePath();
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The running file name compared with `prefix` + the package's agent name,
// both trimmed, without regard to case. No agent name never matches.
bool RunningNameIs(const std::string& prefix) {
    std::string agent = Trim(g_ownPackage.AgentExeName());
    return !agent.empty() && SameText(Trim(RunningFileName()), prefix + agent);
}

}  // namespace

void LoadStubState() {
    const char* cmd = GetCommandLineA();
    g_commandLine = cmd ? cmd : "";
    g_ownPackage.Create(ExePath());
    g_isAutoUpdateProg = g_ownPackage.IsAutoUpdate();
    SetLogEnabled(g_isAutoUpdateProg && g_ownPackage.DebugLogOn());
}

void FreeStubState() { g_ownPackage = TGFileInfo(); }

const TGFileInfo& OwnPackage() { return g_ownPackage; }
const std::string& StubCommandLine() { return g_commandLine; }
bool ThisIs_AutoUpdateProg() { return g_isAutoUpdateProg; }
bool ThisIs_Plain_AutoUpdate_Exe() { return g_isAutoUpdateProg && RunningNameIs(""); }
bool ThisIs_X_AutoUpdate_Exe() { return g_isAutoUpdateProg && RunningNameIs("X_"); }

std::string LangString(const std::string& key, const std::string& def) {
    return LangStringOf(g_ownPackage.LangBlock(), key, def);
}
int LangCharset() { return LangCharsetOf(g_ownPackage.LangBlock()); }
int LangFontSize() { return LangFontSizeOf(g_ownPackage.LangBlock()); }
std::string LangFontName() { return LangFontNameOf(g_ownPackage.LangBlock()); }

void SetStubExitCode(int code) { g_exitCode = code; }
int StubExitCode() { return g_exitCode; }

}  // namespace kx
