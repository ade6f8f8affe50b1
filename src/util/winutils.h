// Windows-side general utilities: system facts, folders of the running program,
// the high-resolution clock and the message-pumping waits.
#pragma once
#ifdef _WIN32
#include <windows.h>
#include <cstdint>
#include <string>

namespace kx {

// --- operating system ---------------------------------------------------
bool IsWinNT();
bool IsWinXP();
bool IsWin8OrLater();
bool Is64BitWindows();
bool IsServer();
void GetOSInfo(std::string& version, std::string& name, std::string& servicePack, int& build, uint32_t& osMask);
uint32_t OSMask();

// --- folders and the executable -----------------------------------------
std::string WithBackslash(const std::string& path, bool add);
std::string WithoutBackslash(const std::string& path);
std::string ExePath(bool nameOnly = false);
std::string ExeDir(bool withBackslash = true);
std::string WindowsDir(bool withBackslash = true);
std::string SystemDir(bool withBackslash = true);
std::string TempDir(bool withBackslash = true);

// File version of `fileName` (the running executable when empty) as "a.b.c.d";
// passed through FormatVersion when width > 1 or parts < 4. Empty on failure.
std::string GetExeVersion(const std::string& fileName, int width = 1, int parts = 4);

// LogStamp of the current local time with the user locale's date and time separators.
std::string LogStampNow();
// The user locale's date and time separators ("/" and ":" when it has none).
char LocaleDateSeparator();
char LocaleTimeSeparator();

// --- clock and message pumping ------------------------------------------
int64_t MilliTicks();
void YieldX(DWORD sleepMs);
void YieldFor(DWORD durationMs, DWORD stepMs = 0);
void SetAutoPlayCancel(bool on);
UINT AutoPlayCancelMessage();

}  // namespace kx
#endif
