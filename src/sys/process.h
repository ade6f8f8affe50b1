// Process viewer: questions about other running programs given only the path
// (or file name) of their executable, and acting on the answer: post a
// message to the program's main window, close it, make it quit, terminate
// it, and wait until it has gone. Nothing is kept between calls; every
// question lists the processes anew. PSAPI and Tool Help are looked up at
// run time; where they are missing the lists are empty and the answer is 0 /
// false.
//
// Process ids are 32-bit; 0 means that no process was found. fullPathOnly
// says that a process may match only by its full executable path (or its
// short form), not by its bare file name.
#pragma once
#include "sys/process_core.h"

#ifdef _WIN32
#include <windows.h>

namespace kx {

// True while a program with that executable runs. The path may be quoted.
// On NT systems the file name decides; a program is seen through its
// top-level windows except on Windows XP (see GetProcessList).
bool IsProcessRunning(const std::string& path);
// NT family: the id of a process of GetProcessList(fullPathOnly) whose
// executable matches the path (only its file name unless fullPathOnly), or
// whose executable's short form matches the path's short form. The last
// listed match wins.
uint32_t FindProcessInList(const std::string& path, bool fullPathOnly);
// The Tool Help snapshot; the last matching entry wins.
uint32_t FindProcessByToolHelp(const std::string& path, bool fullPathOnly);
// The process-status interface (first module of each process); processes
// are asked from the last id to the first, the first match wins.
uint32_t FindProcessByModules(const std::string& path, bool fullPathOnly);
// The image name of the path in the CSV output of "tasklist.exe" (from the
// system folder); 0 when the program cannot be run.
uint32_t FindProcessByTasklist(const std::string& path);
// Delimited list "|exe=id|...". On Windows XP every process that can be
// opened (the process-status interface); elsewhere one item per top-level
// window. Executables are full paths when fullPaths, else file names.
std::string GetProcessList(bool fullPaths);
// Executable of the process that owns the window: its full path where the
// system can tell, else the Tool Help entry's file field; empty when the
// process is not found.
std::string GetWindowExePath(HWND window);
// Every top-level window with its process, executable, class, thread, title
// and visibility (CollectAll set).
TProcessData EnumProcessWindows();
// The same with the search key of `data` (CollectAll false stops early).
void EnumProcessWindows(TProcessData& data);
// The main window of the program: its process id is found by the means the
// system version allows (MainWindowSource), then its top-level windows are
// ranked (TAnalizer). nullptr when there is none.
HWND FindMainWindow(const std::string& path, bool fullPathOnly);
// Posts (never sends) the message to the program's main window; false when
// no main window was found or the post failed.
bool PostProcessMessage(const std::string& path, bool fullPathOnly, UINT message, WPARAM wParam, LPARAM lParam);
// Posts WM_CLOSE (wParam 15, lParam 255) to the main window; when waitMs > 0
// then waits with WaitForProcessExit(path, waitMs). The result is the post's.
bool CloseProcessWindow(const std::string& path, bool fullPathOnly, uint32_t waitMs);
// Posts WM_QUIT (wParam 15, lParam 255) to the main window.
bool QuitProcessWindow(const std::string& path, bool fullPathOnly);
// Terminates the program's process with exit code 0. False when no process
// was found or the termination failed.
bool KillProcess(const std::string& path, bool fullPathOnly);
// Returns when the program no longer runs, or after more than timeoutMs
// (1000 when 0); window messages run meanwhile.
void WaitForProcessExit(const std::string& path, uint32_t timeoutMs);
// Returns when no top-level window of that class (and title, when given)
// exists; window messages run meanwhile. Returns at once when both are empty.
void WaitWhileWindowExists(const std::string& className, const std::string& title = "");
// The system's short form of a path; empty when it has none.
std::string ShortPathOf(const std::string& path);

}  // namespace kx
#endif
