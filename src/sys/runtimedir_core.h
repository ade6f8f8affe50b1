// Run-time folders: up to eight folders that a setup describes by rules (an
// application's registered path, a registry value, a file or a folder looked
// for on the drives, a fixed path), resolved on first use and kept. The rules,
// the drive searches and the cache are portable; the values and the folder
// listings come from a RunTimeDirSystem.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sys/shelldir_core.h"

namespace kx {

// A descriptor: a delimited list of 22 items, counted from 0; a flag item is
// on only when it is exactly "1".
struct RunTimeDirDescriptor {
    bool appPath = false;        // 0: look the program up under the registered application paths
    std::string appName;         // 1: its file name; also the name shown when not found
    bool registry = false;       // 2: read a registry value
    std::string registryPath;    // 3: a key, or a key + "\" + a value name
    bool fileSearch = false;     // 4: search the drives for a file
    std::string fileName;        // 5
    bool fileOnFixed = false;    // 6
    bool fileOnNetwork = false;  // 7
    bool folderSearch = false;   // 8: search the drives for a folder
    std::string folderName;      // 9: a folder name, or a full path "X:\..."
    bool folderOnFixed = false;  // 10
    bool folderOnNetwork = false;  // 11
    bool fixedPath = false;      // 12
    std::string path;            // 13
    bool showNotFound = false;   // 16: show the not-found message
    bool markMissing = false;    // 17: set the run-time-folder-missing flag
    bool hookBeforeFileSearch = false;    // 18
    bool hookBeforeFolderSearch = false;  // 19
    int64_t appPathView = 0;     // 20: registry view mode of item 0
    int64_t registryView = 0;    // 21: registry view mode of item 2
};

RunTimeDirDescriptor ParseRunTimeDirDescriptor(const std::string& list);

// The registry views a view mode reads, in order (true: the 64-bit view):
// 0 the process-wide default view, 2 the 64-bit view, any other the normal
// view, and a mode above 2 the 64-bit view too when the normal one gave nothing.
std::vector<bool> RegistryViewsOfMode(int64_t mode);

// Registered application paths, one key per program file name.
extern const char kAppPathsKey[];

// The not-found message: its key in the language ini file and its default,
// in which "<?>" stands for the shown name.
extern const char kRunTimeDirMessageKey[];
extern const char kRunTimeDirMessageDefault[];

enum class DriveKind { Fixed, Network };

// One entry of a folder listing.
struct DirEntry {
    std::string name;
    bool folder = false;
    bool hidden = false;
    bool link = false;  // a reparse point: junction, symbolic link, mount point
};

// What the rules read and do. Every member may be left empty: a missing
// reader gives empty text (or false), a missing action does nothing.
struct RunTimeDirSystem {
    // Value `name` (empty: the key's default value) of the registry key
    // `key`, in the 64-bit view or the normal one; empty when missing.
    std::function<std::string(const std::string& key, const std::string& name, bool view64)> registryValue;
    std::function<bool(const std::string& path)> folderExists;
    std::function<bool(const std::string& path)> fileExists;
    // Whether drive `letter` ("C" to "Z") is of the kind.
    std::function<bool(char letter, DriveKind kind)> driveIs;
    // The entries of `folder` (a path without trailing backslash, "C:" for a
    // drive root) in the order the listing gives them; false when it cannot
    // be listed.
    std::function<bool(const std::string& folder, std::vector<DirEntry>& entries)> listFolder;
    // Runs after each listing entry (window messages of a long search).
    std::function<void()> pump;
    // The optional hooks: before each drive search, at the end of every resolution.
    std::function<void()> beforeSearch;
    std::function<void()> afterResolve;
    // No rule gave a folder: show the message with the shown name; set the flag.
    std::function<void(const std::string& shownName)> notFound;
    std::function<void()> markMissing;
    LeadByteTest isLeadByte;
};

// The folder that the rules of `descriptor` give, without a trailing
// backslash; empty when none does (after the message and the flag it asks for).
std::string ResolveRunTimeDirWith(const RunTimeDirSystem& system, const std::string& descriptor);

// Depth-first search of the folder tree under `root` (sub-folders in listing
// order; ".", "..", hidden folders and links skipped, so a link that points
// back up the tree cannot make the search endless): the first path
// folder + "\" + `name` that is a file. Empty when none.
std::string FindFileInTree(const RunTimeDirSystem& system, const std::string& root, const std::string& name);
// The same walk: the first folder whose path ends with "\" + `name` (any
// case). A link may be that folder, but the walk never enters one.
std::string FindFolderInTree(const RunTimeDirSystem& system, const std::string& root, const std::string& name);
// The file on the drives C to Z of the kind, in letter order; empty when none.
std::string FindFileOnDrivesWith(const RunTimeDirSystem& system, const std::string& name, DriveKind kind);
// The folder on the drives of the kind; a full path "X:\..." is taken when
// its drive is of the kind and the folder exists.
std::string FindDirOnDrivesWith(const RunTimeDirSystem& system, const std::string& name, DriveKind kind);

// The eight descriptors (all empty at start) and their answers, each
// resolved once on first use.
class RunTimeDirTable {
public:
    static constexpr int kCount = 8;
    // Sets descriptor n (1 to 8) and forgets its answer.
    void SetDescriptor(int n, const std::string& descriptor);
    std::string Descriptor(int n) const;
    // The answer of folder n: resolved with `resolve` (given the descriptor)
    // the first time and kept; empty for n outside 1 to 8.
    std::string Get(int n, const std::function<std::string(const std::string& descriptor)>& resolve);
    // Every descriptor empty, every answer forgotten.
    void Clear();

private:
    std::string descriptors_[kCount];
    std::string answers_[kCount];
    bool resolved_[kCount] = {};
};

}  // namespace kx
