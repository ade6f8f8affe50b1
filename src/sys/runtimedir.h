// Run-time folders of the running system: up to eight folders described by
// rules (see sys/runtimedir_core.h), resolved against the registry and the
// drives of this machine on first use and kept for the process. The drive
// searches walk whole drives; they never enter junctions or symbolic links.
#pragma once
#include "sys/runtimedir_core.h"

#ifdef _WIN32
#include <functional>
#include <string>

namespace kx {

// The folder that the rules of `descriptor` give, without a trailing
// backslash; empty when none does. When asked by the descriptor, a missing
// folder shows the error box with the language ini file's "RunTimeDir_01"
// message and sets the flag of RunTimeDirMissing.
std::string ResolveRunTimeDir(const std::string& descriptor);
// Run-time folder n (1 to 8): resolved on first use, then kept.
std::string GetRunTimeDir(int n);
// Sets descriptor n (1 to 8; all empty at start) and forgets its folder.
void SetRunTimeDirDescriptor(int n, const std::string& descriptor);
// Every descriptor empty, every folder forgotten, the flag cleared.
void ClearRunTimeDirs();
// True once a descriptor that asks for it found no folder.
bool RunTimeDirMissing();
// The optional hooks: before each drive search, at the end of every
// resolution. None is installed at start.
void SetRunTimeDirHooks(std::function<void()> beforeSearch, std::function<void()> afterResolve);

// Drive searches (fixed: drive type 3, network: 4).
// The first file `name` in the folder trees of the drives C to Z of the kind.
std::string FindFileOnDrives(const std::string& name, DriveKind kind);
// The first folder whose path ends with "\" + `name`, or the full path `name`.
std::string FindDirOnDrives(const std::string& name, DriveKind kind);
// The same search in one folder tree (a path without trailing backslash).
std::string FindFileInFolderTree(const std::string& root, const std::string& name);
std::string FindFolderInFolderTree(const std::string& root, const std::string& name);

}  // namespace kx
#endif
