// Names, command lines and role choices the stub derives from its own path,
// its package and its command line. Plain functions of their inputs.
#pragma once
#include <cstdint>
#include <string>

namespace kx {

// Longest window class name the system registers.
constexpr size_t kMaxClassNameLength = 255;

// The file name of a path (after the last "\" or "/").
std::string FileNameOf(const std::string& path);
// A file name without its last extension ("Agent.exe" -> "Agent", "a.b.c" -> "a.b").
std::string WithoutLastExtension(const std::string& fileName);

// Window class of the stub window, which is also the single-instance key:
// for an agent package ".AutoUpdate." + the running file name without its
// last extension; otherwise the full path of the running executable. A path
// longer than a class name may be keeps its last 255 characters, so that the
// class can still be registered and found.
std::string StubClassNameOf(bool agentPackage, const std::string& exePath);
// Window class of a running agent copy: ".AutoUpdate.X_" + the agent name
// without its last extension.
std::string XAgentClassNameOf(const std::string& agentExeName);
// The agent copy beside the running executable: its folder + "X_" + its file name.
std::string XAgentFilePathOf(const std::string& exePath);
// The temporary copy of a spanned setup: `tempDir` + "\Y_" + the running file name.
std::string SpanCopyPathOf(const std::string& tempDir, const std::string& exePath);
// Parameters of the temporary span copy: the stub's own parameters, then
// " /SpanCdLvl=2 /SpanDiskFName1=" + the quoted first volume (path + ".001")
// and " /OriginExe=" + the quoted path of the running executable; trimmed.
std::string SpanRestartParamsOf(const std::string& paramsLine, const std::string& exePath);

// The value of "/SpanCdLvl=": 1 when absent or not a number.
int64_t SpanLevelOf(const std::string& commandLine, const std::string& exePath);

// The agent tick counter after the "/SleepX=" switch: -n for a value n >= 0
// (bounded to the counter's range), else unchanged.
int32_t TimerCountAfterSleepSwitch(int32_t current, int64_t sleepX);

// The role a process takes.
enum class StubRole {
    AlreadyRunning,  // a window of its class exists: another process plays the role
    PlainAgent,      // the agent under its installed name: makes and steers the agent copy
    XAgent,          // the agent copy: window and update cycle, then removes itself
    SpanRestart,     // a spanned setup started from its disk: restarts from a temporary copy
    Window,          // a setup (or the temporary span copy): window and setup flow
};
StubRole ChooseStubRole(bool classWindowExists, bool plainAgent, bool xAgent, bool spanLevel1);

}  // namespace kx
