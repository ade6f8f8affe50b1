// The setup's temporary folder as the stub window and the span restart use
// it. The folder itself belongs to extraction (SetupTempDir).
#pragma once
#include <string>

namespace kx {

// The setup's temporary folder, made empty on first use (SetupTempDir);
// remembered as made by this process.
std::string UseSetupTempDir();
// The setup's temporary folder when this process has made it, else empty
// (nothing to remove). Knows the folders made through UseSetupTempDir.
std::string MadeSetupTempDir();

}  // namespace kx
