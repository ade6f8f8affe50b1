// Rules, drive searches and cache of the run-time folders.
#include "sys/runtimedir_core.h"

#include "sys/registry_core.h"
#include "util/ksub.h"
#include "util/utils.h"

namespace kx {

// Ends with a backslash, so appending a program file name gives that program's key.
const char kAppPathsKey[] = "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
const char kRunTimeDirMessageKey[] = "RunTimeDir_01";
const char kRunTimeDirMessageDefault[] = "RunTimeDir (<?>)<P><P>Not Found!";

// Missing items read as "", so their flags are off and their strings empty. Items 14 and 15 are
// not read.
RunTimeDirDescriptor ParseRunTimeDirDescriptor(const std::string& list) {
    auto text = [&list](int i) { return SUB::Item(list, i, ""); };
    auto flag = [&text](int i) { return text(i) == "1"; };
    RunTimeDirDescriptor d;
    d.appPath = flag(0);
    d.appName = text(1);
    d.registry = flag(2);
    d.registryPath = text(3);
    d.fileSearch = flag(4);
    d.fileName = text(5);
    d.fileOnFixed = flag(6);
    d.fileOnNetwork = flag(7);
    d.folderSearch = flag(8);
    d.folderName = text(9);
    d.folderOnFixed = flag(10);
    d.folderOnNetwork = flag(11);
    d.fixedPath = flag(12);
    d.path = text(13);
    d.showNotFound = flag(16);
    d.markMissing = flag(17);
    d.hookBeforeFileSearch = flag(18);
    d.hookBeforeFolderSearch = flag(19);
    // A missing or non-numeric view item gives mode 0, the process-wide default view.
    d.appPathView = SUB::ItemInt(list, 20, 0);
    d.registryView = SUB::ItemInt(list, 21, 0);
    return d;
}

// Mode 3 reads the normal view and then the 64-bit one; mode 1 and negative modes read only the
// normal view.
std::vector<bool> RegistryViewsOfMode(int64_t mode) {
    if (mode == 0) return {DefaultRegistryView64};
    if (mode == 2) return {true};
    if (mode > 2) return {false, true};
    return {false};
}

namespace {

// An empty path or a missing test is false, so the system's checks never see an empty path.
bool Exists(const std::function<bool(const std::string&)>& test, const std::string& path) {
    return !path.empty() && test && test(path);
}

// The first non-empty answer of `read` over the views of `mode`.
std::string ReadInViews(int64_t mode, const std::function<std::string(bool view64)>& read) {
    // Views are tried in order and the first non-empty value wins, so the second view is read only
    // when the first gave nothing.
    for (bool view64 : RegistryViewsOfMode(mode)) {
        const std::string v = read(view64);
        if (!v.empty()) return v;
    }
    return "";
}

std::string RegistryValue(const RunTimeDirSystem& s, const std::string& key, const std::string& name, bool view64) {
    return s.registryValue ? s.registryValue(key, name, view64) : std::string();
}

// Rule 1: the folder of the program's registered path. The registered value
// is often quoted ("C:\Program Files\App\App.exe" in double quotes); the
// quotes are no part of the folder.
std::string AppPathFolder(const RunTimeDirSystem& s, const RunTimeDirDescriptor& d) {
    if (d.appName.empty()) return "";
    // "app.exe" gives "...\App Paths\app.exe"; the empty value name reads that key's default
    // value.
    const std::string key = kAppPathsKey + d.appName;
    const std::string value =
        ReadInViews(d.appPathView, [&](bool view64) { return RegistryValue(s, key, "", view64); });
    return FolderOfFile(Unquote(value), s.isLeadByte);
}

// Rule 2: the default value of the key, else the value named by the last
// part of the path; a file's folder when it names an existing file.
std::string RegistryFolder(const RunTimeDirSystem& s, const RunTimeDirDescriptor& d) {
    const std::string& path = d.registryPath;
    // `cut` is used as a 1-based position, 0 when there is no backslash. For "HKLM\Soft\App\Dir"
    // this gives key "HKLM\Soft\App" and value name "Dir".
    const int cut = LastPos("\\", path);
    const std::string key = cut > 0 ? path.substr(0, static_cast<size_t>(cut - 1)) : std::string();
    const std::string name = cut > 0 ? path.substr(static_cast<size_t>(cut)) : std::string();
    std::string value = ReadInViews(d.registryView, [&](bool view64) {
        const std::string v = RegistryValue(s, path, "", view64);
        // In each view the whole path is first read as a key's default value. Only when that is
        // empty is it split into a key and a value name.
        return v.empty() && cut > 0 ? RegistryValue(s, key, name, view64) : v;
    });
    // A value that names an existing file rather than a folder is replaced by the file's folder,
    // but only when that folder exists.
    if (!Exists(s.folderExists, value) && Exists(s.fileExists, value)) {
        const std::string folder = FolderOfFile(value, s.isLeadByte);
        if (Exists(s.folderExists, folder)) value = folder;
    }
    return PathWithBackslash(value, false, s.isLeadByte);
}

void Hook(const std::function<void()>& hook, bool wanted) {
    if (wanted && hook) hook();
}

// Searches the fixed drives, then (when still nothing) the network drives.
std::string SearchDrives(const RunTimeDirSystem& s, bool fixed, bool network, bool hook,
                         const std::function<std::string(DriveKind)>& search) {
    // The network drives are searched only when the fixed ones found nothing. The hook runs before
    // each search, so twice when both run.
    std::string found;
    if (fixed) {
        Hook(s.beforeSearch, hook);
        found = search(DriveKind::Fixed);
    }
    if (found.empty() && network) {
        Hook(s.beforeSearch, hook);
        found = search(DriveKind::Network);
    }
    return found;
}

// Depth-first walk under `root`: `hit` is asked for the root and every
// folder entered (and, with `matchLinks`, for links, which are never
// entered); the first path it accepts is the answer.
std::string WalkTree(const RunTimeDirSystem& s, const std::string& root, bool matchLinks,
                     const std::function<bool(const std::string& folder)>& hit) {
    // One level of the walk: the folder, its filtered sub-folders and the index of the next one to
    // visit. An explicit stack keeps deep trees off the call stack.
    struct Frame {
        std::string folder;
        std::vector<DirEntry> subs;
        size_t next = 0;
    };
    auto subFolders = [&s](const std::string& folder) {
        std::vector<DirEntry> entries, subs;
        // A folder that cannot be listed counts as having no sub-folders. The pump runs for every
        // entry, including skipped ones.
        if (s.listFolder && s.listFolder(folder, entries)) {
            for (DirEntry& e : entries) {
                if (s.pump) s.pump();
                // Files are dropped here, so links to files are never matched either.
                if (e.folder && !e.hidden && e.name != "." && e.name != ".." && !e.name.empty())
                    subs.push_back(std::move(e));
            }
        }
        return subs;
    };
    // The root is tested before anything is listed.
    if (hit(root)) return root;
    std::vector<Frame> stack;
    stack.push_back(Frame{root, subFolders(root)});
    while (!stack.empty()) {
        // `top` and `e` refer into the stack, so they must not be used after the push_back at the
        // end of the loop, which may reallocate it.
        Frame& top = stack.back();
        if (top.next >= top.subs.size()) {
            stack.pop_back();
            continue;
        }
        // Pre-order: each folder is tested as soon as it is reached, and its whole subtree is
        // walked before its next sibling.
        const DirEntry& e = top.subs[top.next++];
        const std::string path = top.folder + "\\" + e.name;
        // Links are never pushed, so they are never listed or entered.
        if (e.link) {
            if (matchLinks && hit(path)) return path;
            continue;
        }
        if (hit(path)) return path;
        stack.push_back(Frame{path, subFolders(path)});
    }
    return "";
}

// No backslash, e.g. "C:", so children become "C:\Name".
std::string DriveRoot(char letter) { return std::string(1, letter) + ":"; }

bool DriveIs(const RunTimeDirSystem& s, char letter, DriveKind kind) { return s.driveIs && s.driveIs(letter, kind); }

}  // namespace

std::string FindFileInTree(const RunTimeDirSystem& s, const std::string& root, const std::string& name) {
    if (name.empty()) return "";
    std::string file;
    // The walk's own result, the folder, is ignored; the file path is captured in `file`. For root
    // "C:" and "app.ini", "C:\app.ini" is tested first.
    WalkTree(s, root, false, [&](const std::string& folder) {
        const std::string candidate = folder + "\\" + name;
        if (!Exists(s.fileExists, candidate)) return false;
        file = candidate;
        return true;
    });
    return file;
}

std::string FindFolderInTree(const RunTimeDirSystem& s, const std::string& root, const std::string& name) {
    // "Tools" gives the tail "\Tools". An empty name leaves only "\", which is rejected. The match
    // ignores case, so "D:\x\tools" qualifies.
    const std::string tail = "\\" + PathWithBackslash(name, false, s.isLeadByte);
    if (tail.size() < 2) return "";
    return WalkTree(s, root, true, [&](const std::string& folder) { return EndsWith(tail, folder, true); });
}

std::string FindFileOnDrivesWith(const RunTimeDirSystem& s, const std::string& name, DriveKind kind) {
    if (name.empty()) return "";
    // Drives A and B are never searched.
    for (char c = 'C'; c <= 'Z'; ++c) {
        if (!DriveIs(s, c, kind)) continue;
        const std::string found = FindFileInTree(s, DriveRoot(c), name);
        if (!found.empty()) return found;
    }
    return "";
}

std::string FindDirOnDrivesWith(const RunTimeDirSystem& s, const std::string& name, DriveKind kind) {
    // A full path such as "c:\tools" is checked directly, with its letter upper-cased, and no walk
    // is done. It is rejected when its drive is not of the searched kind.
    if (name.size() >= 3 && name[1] == ':' && name[2] == '\\') {
        const char letter = UpperCase(name.substr(0, 1))[0];
        return DriveIs(s, letter, kind) && Exists(s.folderExists, name) ? PathWithBackslash(name, false, s.isLeadByte)
                                                                         : std::string();
    }
    for (char c = 'C'; c <= 'Z'; ++c) {
        if (!DriveIs(s, c, kind)) continue;
        const std::string found = FindFolderInTree(s, DriveRoot(c), name);
        if (!found.empty()) return found;
    }
    return "";
}

std::string ResolveRunTimeDirWith(const RunTimeDirSystem& s, const std::string& descriptor) {
    const RunTimeDirDescriptor d = ParseRunTimeDirDescriptor(descriptor);
    // `shown` is the name for the not-found message. The app and registry rules always set it,
    // with the registry path replacing the app name; the drive searches set it only when it is
    // still empty.
    std::string r, shown;
    if (d.appPath) {
        shown = d.appName;
        r = AppPathFolder(s, d);
    }
    if (r.empty() && d.registry && !d.registryPath.empty()) {
        shown = d.registryPath;
        r = RegistryFolder(s, d);
    }
    if (r.empty() && d.fileSearch) {
        if (shown.empty()) shown = d.fileName;
        const std::string file = SearchDrives(s, d.fileOnFixed, d.fileOnNetwork, d.hookBeforeFileSearch,
                                              [&](DriveKind k) { return FindFileOnDrivesWith(s, d.fileName, k); });
        // The answer of the file rule is the folder holding the file.
        r = file.empty() ? std::string() : FolderOfFile(file, s.isLeadByte);
    }
    if (r.empty() && d.folderSearch) {
        if (shown.empty()) shown = d.folderName;
        r = SearchDrives(s, d.folderOnFixed, d.folderOnNetwork, d.hookBeforeFolderSearch,
                         [&](DriveKind k) { return FindDirOnDrivesWith(s, d.folderName, k); });
    }
    // The fixed path is taken as given; it is not checked for existence.
    if (r.empty() && d.fixedPath) r = d.path;
    if (r.empty()) {
        // The message and the flag come only after every enabled rule has given nothing.
        if (d.showNotFound && s.notFound) s.notFound(shown);
        if (d.markMissing && s.markMissing) s.markMissing();
    }
    // Runs after every resolution, found or not.
    if (s.afterResolve) s.afterResolve();
    return r;
}

// --- the table -------------------------------------------------------------------

void RunTimeDirTable::SetDescriptor(int n, const std::string& descriptor) {
    // Indexes outside 1 to 8 are ignored.
    if (n < 1 || n > kCount) return;
    descriptors_[n - 1] = descriptor;
    answers_[n - 1].clear();
    // Cleared so that the next Get resolves the new descriptor.
    resolved_[n - 1] = false;
}

std::string RunTimeDirTable::Descriptor(int n) const {
    return n >= 1 && n <= kCount ? descriptors_[n - 1] : std::string();
}

std::string RunTimeDirTable::Get(int n, const std::function<std::string(const std::string& descriptor)>& resolve) {
    if (n < 1 || n > kCount) return "";
    // A separate flag is kept because an empty answer is a valid result and must not be resolved
    // again.
    if (!resolved_[n - 1]) {
        // Without a resolver the answer is empty, but it still counts as resolved.
        answers_[n - 1] = resolve ? resolve(descriptors_[n - 1]) : std::string();
        resolved_[n - 1] = true;
    }
    return answers_[n - 1];
}

// Replaces the whole table with a freshly built one.
void RunTimeDirTable::Clear() { *this = RunTimeDirTable(); }

}  // namespace kx
