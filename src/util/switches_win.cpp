// Switches of the running process: its command line as the system gives it.
#include <windows.h>

#include "util/switches.h"
#include "util/winutils.h"

namespace kx {

std::string GetParamsLine() { return GetParamsLineOf(GetCommandLineA(), ExePath()); }

std::string GetSwitchStr(const std::string& name, const std::string& def) {
    return GetSwitchStrOf(GetCommandLineA(), ExePath(), name, def);
}

int64_t GetSwitchInt(const std::string& name, int64_t def) {
    return GetSwitchIntOf(GetCommandLineA(), ExePath(), name, def);
}

bool HasSwitch(const std::string& name) { return HasSwitchOf(GetCommandLineA(), ExePath(), name); }

}  // namespace kx
