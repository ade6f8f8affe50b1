// Command-line switches. One syntax for every switch of the system: "/NAME=value"
// (a value runs to the next " /" or the end and may hold blanks; quotes never
// reach a value) and bare words such as "/hide". The functions ending in "Of"
// are plain functions of the command line and the running executable's path;
// the short forms read the running process (Windows only).
#pragma once
#include <cstdint>
#include <string>

namespace kx {

std::string GetParamsLineOf(const std::string& commandLine, const std::string& exePath);
std::string GetSwitchStrOf(const std::string& commandLine, const std::string& exePath, const std::string& name,
                           const std::string& def);
int64_t GetSwitchIntOf(const std::string& commandLine, const std::string& exePath, const std::string& name,
                       int64_t def);
bool HasSwitchOf(const std::string& commandLine, const std::string& exePath, const std::string& name);

#ifdef _WIN32
std::string GetParamsLine();
std::string GetSwitchStr(const std::string& name, const std::string& def);
int64_t GetSwitchInt(const std::string& name, int64_t def);
bool HasSwitch(const std::string& name);
#endif

}  // namespace kx
