// Portable parts of the process viewer and of running programs: name
// matching, process lists "|exe=id|", the CSV output of "tasklist.exe",
// command lines, the window records of a window enumeration and the ranking
// that picks a process's main window (sys/process.h, sys/execpipe.h).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kx {

// --- names ------------------------------------------------------------------

// Stand-in for the short form of a path that has none. It can never be a file
// name, so a comparison with it never succeeds.
extern const char* const kNoShortPath;  // "*XX*"
// Stand-in for a process's bare file name when only full paths may match.
extern const char* const kNoBareName;  // "*X*"

// Two names match when they are equal after trimming blanks at both ends,
// ignoring case. No wildcards.
bool PathsMatch(const std::string& a, const std::string& b);
// The file-name part of a path (after the last "\", "/" or ":").
std::string PathFileName(const std::string& path);

// --- process lists ----------------------------------------------------------

// One item of a process list: "exe=id".
std::string ProcessListItem(const std::string& exe, uint32_t processId);
// Splits an item at its last "=" (an executable path may hold "=", an id
// never does). False when the item has no "=".
bool SplitProcessListItem(const std::string& item, std::string& exe, std::string& id);
// The list "|exe=id|..." made of the ExePaths and ProcessIds lists of a
// window enumeration, item by item (as many items as the shorter list has);
// executables are reduced to their file names unless fullPaths.
std::string PairProcessList(const std::string& exePaths, const std::string& processIds, bool fullPaths);
// Short form of a path; empty when it has none.
using ShortPathFn = std::function<std::string(const std::string&)>;
// The id of the last item of `list` whose executable matches `path`, or whose
// short form (asked of `shortPathOf`) matches `shortPath`; 0 when none (or
// when that item's id is not a number). `shortPath` is kNoShortPath when the
// path has no short form; then no item's short form is asked for.
uint32_t FindInProcessList(const std::string& list, const std::string& path, const std::string& shortPath,
                           const ShortPathFn& shortPathOf);

// --- tasklist output ----------------------------------------------------------

// Fields of one CSV row: fields are separated by ","; a field in double quotes
// may hold "," and a doubled quote stands for one quote. Fields are not trimmed.
std::vector<std::string> SplitCsvRow(const std::string& row);
// The process id that "tasklist.exe /FO csv" shows for the image `fileName`:
// the second field of the first row whose first field matches `fileName` and
// whose second field is a process id above 0. Rows end with CR LF, LF or CR;
// the header row and odd rows never give an id. 0 when none.
uint32_t FindPidInTasklistCsv(const std::string& output, const std::string& fileName);

// --- command lines ------------------------------------------------------------

// The program (trimmed and put between double quotes when it holds a blank
// and no double quote), then one blank and the parameters when there are any.
std::string BuildCommandLine(const std::string& program, const std::string& parameters);

// --- windows ------------------------------------------------------------------

// A window handle as a number; 0 is no window.
using WindowId = std::uintptr_t;

// What the ranking needs to know of one top-level window.
struct WindowFacts {
    WindowId window = 0;
    // End of the window's owner chain; the window itself when it has no owner.
    WindowId topOwner = 0;
    bool hasTitle = false;
    bool visible = false;
};

// Scores of windows (same order): each window gains one point for every
// window of the list whose top owner it is (itself included when it has no
// owner); points count four times; a title adds 2 and visibility adds 1.
std::vector<uint16_t> RankWindows(const std::vector<WindowFacts>& windows);
// Index of the highest score, the first one on equal scores; -1 when there
// is none above 0.
int BestWindowIndex(const std::vector<uint16_t>& scores);

// Collects the top-level windows of one process and picks its main window.
class TAnalizer {
public:
    static constexpr int kMaxWindows = 2001;

    WindowId Windows[kMaxWindows];
    uint16_t Scores[kMaxWindows];
    uint32_t Count = 0;
    uint32_t ProcessId = 0;

    TAnalizer() { Clear(); }
    void Clear();
    // One window of the enumeration: stored when it belongs to ProcessId and
    // room is left (windows beyond kMaxWindows are ignored). Always true: the
    // enumeration goes on.
    bool Collect(WindowId window, uint32_t windowProcessId);
    // Scores the collected windows (RankWindows) with their facts.
    void Rank(const std::function<WindowFacts(WindowId)>& factsOf);
    // The best-scored window (BestWindowIndex); 0 when there is none.
    WindowId Best() const;
};

// Windows of a window enumeration. Seven lists, each starting as "|", grow
// by one item per recorded window, all in the same order. A "|" inside a
// class name or title is written as "/" so that the lists stay aligned.
struct TProcessData {
    // When false, only the first window of each executable is recorded and
    // the enumeration stops at the first window whose executable equals
    // ExePath (case-sensitive) or whose process id equals ProcessId.
    bool CollectAll = true;
    std::string ExePath;
    uint32_t ProcessId = 0;

    std::string ProcessIds = "|";
    std::string ExePaths = "|";
    std::string ClassNames = "|";
    std::string WindowHandles = "|";
    std::string ThreadIds = "|";
    std::string Titles = "|";
    std::string Visible = "|";

    // Records one window; false when the enumeration should stop.
    bool Record(uint32_t processId, const std::string& exePath, const std::string& className, WindowId window,
                uint32_t threadId, const std::string& title, bool visible);
};

// How a process id is found for the main-window search on a given system:
// "tasklist.exe" on NT 6.2 and later, the process-status interface on older
// NT systems, the Tool Help snapshot on the 9x family.
enum class ProcessSource { ToolHelp, Modules, Tasklist };
ProcessSource MainWindowSource(bool isWinNT, bool isWin8OrLater);

}  // namespace kx
