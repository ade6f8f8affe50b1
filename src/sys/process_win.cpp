// Process viewer on the platform: Tool Help and PSAPI looked up at run time,
// "tasklist.exe" through RunPiped, and the top-level window enumeration.
#include "sys/process.h"

#include <tlhelp32.h>

#include <map>
#include <memory>
#include <vector>

#include "diag/kdebug.h"
#include "sys/execpipe.h"
#include "sys/registry.h"
#include "sys/syslib.h"
#include "util/utils.h"
#include "util/winutils.h"

namespace kx {

namespace {

// Most the captured output of "tasklist.exe" may hold; a line takes about
// a hundred bytes, so this leaves room for tens of thousands of processes.
constexpr size_t kTasklistMaxOutput = 4u * 1024u * 1024u;
// Most bytes of process ids asked of the process-status interface.
constexpr DWORD kMaxProcessIdBytes = 1024u * 1024u;
// Ids asked of the process-status interface for the Windows XP process list.
constexpr DWORD kXpProcessIds = 1025;
// Longest owner chain followed; chains are short, this only guards a loop.
constexpr int kMaxOwnerChain = 1000;
// Access for reading a process's modules.
constexpr DWORD kModuleAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;
#ifndef PROCESS_QUERY_LIMITED_INFORMATION
// This supplies the access right when the platform headers lack it, so QueryFullProcessImageNameA
// can be given a handle with limited query rights.
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000
#endif

// Owns one process handle and closes it on destruction, if opening succeeded. Copying is deleted
// so a handle is never closed twice. get() is null when OpenProcess failed, and every caller tests
// it.
class ProcessHandle {
public:
    ProcessHandle(DWORD access, uint32_t processId) : h_(OpenProcess(access, FALSE, processId)) {}
    ~ProcessHandle() {
        if (h_) CloseHandle(h_);
    }
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

// --- Tool Help --------------------------------------------------------------

struct SnapshotEntry {
    uint32_t processId;
    std::string file;  // the entry's file field: a full path on 9x, a file name on NT
};

// Every entry of a process snapshot; empty when Tool Help is missing.
std::vector<SnapshotEntry> ProcessSnapshot() {
    // Tool Help is looked up at run time through SystemProc. If any of the three functions is
    // missing, the result is empty rather than a failed load.
    typedef HANDLE(WINAPI * CreateSnapshotFn)(DWORD, DWORD);
    typedef BOOL(WINAPI * Process32Fn)(HANDLE, PROCESSENTRY32*);
    const auto create = reinterpret_cast<CreateSnapshotFn>(SystemProc("kernel32.dll", "CreateToolhelp32Snapshot"));
    const auto first = reinterpret_cast<Process32Fn>(SystemProc("kernel32.dll", "Process32First"));
    const auto next = reinterpret_cast<Process32Fn>(SystemProc("kernel32.dll", "Process32Next"));
    std::vector<SnapshotEntry> entries;
    if (!create || !first || !next) return entries;
    HANDLE snapshot = create(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return entries;
    PROCESSENTRY32 e{};
    // Process32First needs dwSize set to the structure size. It is set again after each entry
    // before the next call.
    e.dwSize = sizeof e;
    for (BOOL ok = first(snapshot, &e); ok; ok = next(snapshot, &e)) {
        size_t n = 0;
        while (n < sizeof e.szExeFile && e.szExeFile[n]) ++n;
        entries.push_back({static_cast<uint32_t>(e.th32ProcessID), std::string(e.szExeFile, n)});
        e.dwSize = sizeof e;
    }
    CloseHandle(snapshot);
    return entries;
}

// --- PSAPI ------------------------------------------------------------------

struct Psapi {
    typedef BOOL(WINAPI * EnumProcessesFn)(DWORD*, DWORD, DWORD*);
    typedef BOOL(WINAPI * EnumProcessModulesFn)(HANDLE, HMODULE*, DWORD, DWORD*);
    typedef DWORD(WINAPI * ModuleNameFn)(HANDLE, HMODULE, LPSTR, DWORD);
    EnumProcessesFn enumProcesses;
    EnumProcessModulesFn enumModules;
    ModuleNameFn fileName;
    ModuleNameFn baseName;

    // Each pointer may be null when psapi.dll or the export is missing. ModuleText, AllProcessIds
    // and FindProcessByModules test the pointer they use before calling it.
    Psapi()
        : enumProcesses(reinterpret_cast<EnumProcessesFn>(SystemProc("psapi.dll", "EnumProcesses"))),
          enumModules(reinterpret_cast<EnumProcessModulesFn>(SystemProc("psapi.dll", "EnumProcessModules"))),
          fileName(reinterpret_cast<ModuleNameFn>(SystemProc("psapi.dll", "GetModuleFileNameExA"))),
          baseName(reinterpret_cast<ModuleNameFn>(SystemProc("psapi.dll", "GetModuleBaseNameA"))) {}
};

// A null module asks for the process's main executable. Zero (failure) and a length above MAX_PATH
// both give an empty string.
std::string ModuleText(Psapi::ModuleNameFn fn, HANDLE process, HMODULE module) {
    if (!fn) return "";
    char buffer[MAX_PATH + 1] = {};
    const DWORD n = fn(process, module, buffer, MAX_PATH);
    return n > 0 && n <= MAX_PATH ? std::string(buffer, n) : std::string();
}

// Ids of all processes with a growing buffer; empty when the interface is missing.
std::vector<DWORD> AllProcessIds(const Psapi& psapi) {
    std::vector<DWORD> ids;
    if (!psapi.enumProcesses) return ids;
    // Starts with room for 256 ids and grows by 1024 bytes while the answer fills the buffer
    // completely. Example: with 300 processes the first call reports 1024 needed, so it retries
    // with 2048 bytes and gets 1200 bytes, which is 300 ids.
    DWORD bytes = 1024;
    for (;;) {
        ids.assign(bytes / sizeof(DWORD), 0);
        DWORD needed = 0;
        if (!psapi.enumProcesses(ids.data(), bytes, &needed)) return {};
        // A full buffer (needed == bytes) may mean that processes were cut off, so only a shorter
        // answer or the size limit ends the loop. A failed call gives no ids at all.
        if (needed < bytes || bytes >= kMaxProcessIdBytes) {
            ids.resize(needed / sizeof(DWORD));
            return ids;
        }
        bytes += 1024;
    }
}

// Full path of a process's executable where the system can tell; empty
// otherwise. Asks the image name first (it also answers for processes of the
// other bitness), then the process's main module.
std::string ImagePathOfProcess(uint32_t processId) {
    // Id 0 is never opened.
    if (processId == 0) return "";
    typedef BOOL(WINAPI * QueryImageNameFn)(HANDLE, DWORD, LPSTR, PDWORD);
    const auto query = reinterpret_cast<QueryImageNameFn>(SystemProc("kernel32.dll", "QueryFullProcessImageNameA"));
    if (query) {
        ProcessHandle process(PROCESS_QUERY_LIMITED_INFORMATION, processId);
        if (process.get()) {
            std::vector<char> buffer(32768, '\0');
            DWORD size = static_cast<DWORD>(buffer.size());
            // On success, size holds the length without the terminator. A size that fills the
            // whole buffer is rejected along with failures.
            if (query(process.get(), 0, buffer.data(), &size) && size > 0 && size < buffer.size())
                return std::string(buffer.data(), size);
        }
    }
    // This fallback runs when the image-name query is missing, the limited handle cannot be opened
    // or the query fails.
    Psapi psapi;
    ProcessHandle process(kModuleAccess, processId);
    return process.get() ? ModuleText(psapi.fileName, process.get(), nullptr) : std::string();
}

// The executable of a snapshot entry: the file field, made a full path where
// the field holds only a file name (NT systems) and the system can tell.
std::string FullExeOf(const SnapshotEntry& entry) {
    // A backslash means the field already holds a path. Outside NT the field is used as it stands.
    if (entry.file.find('\\') != std::string::npos || !IsWinNT()) return entry.file;
    const std::string full = ImagePathOfProcess(entry.processId);
    return full.empty() ? entry.file : full;
}

std::string ExeInSnapshot(const std::vector<SnapshotEntry>& snapshot, uint32_t processId) {
    for (const SnapshotEntry& e : snapshot)
        if (e.processId == processId) return FullExeOf(e);
    return "";
}

std::string ShortOrStandIn(const std::string& path) {
    const std::string s = ShortPathOf(path);
    return s.empty() ? std::string(kNoShortPath) : s;
}

bool ShortFormMatches(const std::string& exe, const std::string& shortPath) {
    return shortPath != kNoShortPath && PathsMatch(ShortPathOf(exe), shortPath);
}

// --- window enumeration -----------------------------------------------------

struct EnumContext {
    // The snapshot is taken once per enumeration, and exeOf keeps each process's executable so
    // that several windows of one process look it up only once.
    TProcessData* data;
    std::vector<SnapshotEntry> snapshot;
    std::map<uint32_t, std::string> exeOf;  // asked once per process
};

// param is the EnumContext of EnumProcessWindows. Returning FALSE ends EnumWindows early when
// Record says so.
BOOL CALLBACK RecordWindow(HWND window, LPARAM param) {
    EnumContext& ctx = *reinterpret_cast<EnumContext*>(param);
    DWORD processId = 0;
    const DWORD threadId = GetWindowThreadProcessId(window, &processId);
    auto it = ctx.exeOf.find(processId);
    // The result is stored even when empty, so a process missing from the snapshot is not searched
    // again.
    if (it == ctx.exeOf.end()) it = ctx.exeOf.emplace(processId, ExeInSnapshot(ctx.snapshot, processId)).first;
    const bool goOn = ctx.data->Record(processId, it->second, GetWindowClassText(window),
                                       reinterpret_cast<WindowId>(window), threadId, GetWindowTitleText(window),
                                       IsWindowVisible(window) != FALSE);
    return goOn ? TRUE : FALSE;
}

// param is the TAnalizer of FindMainWindow. Collect always returns true, so every top-level window
// is visited.
BOOL CALLBACK CollectWindow(HWND window, LPARAM param) {
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return reinterpret_cast<TAnalizer*>(param)->Collect(reinterpret_cast<WindowId>(window), processId) ? TRUE
                                                                                                        : FALSE;
}

WindowFacts FactsOfWindow(WindowId id) {
    HWND window = reinterpret_cast<HWND>(id);
    HWND top = window;
    // This follows GW_OWNER until a window has no owner. If there is no owner, top stays the
    // window itself, which RankWindows counts as self-owned.
    for (int i = 0; i < kMaxOwnerChain; ++i) {
        HWND owner = GetWindow(top, GW_OWNER);
        if (!owner) break;
        top = owner;
    }
    WindowFacts f;
    f.window = id;
    f.topOwner = reinterpret_cast<WindowId>(top);
    // The title is read without sending messages to the window's (possibly
    // hung) process.
    f.hasTitle = !GetWindowTitleText(window).empty();
    f.visible = IsWindowVisible(window) != FALSE;
    return f;
}

}  // namespace

// The first call gives the size needed, including the terminator, and the second gives the length
// copied. If the path changes between the calls, n is not below the buffer size and the result is
// empty.
std::string ShortPathOf(const std::string& path) {
    if (path.empty()) return "";
    const DWORD needed = GetShortPathNameA(path.c_str(), nullptr, 0);
    if (needed == 0) return "";
    std::vector<char> buffer(needed + 1, '\0');
    const DWORD n = GetShortPathNameA(path.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    return n > 0 && n < buffer.size() ? std::string(buffer.data(), n) : std::string();
}

bool IsProcessRunning(const std::string& path) {
    const std::string p = Unquote(path);
    // false means a bare-name match, so a running program of the same file name in another folder
    // also counts.
    if (IsWinNT()) return FindProcessInList(p, false) != 0;
    return FindProcessByToolHelp(p, false) != 0;
}

uint32_t FindProcessInList(const std::string& path, bool fullPathOnly) {
    std::string p = Unquote(path);
    if (p.empty()) return 0;
    // Without fullPathOnly, both the path and the list use bare file names. With it, both use full
    // paths, so the two sides stay comparable.
    if (!fullPathOnly) p = PathFileName(p);
    const std::string s = ShortOrStandIn(p);
    return FindInProcessList(GetProcessList(fullPathOnly), p, s, ShortPathOf);
}

uint32_t FindProcessByToolHelp(const std::string& path, bool fullPathOnly) {
    const std::string p = Unquote(path);
    if (p.empty()) return 0;
    const std::string s = ShortOrStandIn(p);
    uint32_t found = 0;
    // There is no early return, so when several entries match, the last one in the snapshot gives
    // the id.
    for (const SnapshotEntry& entry : ProcessSnapshot()) {
        const std::string e = FullExeOf(entry);
        const std::string n = fullPathOnly ? std::string(kNoBareName) : PathFileName(e);
        if (PathsMatch(e, p) || PathsMatch(n, p) || ShortFormMatches(e, s)) found = entry.processId;
    }
    return found;
}

uint32_t FindProcessByModules(const std::string& path, bool fullPathOnly) {
    const std::string p = Unquote(path);
    if (p.empty()) return 0;
    const std::string s = ShortOrStandIn(p);
    Psapi psapi;
    const std::vector<DWORD> ids = AllProcessIds(psapi);
    // Ids are tried from the end, and the first match returns at once.
    for (size_t i = ids.size(); i-- > 0;) {
        std::string full, base;
        {
            // This block closes the handle before ImagePathOfProcess opens its own.
            ProcessHandle process(kModuleAccess, ids[i]);
            HMODULE module = nullptr;
            DWORD needed = 0;
            if (process.get() && psapi.enumModules &&
                psapi.enumModules(process.get(), &module, sizeof module, &needed) && needed >= sizeof module) {
                full = ModuleText(psapi.fileName, process.get(), module);
                base = ModuleText(psapi.baseName, process.get(), module);
            }
        }
        if (full.empty()) {
            // A process whose modules cannot be read (another bitness, or
            // limited rights) is still known by its image name.
            full = ImagePathOfProcess(ids[i]);
            base = PathFileName(full);
        }
        // Processes whose name cannot be learned in either way are skipped.
        if (full.empty() && base.empty()) continue;
        if (fullPathOnly) base = kNoBareName;
        if ((!full.empty() && PathsMatch(p, full)) || (!base.empty() && PathsMatch(p, base)) ||
            (!full.empty() && ShortFormMatches(full, s)))
            return ids[i];
    }
    return 0;
}

uint32_t FindProcessByTasklist(const std::string& path) {
    // tasklist shows image names only, so only the file name is matched and fullPathOnly has no
    // effect on this path.
    const std::string name = PathFileName(Unquote(path));
    if (Trim(name).empty()) return 0;
    std::string errorText, output;
    uint32_t exitCode = 0;
    // By its full path: a "tasklist.exe" planted beside the setup must never run.
    RunPiped(SystemDir(true) + "tasklist.exe", "/FO csv", SW_HIDE, nullptr, 0, 1, errorText, output, exitCode,
             kTasklistMaxOutput);
    // The exit code and error text are not checked. Empty or cut-off output simply finds no id and
    // gives 0.
    return FindPidInTasklistCsv(output, name);
}

std::string GetProcessList(bool fullPaths) {
    std::string list = "|";
    // On this branch EnumProcesses is called once with 1025 slots. Processes that cannot be opened
    // get an empty name and are left out.
    if (IsWinXP()) {
        Psapi psapi;
        if (!psapi.enumProcesses) return list;
        std::vector<DWORD> ids(kXpProcessIds, 0);
        DWORD needed = 0;
        if (!psapi.enumProcesses(ids.data(), kXpProcessIds * sizeof(DWORD), &needed)) return list;
        ids.resize(needed / sizeof(DWORD));
        for (DWORD id : ids) {
            std::string name;
            if (id == 0) {
                // Id 0 cannot be opened, so it gets this fixed name and always appears in the
                // list.
                name = "System Idle Process";
            } else {
                ProcessHandle process(kModuleAccess, id);
                if (process.get()) name = ModuleText(psapi.fileName, process.get(), nullptr);
                if (!fullPaths) name = PathFileName(name);
            }
            if (!name.empty()) list += ProcessListItem(name, id) + "|";
        }
        return list;
    }
    // Without Windows XP, the list comes from the window enumeration, so only processes with
    // top-level windows appear. They appear once per window, because CollectAll is true.
    const TProcessData data = EnumProcessWindows();
    return PairProcessList(data.ExePaths, data.ProcessIds, fullPaths);
}

std::string GetWindowExePath(HWND window) {
    if (!window) return "";
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == 0) return "";
    // A new snapshot is taken on each call.
    return ExeInSnapshot(ProcessSnapshot(), processId);
}

void EnumProcessWindows(TProcessData& data) {
    // ctx lives on the stack. That is enough because EnumWindows calls RecordWindow only before it
    // returns.
    EnumContext ctx{&data, ProcessSnapshot(), {}};
    EnumWindows(RecordWindow, reinterpret_cast<LPARAM>(&ctx));
}

TProcessData EnumProcessWindows() {
    TProcessData data;
    data.CollectAll = true;
    EnumProcessWindows(data);
    return data;
}

// The process is found first, with the method MainWindowSource picks. Its windows are then
// collected, ranked and the best one returned, in that order, because Collect filters by ProcessId
// and Best reads the scores Rank writes.
HWND FindMainWindow(const std::string& path, bool fullPathOnly) {
    const std::string p = Unquote(path);
    if (p.empty()) return nullptr;
    uint32_t processId = 0;
    switch (MainWindowSource(IsWinNT(), IsWin8OrLater())) {
        case ProcessSource::Tasklist:
            processId = FindProcessByTasklist(p);
            break;
        case ProcessSource::Modules:
            processId = FindProcessByModules(p, fullPathOnly);
            break;
        case ProcessSource::ToolHelp:
            processId = FindProcessByToolHelp(p, fullPathOnly);
            break;
    }
    if (processId == 0) return nullptr;
    // The analizer holds two arrays of kMaxWindows entries. unique_ptr frees it on every return.
    std::unique_ptr<TAnalizer> analizer(new TAnalizer());
    analizer->Clear();
    analizer->ProcessId = processId;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(analizer.get()));
    analizer->Rank(FactsOfWindow);
    return reinterpret_cast<HWND>(analizer->Best());
}

bool PostProcessMessage(const std::string& path, bool fullPathOnly, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND window = FindMainWindow(path, fullPathOnly);
    if (!window) return false;
    // The message is only posted. The result says whether it was queued, not whether the window
    // handled it.
    return PostMessageA(window, message, wParam, lParam) != FALSE;
}

bool CloseProcessWindow(const std::string& path, bool fullPathOnly, uint32_t waitMs) {
    // The result tells whether WM_CLOSE was posted, even when a wait follows. The process may
    // still be running after the wait.
    const bool posted = PostProcessMessage(path, fullPathOnly, WM_CLOSE, 15, 255);
    DebugOut() << static_cast<uint32_t>(GetCurrentProcessId()) << " CloseProcessWindow(" << path
               << ") posted=" << BoolText(posted) << dendl;
    // Waiting happens only for a waitMs above 0, and it matches by bare file name
    // (IsProcessRunning).
    if (waitMs > 0) WaitForProcessExit(path, waitMs);
    return posted;
}

bool QuitProcessWindow(const std::string& path, bool fullPathOnly) {
    // Here the result tells whether WM_QUIT was queued, and no wait follows.
    const bool posted = PostProcessMessage(path, fullPathOnly, WM_QUIT, 15, 255);
    DebugOut() << static_cast<uint32_t>(GetCurrentProcessId()) << " QuitProcessWindow(" << path
               << ") posted=" << BoolText(posted) << dendl;
    return posted;
}

bool KillProcess(const std::string& path, bool fullPathOnly) {
    // On NT the id comes from GetProcessList, so without Windows XP only processes with a
    // top-level window can be found.
    const uint32_t processId =
        IsWinNT() ? FindProcessInList(path, fullPathOnly) : FindProcessByToolHelp(path, fullPathOnly);
    bool killed = false;
    if (processId != 0) {
        ProcessHandle process(PROCESS_TERMINATE, processId);
        // A failed open or failed TerminateProcess both give false. The process ends with exit
        // code 0.
        killed = process.get() && TerminateProcess(process.get(), 0);
    }
    DebugOut() << static_cast<uint32_t>(GetCurrentProcessId()) << " KillProcess(" << path << ") pid=" << processId
               << " killed=" << BoolText(killed) << dendl;
    return killed;
}

void WaitForProcessExit(const std::string& path, uint32_t timeoutMs) {
    const std::string p = Unquote(path);
    // A timeout of 0 means 1000 ms. The process is checked at least once and then about every 100
    // ms until the limit passes. For example, a limit of 500 gives checks near 0, 100, … 500 ms,
    // assuming each check is quick.
    const int64_t limit = timeoutMs == 0 ? 1000 : timeoutMs;
    const int64_t start = MilliTicks();
    do {
        if (!IsProcessRunning(p)) return;
        YieldFor(100);
    } while (MilliTicks() - start <= limit);
}

void WaitWhileWindowExists(const std::string& className, const std::string& title) {
    if (className.empty() && title.empty()) return;
    // An empty part becomes null, so FindWindowA matches any class or any title for it. Both empty
    // returns at once, since any window would match.
    const char* cls = className.empty() ? nullptr : className.c_str();
    const char* text = title.empty() ? nullptr : title.c_str();
    while (FindWindowA(cls, text)) YieldX(100);
}

}  // namespace kx
