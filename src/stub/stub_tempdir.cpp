// The setup's temporary folder.
#include "stub/stub_tempdir.h"

#include "package/unpack.h"

namespace kx {

namespace {
std::string g_madeTempDir;
}  // namespace

std::string UseSetupTempDir() {
    g_madeTempDir = SetupTempDir();
    return g_madeTempDir;
}

std::string MadeSetupTempDir() { return g_madeTempDir; }

}  // namespace kx
