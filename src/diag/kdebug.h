// Diagnostics: the agent log file beside the executable, and the debug stream
// that stands in for standard output and reaches an outside viewer window
// and/or a debug file.
#pragma once
#include <exception>
#include <string>

namespace kx {

// Writes " --- where --- extra --- message" as one line to the debug stream.
void LogException(const std::exception& e, const std::string& where, const std::string& extra = "");

}  // namespace kx
