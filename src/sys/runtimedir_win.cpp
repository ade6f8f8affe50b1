// Run-time folders against the registry and the drives of this machine.
#include <windows.h>

#include "package/langres.h"
#include "sys/files.h"
#include "sys/registry.h"
#include "sys/runtimedir.h"
#include "ui/kmsgbox.h"
#include "util/winutils.h"

namespace kx {

namespace {

// Shared by GetRunTimeDir, SetRunTimeDirDescriptor and ClearRunTimeDirs; Get is handed
// ResolveRunTimeDir to turn a numbered descriptor into a folder.
RunTimeDirTable g_table;
// Set only through the markMissing member of each Machine() system, read by RunTimeDirMissing and
// reset only by ClearRunTimeDirs.
bool g_missing = false;
// Stored by SetRunTimeDirHooks and copied into every Machine() system, so a hook set later applies
// from the next resolve or search on; empty until set.
std::function<void()> g_beforeSearch;
std::function<void()> g_afterResolve;

// Appends to `entries` without clearing it and filters nothing the search returns; false only when
// the folder cannot be opened, leaving `entries` as it was.
bool ListFolder(const std::string& folder, std::vector<DirEntry>& entries) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    do {
        DirEntry e;
        e.name = fd.cFileName;
        e.folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        e.hidden = (fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN) != 0;
        // A reparse point counts as a link, so junctions and symbolic links alike set `link`.
        e.link = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        entries.push_back(std::move(e));
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return true;
}

// Any kind other than Fixed tests for a remote drive; for letter 'D' the root asked about is
// "D:\".
bool DriveIs(char letter, DriveKind kind) {
    const char root[] = {letter, ':', '\\', 0};
    const UINT type = GetDriveTypeA(root);
    return kind == DriveKind::Fixed ? type == DRIVE_FIXED : type == DRIVE_REMOTE;
}

void ShowNotFound(const std::string& shownName) {
    // The message comes from the language resources under the run-time-folder key, with the
    // default text when none is there, and `shownName` handed in for the message to show.
    MsgError(0, LangIniMessage(kRunTimeDirMessageKey, kRunTimeDirMessageDefault, shownName));
}

// Built anew on each call so the current hooks are taken; every search and resolve below runs
// against this live machine.
RunTimeDirSystem Machine() {
    RunTimeDirSystem s;
    s.registryValue = [](const std::string& key, const std::string& name, bool view64) {
        // The empty default makes a missing value come back as empty text; the registry view is
        // chosen per call.
        return ReadRegistryValue(key, name, "", view64);
    };
    s.folderExists = [](const std::string& p) { return FolderExists(p); };
    s.fileExists = [](const std::string& p) { return FileExists(p); };
    s.driveIs = DriveIs;
    s.listFolder = ListFolder;
    s.pump = [] { YieldX(0); };
    s.beforeSearch = g_beforeSearch;
    s.afterResolve = g_afterResolve;
    s.notFound = ShowNotFound;
    s.markMissing = [] { g_missing = true; };
    // Lead bytes follow the system's active code page.
    s.isLeadByte = [](unsigned char c) { return IsDBCSLeadByte(c) != 0; };
    return s;
}

}  // namespace

std::string ResolveRunTimeDir(const std::string& descriptor) { return ResolveRunTimeDirWith(Machine(), descriptor); }

std::string GetRunTimeDir(int n) { return g_table.Get(n, ResolveRunTimeDir); }

void SetRunTimeDirDescriptor(int n, const std::string& descriptor) { g_table.SetDescriptor(n, descriptor); }

// The missing flag is cleared with the table, so RunTimeDirMissing reports only what happened
// after this call.
void ClearRunTimeDirs() {
    g_table.Clear();
    g_missing = false;
}

bool RunTimeDirMissing() { return g_missing; }

void SetRunTimeDirHooks(std::function<void()> beforeSearch, std::function<void()> afterResolve) {
    g_beforeSearch = std::move(beforeSearch);
    g_afterResolve = std::move(afterResolve);
}

std::string FindFileOnDrives(const std::string& name, DriveKind kind) {
    return FindFileOnDrivesWith(Machine(), name, kind);
}

std::string FindDirOnDrives(const std::string& name, DriveKind kind) {
    return FindDirOnDrivesWith(Machine(), name, kind);
}

std::string FindFileInFolderTree(const std::string& root, const std::string& name) {
    return FindFileInTree(Machine(), root, name);
}

std::string FindFolderInFolderTree(const std::string& root, const std::string& name) {
    return FindFolderInTree(Machine(), root, name);
}

}  // namespace kx
