// Names, command lines and role choices of the stub.
#include "stub/stub_names.h"

#include <limits>

#include "util/switches.h"
#include "util/utils.h"

namespace kx {

std::string FileNameOf(const std::string& path) {
    // Both kinds of slash count; a path with neither is already a file name.
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithoutLastExtension(const std::string& fileName) {
    // Only the last dot is cut: "a.b.exe" becomes "a.b", and a name without a dot stays as it is.
    size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

std::string StubClassNameOf(bool agentPackage, const std::string& exePath) {
    // Agent packages get the prefixed name; other runs use the full path, keeping only its last
    // kMaxClassNameLength characters when it is longer, so the file name at the end survives.
    if (agentPackage) return ".AutoUpdate." + WithoutLastExtension(FileNameOf(exePath));
    if (exePath.size() <= kMaxClassNameLength) return exePath;
    return exePath.substr(exePath.size() - kMaxClassNameLength);
}

std::string XAgentClassNameOf(const std::string& agentExeName) {
    return ".AutoUpdate.X_" + WithoutLastExtension(agentExeName);
}

std::string XAgentFilePathOf(const std::string& exePath) {
    const std::string name = FileNameOf(exePath);
    // Puts "X_" in front of the file name in the same folder: "C:\p\a.exe" becomes "C:\p\X_a.exe".
    return exePath.substr(0, exePath.size() - name.size()) + "X_" + name;
}

std::string SpanCopyPathOf(const std::string& tempDir, const std::string& exePath) {
    return tempDir + "\\Y_" + FileNameOf(exePath);
}

std::string SpanRestartParamsOf(const std::string& paramsLine, const std::string& exePath) {
    // The result is trimmed, so an empty paramsLine leaves no leading space before /SpanCdLvl=2.
    return Trim(paramsLine + " /SpanCdLvl=2 /SpanDiskFName1=\"" + exePath + ".001\" /OriginExe=\"" + exePath + "\"");
}

int64_t SpanLevelOf(const std::string& commandLine, const std::string& exePath) {
    // The level is 1 when the switch is absent.
    return GetSwitchIntOf(commandLine, exePath, "/SpanCdLvl=", 1);
}

int32_t TimerCountAfterSleepSwitch(int32_t current, int64_t sleepX) {
    // A negative value leaves the count unchanged; otherwise the count becomes minus the value,
    // capped at INT32_MAX so the negation fits: 5 gives -5, and 3000000000 gives -2147483647.
    if (sleepX < 0) return current;
    const int64_t most = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(-(sleepX > most ? most : sleepX));
}

StubRole ChooseStubRole(bool classWindowExists, bool plainAgent, bool xAgent, bool spanLevel1) {
    // The checks run in order of priority: an existing window wins over every flag, then plain
    // agent, X agent and span level 1; only when all are false is the role Window.
    if (classWindowExists) return StubRole::AlreadyRunning;
    if (plainAgent) return StubRole::PlainAgent;
    if (xAgent) return StubRole::XAgent;
    if (spanLevel1) return StubRole::SpanRestart;
    return StubRole::Window;
}

}  // namespace kx
