// The shell's default action for a file or an address.
#include <windows.h>

#include <shellapi.h>

#include "sys/execpipe.h"

namespace kx {

bool ShellOpen(const std::string& file, const std::string& parameters, int showState) {
    if (file.empty()) return false;
    HINSTANCE result = ShellExecuteA(GetDesktopWindow(), nullptr, file.c_str(),
                                     parameters.empty() ? nullptr : parameters.c_str(), nullptr, showState);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace kx
