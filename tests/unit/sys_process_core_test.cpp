// Process viewer and running programs, portable parts: name matching,
// process lists, tasklist CSV output, command lines, window records and the
// ranking that picks a main window.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sys/process_core.h"

namespace kx {
namespace {

std::string ReadData(const std::string& name) {
    std::string path = std::string(KX_TEST_DATA) + "/" + name;
    std::string data;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
        std::fclose(f);
    }
    return data;
}

TEST(ProcPaths, MatchIsTrimmedCaseInsensitiveEquality) {
    struct Case {
        const char* a;
        const char* b;
        bool match;
    } cases[] = {
        {"C:\\App\\App.exe", "c:\\app\\APP.EXE", true},
        {"  App.exe\t", "app.exe", true},
        {"App.exe", "App.ex", false},
        {"App.exe", "*.exe", false},  // no wildcards
        {"C:\\App\\App.exe", "App.exe", false},
        {"*XX*", "C:\\App\\App.exe", false},
        {"*X*", "App.exe", false},
    };
    for (const Case& c : cases) EXPECT_EQ(PathsMatch(c.a, c.b), c.match) << c.a << " / " << c.b;
}

TEST(ProcPaths, FileNamePart) {
    EXPECT_EQ(PathFileName("C:\\Program Files\\App\\App.exe"), "App.exe");
    EXPECT_EQ(PathFileName("Z:/tmp/x/app.exe"), "app.exe");
    EXPECT_EQ(PathFileName("C:App.exe"), "App.exe");
    EXPECT_EQ(PathFileName("App.exe"), "App.exe");
    EXPECT_EQ(PathFileName("C:\\Dir\\"), "");
}

TEST(ProcCommandLine, QuotingRules) {
    struct Case {
        const char* program;
        const char* params;
        const char* line;
    } cases[] = {
        {"C:\\Program Files\\Tool\\t.exe", "/x", "\"C:\\Program Files\\Tool\\t.exe\" /x"},
        {"\"C:\\Program Files\\Tool\\t.exe\"", "/x", "\"C:\\Program Files\\Tool\\t.exe\" /x"},
        {"C:\\Program Files\\\"odd\" t.exe", "", "C:\\Program Files\\\"odd\" t.exe"},  // has a quote: unchanged
        {"C:\\Tools\\t.exe", "/FO csv", "C:\\Tools\\t.exe /FO csv"},
        {"C:\\Tools\\t.exe", "", "C:\\Tools\\t.exe"},
        {"  C:\\My Tools\\t.exe  ", "", "\"C:\\My Tools\\t.exe\""},  // trimmed before quoting
        {"tasklist.exe", "/FO csv", "tasklist.exe /FO csv"},
    };
    for (const Case& c : cases) EXPECT_EQ(BuildCommandLine(c.program, c.params), c.line) << c.program;
}

TEST(ProcTasklist, CsvRowFields) {
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitCsvRow("\"a\",\"b\",\"c\""), (V{"a", "b", "c"}));
    EXPECT_EQ(SplitCsvRow("\"my,app.exe\",\"12\""), (V{"my,app.exe", "12"}));
    EXPECT_EQ(SplitCsvRow("\"say \"\"hi\"\".exe\",\"7\""), (V{"say \"hi\".exe", "7"}));
    EXPECT_EQ(SplitCsvRow("plain.exe,1800,,x"), (V{"plain.exe", "1800", "", "x"}));
    EXPECT_EQ(SplitCsvRow(""), (V{""}));
    EXPECT_EQ(SplitCsvRow("\"unclosed,1"), (V{"unclosed,1"}));
    EXPECT_EQ(SplitCsvRow("\"5,124 K\""), (V{"5,124 K"}));
}

TEST(ProcTasklist, FindsPidInCapturedOutput) {
    const std::string en = ReadData("tasklist_en.csv");
    const std::string de = ReadData("tasklist_de.csv");
    const std::string odd = ReadData("tasklist_odd.csv");
    ASSERT_FALSE(en.empty());
    ASSERT_FALSE(de.empty());
    ASSERT_FALSE(odd.empty());
    struct Case {
        const std::string* output;
        const char* name;
        uint32_t pid;
    } cases[] = {
        {&en, "MyApp.exe", 6012},
        {&en, "myapp.EXE", 6012},             // any case
        {&en, " MyApp.exe ", 6012},           // trimmed
        {&en, "Korvex Agent.exe", 5120},      // blanks in the name
        {&en, "svchost.exe", 804},            // the first of several rows
        {&en, "System", 4},
        {&en, "System Idle Process", 0},      // id 0 is no answer
        {&en, "Image Name", 0},               // the header row never gives an id
        {&en, "PID", 0},
        {&en, "Missing.exe", 0},
        {&en, "", 0},
        {&de, "MyApp.exe", 2768},             // the first row under the header
        {&de, "x_updater.exe", 4410},
        {&de, "Abbildname", 0},
        {&odd, "my,app.exe", 1500},           // a comma inside the quoted name
        {&odd, "my", 1501},                   // not taken from "my,app.exe"
        {&odd, "say \"hi\".exe", 1600},       // doubled quotes
        {&odd, "broken.exe", 1700},           // a row without a number is passed over
        {&odd, "truncated.exe", 0},           // a row without a second field
        {&odd, "plain.exe", 1800},            // unquoted fields
        {&odd, "spaced.exe", 1900},
        {&odd, "INFO: No tasks are running which match the specified criteria.", 0},
        {&odd, "huge.exe", 0},                // beyond 32 bits
        {&odd, "neg.exe", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(FindPidInTasklistCsv(*c.output, c.name), c.pid) << c.name;
}

TEST(ProcTasklist, EmptyOrNoiseOutputGivesNothing) {
    EXPECT_EQ(FindPidInTasklistCsv("", "MyApp.exe"), 0u);
    EXPECT_EQ(FindPidInTasklistCsv("\r\n\r\n", "MyApp.exe"), 0u);
    EXPECT_EQ(FindPidInTasklistCsv("MyApp.exe", "MyApp.exe"), 0u);
    EXPECT_EQ(FindPidInTasklistCsv("\"MyApp.exe\",\"42\"", "MyApp.exe"), 42u);  // no line end at all
}

TEST(ProcList, ItemsSplitAtTheLastEquals) {
    EXPECT_EQ(ProcessListItem("C:\\a=b\\App.exe", 12), "C:\\a=b\\App.exe=12");
    std::string exe, id;
    ASSERT_TRUE(SplitProcessListItem("C:\\a=b\\App.exe=12", exe, id));
    EXPECT_EQ(exe, "C:\\a=b\\App.exe");
    EXPECT_EQ(id, "12");
    EXPECT_FALSE(SplitProcessListItem("App.exe", exe, id));
}

TEST(ProcList, LastMatchingItemWins) {
    const std::string list = "|Other.exe=1|App.exe=20|x.exe=3|APP.EXE=40|z.exe=5|";
    const auto noShort = [](const std::string&) { return std::string(); };
    EXPECT_EQ(FindInProcessList(list, "app.exe", kNoShortPath, noShort), 40u);
    EXPECT_EQ(FindInProcessList(list, "Other.exe", kNoShortPath, noShort), 1u);
    EXPECT_EQ(FindInProcessList(list, "none.exe", kNoShortPath, noShort), 0u);
    EXPECT_EQ(FindInProcessList(list, "", kNoShortPath, noShort), 0u);
    EXPECT_EQ(FindInProcessList("|", "app.exe", kNoShortPath, noShort), 0u);
    // The matching item decides even when its id is not a number.
    EXPECT_EQ(FindInProcessList("|App.exe=7|App.exe=oops|", "App.exe", kNoShortPath, noShort), 0u);
    // A path holding "=".
    EXPECT_EQ(FindInProcessList("|C:\\a=b\\App.exe=9|", "C:\\A=B\\app.exe", kNoShortPath, noShort), 9u);
}

TEST(ProcList, ShortFormsMatchOnlyWhenThePathHasOne) {
    const std::string list = "|C:\\Program Files\\Long Name\\Application.exe=77|C:\\Other\\b.exe=8|";
    const std::map<std::string, std::string> shortForms = {
        {"C:\\Program Files\\Long Name\\Application.exe", "C:\\PROGRA~1\\LONGNA~1\\APPLIC~1.EXE"},
    };
    int asked = 0;
    const auto shortOf = [&](const std::string& p) {
        ++asked;
        auto it = shortForms.find(p);
        return it == shortForms.end() ? std::string() : it->second;
    };
    EXPECT_EQ(FindInProcessList(list, "C:\\PROGRA~1\\LONGNA~1\\APPLIC~1.EXE", "C:\\PROGRA~1\\LONGNA~1\\APPLIC~1.EXE",
                                shortOf),
              77u);
    EXPECT_GT(asked, 0);
    // Without a short form of the path, no item's short form is asked, and an
    // item without a short form can never match the stand-in.
    asked = 0;
    EXPECT_EQ(FindInProcessList(list, "C:\\Gone\\b.exe", kNoShortPath, shortOf), 0u);
    EXPECT_EQ(asked, 0);
}

TEST(ProcList, PairsWindowListsItemByItem) {
    EXPECT_EQ(PairProcessList("|C:\\A\\a.exe|Z:\\b\\B.exe|C:\\A\\a.exe|", "|10|20|10|", true),
              "|C:\\A\\a.exe=10|Z:\\b\\B.exe=20|C:\\A\\a.exe=10|");
    EXPECT_EQ(PairProcessList("|C:\\A\\a.exe|Z:\\b\\B.exe|", "|10|20|", false), "|a.exe=10|B.exe=20|");
    // As many items as the shorter list has.
    EXPECT_EQ(PairProcessList("|C:\\A\\a.exe|Z:\\b\\B.exe|", "|10|", false), "|a.exe=10|");
    EXPECT_EQ(PairProcessList("|a.exe|", "|10|20|30|", true), "|a.exe=10|");
    EXPECT_EQ(PairProcessList("|", "|", true), "|");
}

// Windows of one process: 1 main (visible, titled), 2 dialogs owned by it,
// 3 a hidden window without title or owner, 4 a dialog owned by dialog 2.
TEST(ProcRank, MainWindowOutranksHiddenWindowsAndOwnedDialogs) {
    const std::vector<WindowFacts> facts = {
        {3, 3, false, false},  // hidden, collected first
        {4, 1, true, true},    // owned by 2, whose owner is 1
        {2, 1, true, true},
        {1, 1, true, true},
    };
    const std::vector<uint16_t> scores = RankWindows(facts);
    ASSERT_EQ(scores.size(), 4u);
    EXPECT_EQ(scores[0], 4);           // itself, times 4
    EXPECT_EQ(scores[1], 3);           // no points, title and visible
    EXPECT_EQ(scores[2], 3);
    EXPECT_EQ(scores[3], 3 * 4 + 3);   // itself and two owned windows
    EXPECT_EQ(BestWindowIndex(scores), 3);
}

TEST(ProcRank, TitleAndVisibilityDecideBetweenUnownedWindows) {
    const std::vector<WindowFacts> facts = {
        {10, 10, false, false},
        {11, 11, false, true},
        {12, 12, true, false},
        {13, 13, true, true},
    };
    const std::vector<uint16_t> scores = RankWindows(facts);
    EXPECT_EQ(scores, (std::vector<uint16_t>{4, 5, 6, 7}));
    EXPECT_EQ(BestWindowIndex(scores), 3);
}

TEST(ProcRank, TopOwnerOutsideTheListGivesNoPoints) {
    // Both windows are owned by a window of another process.
    const std::vector<WindowFacts> facts = {{5, 99, true, true}, {6, 99, false, false}};
    const std::vector<uint16_t> scores = RankWindows(facts);
    EXPECT_EQ(scores, (std::vector<uint16_t>{3, 0}));
    EXPECT_EQ(BestWindowIndex(scores), 0);
    // A top owner given as 0 means the window itself.
    EXPECT_EQ(RankWindows({{7, 0, false, false}}), (std::vector<uint16_t>{4}));
}

TEST(ProcRank, BestTakesTheFirstOfEqualScoresAndNoneForZeros) {
    EXPECT_EQ(BestWindowIndex({3, 7, 7, 2}), 1);
    EXPECT_EQ(BestWindowIndex({0, 0, 0}), -1);
    EXPECT_EQ(BestWindowIndex({}), -1);
    EXPECT_EQ(BestWindowIndex({0, 1}), 1);
}

TEST(ProcAnalizer, CollectsOnlyItsProcessAndRanks) {
    TAnalizer a;
    a.Clear();
    a.ProcessId = 42;
    const std::map<WindowId, WindowFacts> facts = {
        {100, {100, 100, false, false}},
        {200, {200, 300, true, true}},
        {300, {300, 300, true, true}},
    };
    EXPECT_TRUE(a.Collect(100, 42));
    EXPECT_TRUE(a.Collect(150, 7));  // another process: skipped, enumeration goes on
    EXPECT_TRUE(a.Collect(200, 42));
    EXPECT_TRUE(a.Collect(300, 42));
    ASSERT_EQ(a.Count, 3u);
    EXPECT_EQ(a.Windows[1], 200u);
    a.Rank([&](WindowId w) { return facts.at(w); });
    EXPECT_EQ(a.Scores[0], 4);
    EXPECT_EQ(a.Scores[1], 3);
    EXPECT_EQ(a.Scores[2], 2 * 4 + 3);
    EXPECT_EQ(a.Best(), 300u);

    a.Clear();
    EXPECT_EQ(a.Count, 0u);
    EXPECT_EQ(a.ProcessId, 0u);
    EXPECT_EQ(a.Windows[0], 0u);
    EXPECT_EQ(a.Scores[2], 0);
    EXPECT_EQ(a.Best(), 0u);  // nothing collected: no main window
}

TEST(ProcAnalizer, WindowsBeyondTheArrayAreIgnored) {
    // Guards around the analizer show any write outside its arrays.
    struct Guarded {
        uint32_t before[16];
        TAnalizer a;
        uint32_t after[16];
    };
    std::unique_ptr<Guarded> g(new Guarded());
    for (uint32_t& v : g->before) v = 0xA5A5A5A5u;
    for (uint32_t& v : g->after) v = 0x5A5A5A5Au;
    g->a.Clear();
    g->a.ProcessId = 9;
    const int total = TAnalizer::kMaxWindows + 500;
    for (int i = 1; i <= total; ++i) EXPECT_TRUE(g->a.Collect(static_cast<WindowId>(i), 9));
    EXPECT_EQ(g->a.Count, static_cast<uint32_t>(TAnalizer::kMaxWindows));
    EXPECT_EQ(g->a.Windows[TAnalizer::kMaxWindows - 1], static_cast<WindowId>(TAnalizer::kMaxWindows));
    for (int i = 0; i < TAnalizer::kMaxWindows; ++i) ASSERT_EQ(g->a.Scores[i], 0) << i;
    for (uint32_t v : g->before) EXPECT_EQ(v, 0xA5A5A5A5u);
    for (uint32_t v : g->after) EXPECT_EQ(v, 0x5A5A5A5Au);
    // Ranking the full array: the window that owns all others wins.
    g->a.Rank([](WindowId w) { return WindowFacts{w, 2001, w == 2001, w == 2001}; });
    EXPECT_EQ(g->a.Scores[TAnalizer::kMaxWindows - 1], TAnalizer::kMaxWindows * 4 + 3);
    EXPECT_EQ(g->a.Best(), 2001u);
    for (uint32_t v : g->after) EXPECT_EQ(v, 0x5A5A5A5Au);
}

TEST(ProcData, RecordsEveryWindowInSevenAlignedLists) {
    TProcessData d;
    EXPECT_TRUE(d.Record(12, "C:\\A\\a.exe", "Main|Class", 0x10, 99, "Title | with bars", true));
    EXPECT_TRUE(d.Record(12, "C:\\A\\a.exe", "Hidden", 0x20, 99, "", false));
    EXPECT_TRUE(d.Record(30, "C:\\B\\b.exe", "Other", 0x30, 31, "B", true));
    EXPECT_EQ(d.ProcessIds, "|12|12|30|");
    EXPECT_EQ(d.ExePaths, "|C:\\A\\a.exe|C:\\A\\a.exe|C:\\B\\b.exe|");
    EXPECT_EQ(d.ClassNames, "|Main/Class|Hidden|Other|");
    EXPECT_EQ(d.WindowHandles, "|16|32|48|");
    EXPECT_EQ(d.ThreadIds, "|99|99|31|");
    EXPECT_EQ(d.Titles, "|Title / with bars||B|");
    EXPECT_EQ(d.Visible, "|1|0|1|");
}

TEST(ProcData, SearchKeyRecordsFirstWindowPerExecutableAndStops) {
    TProcessData d;
    d.CollectAll = false;
    d.ExePath = "C:\\B\\b.exe";
    EXPECT_TRUE(d.Record(12, "C:\\A\\a.exe", "k", 1, 1, "", true));
    EXPECT_TRUE(d.Record(12, "C:\\A\\a.exe", "k", 2, 1, "", true));   // second window of a.exe: not recorded
    EXPECT_TRUE(d.Record(13, "c:\\b\\B.EXE", "k", 3, 1, "", true));   // case differs: goes on
    EXPECT_FALSE(d.Record(14, "C:\\B\\b.exe", "k", 4, 1, "", true));  // the key: recorded, then stop
    EXPECT_EQ(d.WindowHandles, "|1|3|4|");
    TProcessData byId;
    byId.CollectAll = false;
    byId.ProcessId = 77;
    EXPECT_TRUE(byId.Record(5, "x.exe", "k", 1, 1, "", true));
    EXPECT_FALSE(byId.Record(77, "y.exe", "k", 2, 1, "", true));
}

TEST(ProcSource, ChoiceBySystemVersion) {
    EXPECT_EQ(MainWindowSource(false, false), ProcessSource::ToolHelp);
    EXPECT_EQ(MainWindowSource(true, false), ProcessSource::Modules);
    EXPECT_EQ(MainWindowSource(true, true), ProcessSource::Tasklist);
}

}  // namespace
}  // namespace kx
