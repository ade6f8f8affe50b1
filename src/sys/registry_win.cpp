// Registry, private-profile and account queries on the Windows API.
#include "sys/registry.h"

#include <exception>
#include <vector>

#include "diag/kdebug.h"
#include "util/utils.h"
#include "util/winutils.h"

namespace kx {

namespace {

// Closes an opened registry key on every path.
class KeyHolder {
public:
    // Takes ownership of `key`; a null key is never closed.
    explicit KeyHolder(HKEY key) : key_(key) {}
    ~KeyHolder() {
        if (key_) RegCloseKey(key_);
    }
    // Copying is forbidden so that each key is closed exactly once.
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;

private:
    HKEY key_;
};

HKEY RootKeyOfCode(uint32_t code) {
    // The code goes through LONG before ULONG_PTR so that, on 64-bit builds, a code such as
    // 0x80000002 is sign-extended the same way the predefined HKEY constants are.
    return reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(static_cast<LONG>(code)));
}

}  // namespace

// --- registry ------------------------------------------------------------------

HKEY RootKeyFromName(const std::string& name) { return RootKeyOfCode(RootKeyCodeFromName(name)); }

void SplitRegistryPath(const std::string& path, HKEY& root, std::string& subKey) {
    uint32_t code = kRootCurrentUser;
    SplitRegistryPathCode(path, code, subKey);
    root = RootKeyOfCode(code);
}

bool OpenRegistryPath(const std::string& path, bool view64, HKEY& key) {
    // Cleared first, so `key` is null whenever false is returned.
    key = nullptr;
    HKEY root = nullptr;
    std::string subKey;
    SplitRegistryPath(path, root, subKey);
    REGSAM access = KEY_READ;
    if (view64) access |= KEY_WOW64_64KEY;
    HKEY opened = nullptr;
    // An empty sub-key, for a root alone, makes the call open the root key itself.
    if (RegOpenKeyExA(root, subKey.c_str(), 0, access, &opened) != ERROR_SUCCESS) return false;
    key = opened;
    return true;
}

std::string ReadRegistryValue(const std::string& path, const std::string& valueName, const std::string& def,
                              bool view64) {
    HKEY key = nullptr;
    if (!OpenRegistryPath(path, view64, key)) return def;
    // Closes the key on every return below.
    KeyHolder holder(key);
    std::string data(kRegValueBufferSize, '\0');
    DWORD type = 0;
    // `size` goes in as the buffer capacity and comes back as the number of bytes stored. A larger
    // value fails the query, and the caller then gets `def`.
    DWORD size = static_cast<DWORD>(data.size());
    const LONG rc = RegQueryValueExA(key, valueName.empty() ? nullptr : valueName.c_str(), nullptr, &type,
                                     reinterpret_cast<BYTE*>(&data[0]), &size);
    if (rc != ERROR_SUCCESS || size > data.size()) return def;
    // Trimmed to the bytes actually returned, so RegistryValueText sees, for example, exactly 4
    // bytes for a DWORD.
    data.resize(size);
    return RegistryValueText(type, data);
}

std::string CurrentVersionKey() { return CurrentVersionKeyFor(IsWinNT()); }

std::string GetRegisteredOwner() {
    // The 64-bit view on 64-bit Windows lets a 32-bit process read the native key. The default
    // name is looked up on every call, even when the value exists.
    return Trim(ReadRegistryValue(CurrentVersionKey(), "RegisteredOwner", GetLoggedUserName(), Is64BitWindows()));
}

std::string GetRegisteredOrganization() {
    return Trim(ReadRegistryValue(CurrentVersionKey(), "RegisteredOrganization", "", Is64BitWindows()));
}

// --- ini files -------------------------------------------------------------------

std::string ReadIniString(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& def) {
    // An empty section or key would make the system list the file's sections or
    // keys, and an empty file name would read the system's own ini file.
    if (file.empty() || section.empty() || key.empty()) return def;
    // The try covers the buffer allocation, which can throw; the system calls themselves report
    // failure through their return value.
    try {
        std::string buffer(kRegValueBufferSize, '\0');
        // The default is applied here rather than by the system, which would
        // strip its trailing blanks.
        const DWORD n = GetPrivateProfileStringA(section.c_str(), key.c_str(), "", &buffer[0],
                                                 static_cast<DWORD>(buffer.size()), file.c_str());
        // The system is given "" as its default, so 0 means the value is missing or empty, and the
        // caller's `def` is applied unchanged.
        if (n == 0) return def;
        // If the value fills the buffer, the system returns one less than its size. The clamp
        // keeps at most size - 1 characters, so the terminator never ends up in the text.
        buffer.resize(n < buffer.size() ? n : buffer.size() - 1);
        return buffer;
    } catch (const std::exception&) {
        DebugOut() << "EXCEPTION --- Utils.ReadIniString()  " << LastErrorText() << dendl;
        return def;
    }
}

int64_t ReadIniInt64(const std::string& file, const std::string& section, const std::string& key, int64_t def) {
    // The default goes in as text, so a missing value parses back to `def`; a non-numeric value
    // also yields `def`.
    return IniInt64Value(ReadIniString(file, section, key, IntToStr(def)), def);
}

bool WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value) {
    // A missing key or section would delete the key or the whole section.
    if (file.empty() || section.empty() || key.empty()) return false;
    // The system returns nonzero on success.
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str()) != 0;
}

bool WriteIniInt64(const std::string& file, const std::string& section, const std::string& key, int64_t value) {
    return WriteIniString(file, section, key, IntToStr(value));
}

// --- accounts, machine, windows, errors -----------------------------------------------

std::string GetLoggedUserName() {
    char buffer[256] = {};
    // `size` is in/out: the capacity in, the name's length out. A name too long for 256 bytes
    // fails and gives "".
    DWORD size = sizeof buffer;
    if (!GetUserNameA(buffer, &size)) return "";
    // Forces a terminator at the buffer's end before Trim reads the text.
    buffer[sizeof buffer - 1] = '\0';
    return Trim(buffer);
}

std::string GetComputerNameText() {
    char buffer[256] = {};
    DWORD size = sizeof buffer;
    // Same size handling as GetLoggedUserName.
    if (!GetComputerNameA(buffer, &size)) return "";
    buffer[sizeof buffer - 1] = '\0';
    return Trim(buffer);
}

std::string GetAccountDomain(const std::string& account) {
    DWORD sidSize = 0;
    DWORD domainSize = 0;
    SID_NAME_USE use = SidTypeUnknown;
    // This first call has no buffers, so it fails but reports the SID and domain sizes needed.
    LookupAccountNameA(nullptr, account.c_str(), nullptr, &sidSize, nullptr, &domainSize, &use);
    // A size of zero means the account could not be resolved.
    if (sidSize == 0 || domainSize == 0) return "";
    std::vector<char> sid(sidSize);
    // One byte more than reported, plus the forced terminator below, keeps the domain text
    // terminated.
    std::vector<char> domain(domainSize + 1, '\0');
    if (!LookupAccountNameA(nullptr, account.c_str(), sid.data(), &sidSize, domain.data(), &domainSize, &use))
        return "";
    domain.back() = '\0';
    return std::string(domain.data());
}

std::string GetCurrentDomainName() { return GetAccountDomain(GetLoggedUserName()); }

std::string GetWindowClassText(HWND window) {
    if (!window) return "";
    // GetClassNameA returns the number of characters copied, or 0 on failure; only those
    // characters are kept.
    std::vector<char> buffer(kRegValueBufferSize + 1, '\0');
    const int n = GetClassNameA(window, buffer.data(), static_cast<int>(buffer.size()));
    return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
}

std::string GetWindowTitleText(HWND window) {
    if (!window) return "";
    std::vector<char> buffer(102402, '\0');
    // 0 covers both a failed call and an empty title; either gives "".
    const int n = GetWindowTextA(window, buffer.data(), static_cast<int>(buffer.size()));
    return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
}

std::string SystemErrorText(DWORD code) {
    char buffer[1024] = {};
    // Language 0 lets the system choose the message language. IGNORE_INSERTS leaves any %1-style
    // placeholders literal instead of reading missing arguments.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                   buffer, sizeof buffer, nullptr);
    if (n == 0) return "";
    std::string text(buffer, n < sizeof buffer ? n : sizeof buffer - 1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
    return text;
}

std::string LastErrorText() {
    // Read first, because the FormatMessage call may itself change the thread's last error.
    const DWORD code = GetLastError();
    std::string text;
    try {
        text = SystemErrorText(code);
    } catch (const std::exception&) {
        text = "Error Reading \"SysUtils.SysErrorMessage(GetLastError)\"";
    }
    // Reading the message must not change the code that callers may still test.
    SetLastError(code);
    return text;
}

}  // namespace kx
