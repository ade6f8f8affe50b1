// Portable parts of the process viewer and of running programs.
#include "sys/process_core.h"

#include <cstring>
#include <unordered_map>

#include "util/utils.h"

namespace kx {

// Stands in for the short form of a path that has none. FindInProcessList compares against it
// before asking any short form, so a missing short form never matches other empty short forms.
const char* const kNoShortPath = "*XX*";
// Replaces a process's bare file name when only full paths may match, so the bare-name comparison
// cannot match an ordinary path.
const char* const kNoBareName = "*X*";

namespace {

// Items of a delimited list whose delimiter is its first character.
std::vector<std::string> ListItems(const std::string& list) {
    // For example "|a|b|" gives "a" and "b", "|a|b" gives only "a", and "||" gives one empty item.
    // A list shorter than two characters has no items.
    std::vector<std::string> items;
    // A one-character list is only its delimiter, so it cannot close an item.
    if (list.size() < 2) return items;
    const char delimiter = list[0];
    size_t from = 1;
    for (;;) {
        const size_t at = list.find(delimiter, from);
        if (at == std::string::npos) break;  // an unclosed tail is no item
        items.push_back(list.substr(from, at - from));
        from = at + 1;
    }
    return items;
}

// A decimal process id; 0 when the text is not a number in the 32-bit range.
uint32_t ProcessIdOf(const std::string& text) {
    int64_t v = 0;
    // TryStrToInt64 rejects text that is not a number, and the range test rejects negatives and
    // values above 32 bits. Each of these gives 0, which callers treat as "not found", so an id of
    // 0 can never be reported.
    if (!TryStrToInt64(text, v) || v < 0 || v > 0xFFFFFFFFll) return 0;
    return static_cast<uint32_t>(v);
}

// Lines of a text broken by CR LF, LF or a lone CR.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // CR LF counts as one break. Skipping the LF stops it from adding an empty line.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    // A final line with no break is kept. A break at the very end adds no empty line, but empty
    // lines between breaks are kept ("a\n\nb" gives "a", "", "b").
    if (!line.empty()) lines.push_back(line);
    return lines;
}

// A value for one item of a "|" list: the delimiter itself cannot appear.
std::string ListSafe(const std::string& text) { return ReplaceChar(text, '|', '/'); }

bool ListHasItem(const std::string& list, const std::string& item) {
    // The item is compared exactly and case-sensitively. This is unlike PathsMatch.
    for (const std::string& s : ListItems(list))
        if (s == item) return true;
    return false;
}

}  // namespace

bool PathsMatch(const std::string& a, const std::string& b) { return SameText(Trim(a), Trim(b)); }

std::string PathFileName(const std::string& path) {
    // For example "C:\a\b.exe" gives "b.exe" and "C:b.exe" gives "b.exe". A path ending in a
    // separator gives an empty name, and a path without a separator is returned whole.
    const size_t at = path.find_last_of("\\/:");
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string ProcessListItem(const std::string& exe, uint32_t processId) {
    return exe + "=" + std::to_string(processId);
}

bool SplitProcessListItem(const std::string& item, std::string& exe, std::string& id) {
    // Splitting at the last "=" keeps paths that contain "=": "C:\a=b\x.exe=42" gives exe
    // "C:\a=b\x.exe" and id "42".
    const size_t at = item.rfind('=');
    if (at == std::string::npos) return false;
    exe = item.substr(0, at);
    id = item.substr(at + 1);
    return true;
}

std::string PairProcessList(const std::string& exePaths, const std::string& processIds, bool fullPaths) {
    const std::vector<std::string> exes = ListItems(exePaths);
    const std::vector<std::string> ids = ListItems(processIds);
    std::string list = "|";
    // The lists are paired by position, so they must come from the same enumeration. Items beyond
    // the shorter list are dropped.
    for (size_t i = 0; i < exes.size() && i < ids.size(); ++i)
        list += (fullPaths ? exes[i] : PathFileName(exes[i])) + "=" + ids[i] + "|";
    return list;
}

uint32_t FindInProcessList(const std::string& list, const std::string& path, const std::string& shortPath,
                           const ShortPathFn& shortPathOf) {
    if (Trim(path).empty()) return 0;
    // Short forms are asked for only when a real short path and a lookup function are both given.
    // Otherwise an empty short form of some executable could match an empty shortPath.
    const bool askShort = shortPath != kNoShortPath && !Trim(shortPath).empty() && shortPathOf;
    const std::vector<std::string> items = ListItems(list);
    // The list is walked backwards, so the last matching item wins. A match with a non-numeric id
    // returns 0 at once instead of going on to earlier items.
    for (size_t i = items.size(); i-- > 0;) {
        std::string exe, id;
        if (!SplitProcessListItem(items[i], exe, id)) continue;
        if (Trim(exe).empty()) continue;
        if (PathsMatch(exe, path) || (askShort && PathsMatch(shortPathOf(exe), shortPath))) return ProcessIdOf(id);
    }
    return 0;
}

std::vector<std::string> SplitCsvRow(const std::string& row) {
    std::vector<std::string> fields;
    std::string field;
    // While quoted, a comma is kept in the field, and only a doubled quote adds a quote.
    bool quoted = false;      // inside a quoted part
    bool fieldStart = true;   // nothing of this field read yet
    for (size_t i = 0; i < row.size(); ++i) {
        const char c = row[i];
        if (quoted) {
            if (c == '"') {
                if (i + 1 < row.size() && row[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
            fieldStart = true;
            continue;
        } else if (c == '"' && fieldStart) {
            quoted = true;
        } else if (c != '"') {
            field += c;  // a stray quote in an unquoted field is dropped
        }
        fieldStart = false;
    }
    // The last field is always pushed. An empty row gives one empty field, and a trailing comma
    // gives an extra empty field.
    fields.push_back(field);
    return fields;
}

uint32_t FindPidInTasklistCsv(const std::string& output, const std::string& fileName) {
    // An empty name is refused, because a blank first field would otherwise match it.
    if (Trim(fileName).empty()) return 0;
    for (const std::string& line : TextLines(output)) {
        if (Trim(line).empty()) continue;
        const std::vector<std::string> fields = SplitCsvRow(line);
        if (fields.size() < 2 || !PathsMatch(fields[0], fileName)) continue;
        // The header row's "PID" field and an id of 0 give 0 here, so those rows are skipped and
        // the search goes on.
        const uint32_t id = ProcessIdOf(Trim(fields[1]));
        if (id > 0) return id;
    }
    return 0;
}

std::string BuildCommandLine(const std::string& program, const std::string& parameters) {
    std::string line = program;
    // A program that already has a quote is left as it is, so an already-quoted path is not quoted
    // twice. Example: program C:\My App\x.exe with parameters /s gives "C:\My App\x.exe" /s.
    if (program.find(' ') != std::string::npos && program.find('"') == std::string::npos)
        line = "\"" + Trim(program) + "\"";
    if (!parameters.empty()) line += " " + parameters;
    return line;
}

std::vector<uint16_t> RankWindows(const std::vector<WindowFacts>& windows) {
    // How many windows have each window as their top owner.
    std::unordered_map<WindowId, uint32_t> owned;
    // A window with topOwner 0 counts toward itself. Example: A has no owner, B is owned by A and
    // C is owned by B with top owner A, so A is counted 3 times and B and C 0 times.
    for (const WindowFacts& w : windows) ++owned[w.topOwner ? w.topOwner : w.window];
    std::vector<uint16_t> scores;
    scores.reserve(windows.size());
    for (const WindowFacts& w : windows) {
        const auto it = owned.find(w.window);
        // Continuing the example, if A has a title and is visible it scores 3*4+2+1 = 15, while a
        // titled, visible B scores 0+2+1 = 3. A window whose top owner is outside the list adds
        // points to no listed window.
        uint64_t score = (it == owned.end() ? 0 : it->second) * 4ull;
        if (w.hasTitle) score += 2;
        if (w.visible) score += 1;
        // The score is clamped to 16 bits. With TAnalizer's 2001 windows the most possible is
        // 2001*4+3 = 8007.
        scores.push_back(static_cast<uint16_t>(score > 0xFFFF ? 0xFFFF : score));
    }
    return scores;
}

int BestWindowIndex(const std::vector<uint16_t>& scores) {
    int best = -1;
    for (size_t i = 0; i < scores.size(); ++i)
        if (scores[i] > 0 && (best < 0 || scores[i] > scores[static_cast<size_t>(best)])) best = static_cast<int>(i);
    return best;
}

void TAnalizer::Clear() {
    // Both arrays are zeroed as well as the counters, so Best never reads scores left over from an
    // earlier search.
    std::memset(Windows, 0, sizeof Windows);
    std::memset(Scores, 0, sizeof Scores);
    Count = 0;
    ProcessId = 0;
}

bool TAnalizer::Collect(WindowId window, uint32_t windowProcessId) {
    // ProcessId must be set before the enumeration. Windows of other processes are skipped, and
    // the true result keeps the enumeration going even after the arrays are full.
    if (windowProcessId == ProcessId && Count < static_cast<uint32_t>(kMaxWindows)) Windows[Count++] = window;
    return true;
}

void TAnalizer::Rank(const std::function<WindowFacts(WindowId)>& factsOf) {
    std::vector<WindowFacts> facts;
    facts.reserve(Count);
    for (uint32_t i = 0; i < Count; ++i) {
        WindowFacts f = factsOf(Windows[i]);
        // The handle is set from the stored one, so a factsOf that leaves window unset still lines
        // the facts up with Windows.
        f.window = Windows[i];
        facts.push_back(f);
    }
    const std::vector<uint16_t> scores = RankWindows(facts);
    // RankWindows returns one score per input, so the first Count entries of Scores match Windows.
    for (uint32_t i = 0; i < Count; ++i) Scores[i] = scores[i];
}

WindowId TAnalizer::Best() const {
    // Only the Count filled scores are ranked. -1 is turned into the window id 0.
    const int i = BestWindowIndex(std::vector<uint16_t>(Scores, Scores + Count));
    return i < 0 ? 0 : Windows[i];
}

bool TProcessData::Record(uint32_t processId, const std::string& exePath, const std::string& className,
                          WindowId window, uint32_t threadId, const std::string& title, bool visible) {
    // The "|" replacement happens before the duplicate test, so the test compares the same text
    // that ExePaths stores.
    const std::string exe = ListSafe(exePath);
    // The seven lists are appended together, so they stay aligned. Without CollectAll, a second
    // window of an executable already listed adds nothing.
    if (CollectAll || !ListHasItem(ExePaths, exe)) {
        ProcessIds += std::to_string(processId) + "|";
        ExePaths += exe + "|";
        ClassNames += ListSafe(className) + "|";
        WindowHandles += std::to_string(window) + "|";
        ThreadIds += std::to_string(threadId) + "|";
        Titles += ListSafe(title) + "|";
        Visible += visible ? "1|" : "0|";
    }
    if (CollectAll) return true;
    // The match uses the raw exePath and is case-sensitive. The matching window is still recorded
    // above before the enumeration stops.
    const bool found = (!ExePath.empty() && exePath == ExePath) || (ProcessId != 0 && processId == ProcessId);
    return !found;
}

ProcessSource MainWindowSource(bool isWinNT, bool isWin8OrLater) {
    if (!isWinNT) return ProcessSource::ToolHelp;
    return isWin8OrLater ? ProcessSource::Tasklist : ProcessSource::Modules;
}

}  // namespace kx
