// Fuzz target for the directory-variable expansion. The input is split at
// NUL bytes into: options byte + suffix, the text, the user variables, the
// service-folder list and the install folder. The provider gives fixed
// values, some holding variable names, brackets and backslashes, so that
// values are scanned by later replacements.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sys/dirvars.h"

namespace {

std::vector<std::string> Split(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && parts.size() < 5) parts.emplace_back();
        else parts.back() += static_cast<char>(data[i]);
    }
    parts.resize(5);
    return parts;
}

kx::DirVarsProvider FuzzProvider() {
    kx::DirVarsProvider p;
    p.account = [](kx::DirAccount a) {
        switch (a) {
        case kx::DirAccount::LoggedUserName: return std::string("<UserName>");
        case kx::DirAccount::UserName: return std::string("Owner<");
        case kx::DirAccount::CompanyName: return std::string(">Acme");
        case kx::DirAccount::ComputerName: return std::string("<ComputerName>");
        case kx::DirAccount::CurrentDomainName: return std::string();
        }
        return std::string();
    };
    p.folder = [](kx::DirFolder f) {
        switch (f) {
        case kx::DirFolder::Windows: return std::string("C:\\WINDOWS\\");
        case kx::DirFolder::System: return std::string("C:\\WINDOWS\\<WinDir>\\SYSTEM32");
        case kx::DirFolder::Temp: return std::string("\\\\");
        case kx::DirFolder::Origin: return std::string("D");
        case kx::DirFolder::User: return std::string();
        default: return "F:\\..\\f" + std::to_string(static_cast<int>(f));
        }
    };
    p.runTimeDir = [](int n) { return n % 2 ? "<RunTimeDir_" + std::to_string(n + 1) + ">" : std::string("\\..\\"); };
    p.now = [] { return 46362.378; };
    p.longMonthName = [](int m) { return m == 5 ? std::string() : "<Date=" + std::to_string(m); };
    p.dateSeparator = "<";
    p.timeSeparator = "\\\\";
    p.isLeadByte = [](unsigned char c) { return c >= 0x81 && c <= 0x9F; };
    // Deterministic and bounded: a resolved path never grows much.
    p.fullPath = [](const std::string& path) { return path.size() > 3 ? path.substr(0, path.size() - 3) : path; };
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    static const kx::DirVarsProvider provider = FuzzProvider();
    const std::vector<std::string> parts = Split(data, size);
    const std::string& head = parts[0];
    const unsigned options = head.empty() ? 0 : static_cast<unsigned char>(head[0]);
    const std::string suffix = head.size() > 1 ? head.substr(1, 4) : std::string();
    kx::ClearExpansionInputs();
    kx::SetUserVariables(parts[2]);
    kx::SetServiceDirList(parts[3]);
    kx::SetInstallDirs(parts[4], parts[4].substr(0, parts[4].size() / 2), "<InstallDir>");
    kx::SetLastExitCode(static_cast<int32_t>(size) - 100);
    kx::SetRequiredFreeSpace(options & 8 ? 1e300 : static_cast<double>(size) * 123456.0);
    if (options & 16) kx::SetValueProvider([](const std::string& key) { return "<" + key + ">"; });
    const std::string out =
        kx::ExpandVariablesWith(provider, parts[1], suffix, options & 1, options & 2, options & 4);
    // A text without a variable comes back unchanged unless dot-dots are resolved.
    if (!(options & 1) && parts[1].find('<') == std::string::npos && out != parts[1]) __builtin_trap();
    return 0;
}
