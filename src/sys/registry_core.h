// Registry paths, value texts and ini numbers: the portable parts of the
// registry and ini helpers (sys/registry.h).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace kx {

// --- portable parts --------------------------------------------------------

// Root keys by their numeric handle values.
constexpr uint32_t kRootClassesRoot = 0x80000000u;
constexpr uint32_t kRootCurrentUser = 0x80000001u;
constexpr uint32_t kRootLocalMachine = 0x80000002u;
constexpr uint32_t kRootUsers = 0x80000003u;
constexpr uint32_t kRootCurrentConfig = 0x80000005u;
constexpr uint32_t kRootDynData = 0x80000006u;

// Registry value types that the value text treats specially.
constexpr uint32_t kRegTypeDword = 4;
constexpr uint32_t kRegTypeMultiSz = 7;

// Size of the buffer for registry values and private-profile strings.
constexpr size_t kRegValueBufferSize = 10241;

// The system's own settings are read in the normal registry view; nothing
// changes this.
constexpr bool DefaultRegistryView64 = false;

// Root key of a name, compared after upper-casing: "HKEY_CLASSES_ROOT"/"HKCR",
// "HKEY_CURRENT_USER"/"HKCU", "HKEY_LOCAL_MACHINE"/"HKLM", "HKEY_USERS"/"HKU",
// "HKEY_CURRENT_CONFIG"/"HKCC", "HKEY_DYN_DATA"/"HKDD"; any other name gives
// HKEY_CURRENT_USER.
uint32_t RootKeyCodeFromName(const std::string& name);

// Splits a trimmed path: without a leading "HK" (any case) the root is
// HKEY_CURRENT_USER and the sub-key the whole path; with it, a path without
// "\" is a root key alone (empty sub-key), otherwise the part before the
// first "\" names the root and the rest is the sub-key.
void SplitRegistryPathCode(const std::string& path, uint32_t& rootCode, std::string& subKey);

// Text of a registry value of `type` whose data are `data` (the bytes the
// query returned): a 4-byte DWORD as unsigned decimal; a multi-string of
// more than 2 bytes without its trailing zero bytes, every remaining zero
// byte written as "<0>" ("a", "b" -> "a<0>b"); anything else its bytes up to
// the first zero byte (strings are not expanded).
std::string RegistryValueText(uint32_t type, const std::string& data);

// The registry path of the system's "CurrentVersion" key: under
// "...\Microsoft\Windows\..." on the old family, "...\Windows NT\..." on NT.
std::string CurrentVersionKeyFor(bool winNT);

// A private-profile value as a 64-bit integer; `def` when the text is no
// decimal number.
int64_t IniInt64Value(const std::string& text, int64_t def);

}  // namespace kx
