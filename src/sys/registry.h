// Registry, ini-file and account helpers. Every operation yields the caller's
// default, an empty text or false on failure; none raises an error.
//
// A registry path is one text holding the root key and the sub-key separated
// by the first "\", e.g. "HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft". A path that
// does not begin with "HK" (any case) is a sub-key of HKEY_CURRENT_USER.
#pragma once
#include "sys/registry_core.h"

#ifdef _WIN32
#include <windows.h>

namespace kx {

// --- registry --------------------------------------------------------------

HKEY RootKeyFromName(const std::string& name);
void SplitRegistryPath(const std::string& path, HKEY& root, std::string& subKey);
// Opens the key of `path` for reading (KEY_READ, plus KEY_WOW64_64KEY with
// view64); a root key alone opens the root itself. The caller closes `key`.
bool OpenRegistryPath(const std::string& path, bool view64, HKEY& key);
// Value `valueName` (empty: the key's default value) of the key at `path`, as
// RegistryValueText; `def` when the key does not open, the value is missing
// or larger than the value buffer.
std::string ReadRegistryValue(const std::string& path, const std::string& valueName, const std::string& def,
                              bool view64);
std::string CurrentVersionKey();
// "RegisteredOwner" under CurrentVersionKey (64-bit view on 64-bit Windows),
// default GetLoggedUserName, trimmed.
std::string GetRegisteredOwner();
// "RegisteredOrganization" the same way, default empty, trimmed.
std::string GetRegisteredOrganization();

// --- ini files ---------------------------------------------------------------

// The private-profile string; `def` when the section or the key is empty (the
// file is then not read), the value is missing or empty.
std::string ReadIniString(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& def);
int64_t ReadIniInt64(const std::string& file, const std::string& section, const std::string& key, int64_t def);
// Writes the value (an empty value is written as "key=", not deleted). False
// when the file, section or key is empty, or the system refuses the write.
bool WriteIniString(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& value);
bool WriteIniInt64(const std::string& file, const std::string& section, const std::string& key, int64_t value);

// --- accounts, machine, windows, errors -----------------------------------------

std::string GetLoggedUserName();
std::string GetComputerNameText();
// Domain of an account on the local system; empty when the lookup fails.
std::string GetAccountDomain(const std::string& account);
std::string GetCurrentDomainName();
// Class name and title of a window; empty for no window.
std::string GetWindowClassText(HWND window);
std::string GetWindowTitleText(HWND window);
// The system's message for the calling thread's last error code.
std::string LastErrorText();
// The system's message for `code` (trailing line breaks and blanks removed);
// empty when the system has none.
std::string SystemErrorText(DWORD code);

}  // namespace kx
#endif
