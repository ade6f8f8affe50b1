// Process viewer and running programs on real processes and windows: the
// fake installed program (fake_app_gui.exe), the fake setup engine
// (fake_engine_gui.exe) and a console program that writes to its pipes
// (exec_pipe_child.exe).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "sys/execpipe.h"
#include "sys/files.h"
#include "sys/process.h"
#include "sys/registry.h"
#include "util/ksub.h"
#include "util/utils.h"
#include "util/winutils.h"

namespace kx {
namespace {

std::string Fixture(const std::string& name) {
    // The drive letter is prefixed and every slash turned into a backslash. With KX_BIN_DIR "/b"
    // and name "a.exe", the result is "Z:\b\fixtures\a.exe".
    std::string p = std::string("Z:") + KX_BIN_DIR + "/fixtures/" + name;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

const std::string kApp = "fake_app_gui.exe";
const std::string kEngine = "fake_engine_gui.exe";
const std::string kPipeChild = "exec_pipe_child.exe";

// A fresh folder in the temporary folder, removed afterwards.
struct TempFolder {
    std::string path;
    TempFolder() {
        // The static counter keeps names distinct within this process, and the process id keeps
        // them distinct across processes. The second folder of process 40 is ...kxproc_40_2.
        static int counter = 0;
        path = TempDir(true) + "kxproc_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++counter);
        CreateDirectoryA(path.c_str(), nullptr);
    }
    // The folder and everything a test left in it are removed when the object goes out of scope.
    ~TempFolder() { DeleteTree(path, true); }
    std::string File(const std::string& name) const { return path + "\\" + name; }
};

// A program started by the test; ended (by its handle) if still running.
struct Child {
    PROCESS_INFORMATION pi{};
    bool started = false;

    Child(const std::string& exe, const std::string& args, const std::string& folder = "") {
        // The program path is quoted so that a path with blanks stays one token. CreateProcessA
        // receives a writable copy of the line.
        std::string line = "\"" + exe + "\" " + args;
        STARTUPINFOA si{};
        si.cb = sizeof si;
        started = CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr,
                                 folder.empty() ? nullptr : folder.c_str(), &si, &pi) != FALSE;
    }
    ~Child() {
        if (!started) return;
        // A child still running at the end of a test is terminated with code 99 and given up to 10
        // s to end, so no fixture outlives its test. Both handles from CreateProcessA are then
        // closed.
        if (WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(pi.hProcess, 99);
            WaitForSingleObject(pi.hProcess, 10000);
        }
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    uint32_t Id() const { return pi.dwProcessId; }
    bool Running() const { return WaitForSingleObject(pi.hProcess, 0) == WAIT_TIMEOUT; }
    // Waits up to `ms` for the end; the exit code, or 0xFFFFFFFF when still running.
    DWORD WaitExit(DWORD ms) const {
        // A timeout or a failed wait both give 0xFFFFFFFF, which no test expects as a real exit
        // code.
        if (WaitForSingleObject(pi.hProcess, ms) != WAIT_OBJECT_0) return 0xFFFFFFFFu;
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        return code;
    }
};

struct WindowsOf {
    uint32_t processId;
    std::vector<HWND> windows;
};

// Called by EnumWindows for each top-level window, with the WindowsOf passed through LPARAM.
// Returning TRUE keeps the enumeration going over all windows.
BOOL CALLBACK CollectOf(HWND h, LPARAM p) {
    WindowsOf& w = *reinterpret_cast<WindowsOf*>(p);
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (pid == w.processId) w.windows.push_back(h);
    return TRUE;
}

// Top-level windows of a process in enumeration order.
std::vector<HWND> TopWindowsOf(uint32_t processId) {
    WindowsOf w{processId, {}};
    EnumWindows(CollectOf, reinterpret_cast<LPARAM>(&w));
    return w.windows;
}

HWND WindowOfClass(uint32_t processId, const std::string& cls) {
    // Returns the first window, in enumeration order, whose class text equals cls.
    for (HWND h : TopWindowsOf(processId))
        if (GetWindowClassText(h) == cls) return h;
    return nullptr;
}

// The fake app's main window once it exists (nullptr after 30 s).
HWND WaitMainWindow(const Child& app) {
    // Polls 600 times at 50 ms, which is the 30 s in the comment. It gives up at once if the child
    // has already ended.
    for (int i = 0; i < 600; ++i) {
        if (HWND h = WindowOfClass(app.Id(), "KxFixtureAppMain")) {
            YieldFor(200);  // let the rest of its windows appear
            return h;
        }
        if (!app.Running()) return nullptr;
        Sleep(50);
    }
    return nullptr;
}

bool WaitFileHas(const std::string& path, const std::string& text, int ms = 30000) {
    // Rereads the file every 50 ms until the text appears or ms runs out; with the default, that
    // is up to 600 reads.
    for (int spent = 0; spent < ms; spent += 50) {
        if (ReadFilePart(path).find(text) != std::string::npos) return true;
        Sleep(50);
    }
    return false;
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --- process viewer ------------------------------------------------------------

TEST(ProcViewer, FindsFixtureByPathAndRanksItsMainWindow) {
    const std::string app = Fixture(kApp);
    // Main window, 2 dialogs and 2 hidden windows make at least 5 top-level windows, which the
    // size check below relies on.
    Child child(app, "/FX_DIALOGS=2 /FX_HIDDEN=2 /FX_TITLE=ProcRankTest");
    ASSERT_TRUE(child.started);
    HWND main = WaitMainWindow(child);
    ASSERT_NE(main, nullptr);

    // The hidden windows and the dialogs come before the main window in the
    // window order, so the first collected window is not the answer.
    const std::vector<HWND> order = TopWindowsOf(child.Id());
    ASSERT_GE(order.size(), 5u);
    EXPECT_NE(order.front(), main);

    EXPECT_TRUE(IsProcessRunning(app));
    // Blanks and quotes around the path must not stop the match.
    EXPECT_TRUE(IsProcessRunning("  \"" + app + "\" "));
    EXPECT_EQ(FindProcessByModules(app, true), child.Id());
    EXPECT_EQ(FindProcessByModules(kApp, false), child.Id());
    EXPECT_EQ(FindProcessByToolHelp(app, true), child.Id());
    EXPECT_EQ(FindProcessByToolHelp(kApp, false), child.Id());
    EXPECT_EQ(FindProcessInList(app, true), child.Id());
    EXPECT_EQ(FindProcessInList(app, false), child.Id());
    EXPECT_TRUE(PathsMatch(GetWindowExePath(main), app)) << GetWindowExePath(main);

    const std::string id = std::to_string(child.Id());
    // The list pairs each process with its id as name=id: false gives file names, true gives full
    // paths.
    EXPECT_TRUE(SUB::Contains(GetProcessList(false), kApp + "=" + id, true, true)) << GetProcessList(false);
    EXPECT_TRUE(SUB::Contains(GetProcessList(true), app + "=" + id, true, true)) << GetProcessList(true);

    EXPECT_EQ(FindMainWindow(app, true), main);
    EXPECT_EQ(FindMainWindow(kApp, false), main);

    // The window records: the main window with its title and visibility,
    // the hidden windows invisible, all of them under the fixture's path.
    const TProcessData data = EnumProcessWindows();
    // EnumProcessWindows returns parallel lists in which item i of each list describes the same
    // window, so every list must have the same count.
    const int n = SUB::Count(data.WindowHandles);
    ASSERT_EQ(SUB::Count(data.Titles), n);
    ASSERT_EQ(SUB::Count(data.Visible), n);
    int mine = 0, hidden = 0;
    bool sawMain = false;
    for (int i = 0; i < n; ++i) {
        if (SUB::Item(data.ProcessIds, i) != id) continue;
        ++mine;
        EXPECT_TRUE(PathsMatch(SUB::Item(data.ExePaths, i), app));
        if (SUB::Item(data.ClassNames, i) == "KxFixtureAppHidden") {
            ++hidden;
            EXPECT_EQ(SUB::Item(data.Visible, i), "0");
        }
        // Window handles appear in the records as the decimal text of the handle's value.
        if (SUB::Item(data.WindowHandles, i) == std::to_string(reinterpret_cast<uintptr_t>(main))) {
            sawMain = true;
            EXPECT_EQ(SUB::Item(data.Titles, i), "ProcRankTest");
            EXPECT_EQ(SUB::Item(data.Visible, i), "1");
            // The main window belongs to the child's first thread, whose id CreateProcessA
            // reported.
            EXPECT_EQ(SUB::Item(data.ThreadIds, i), std::to_string(child.pi.dwThreadId));
        }
    }
    EXPECT_TRUE(sawMain);
    EXPECT_EQ(hidden, 2);
    // Every top-level window of the child must appear in the records, no more and no fewer.
    EXPECT_EQ(static_cast<size_t>(mine), order.size());
}

TEST(ProcViewer, FullPathOnlyRejectsTheSameNameInAnotherFolder) {
    TempFolder dir;
    const std::string original = Fixture(kApp);
    const std::string copy = dir.File(kApp);
    ASSERT_TRUE(CopyFileA(original.c_str(), copy.c_str(), FALSE));
    Child child(copy, "/FX_IGNORE_CLOSE");
    ASSERT_TRUE(child.started);
    HWND main = WaitMainWindow(child);
    ASSERT_NE(main, nullptr);

    // With fullPathOnly, the original path names a file that is not running. Every lookup and
    // action must therefore miss, and the check below shows the copy still runs.
    EXPECT_EQ(FindProcessByModules(original, true), 0u);
    EXPECT_EQ(FindProcessByToolHelp(original, true), 0u);
    EXPECT_EQ(FindProcessInList(original, true), 0u);
    EXPECT_EQ(FindMainWindow(original, true), nullptr);
    EXPECT_FALSE(PostProcessMessage(original, true, WM_NULL, 0, 0));
    EXPECT_FALSE(KillProcess(original, true));
    EXPECT_TRUE(child.Running());

    EXPECT_EQ(FindProcessByModules(copy, true), child.Id());
    EXPECT_EQ(FindProcessByToolHelp(copy, true), child.Id());
    EXPECT_EQ(FindMainWindow(copy, true), main);
    // Without fullPathOnly a bare file name finds it; a full path still has
    // to be the process's own path (or its short form).
    EXPECT_EQ(FindProcessByModules(kApp, false), child.Id());
    EXPECT_EQ(FindProcessByToolHelp(kApp, false), child.Id());
    EXPECT_EQ(FindProcessByModules(original, false), 0u);
    EXPECT_EQ(FindProcessByToolHelp(original, false), 0u);
    EXPECT_EQ(FindMainWindow(kApp, false), main);
    if (IsWinNT()) {
        EXPECT_EQ(FindProcessInList(original, false), child.Id());  // the list compares file names
        EXPECT_TRUE(IsProcessRunning(original));  // the file name decides
    }
}

TEST(ProcViewer, CloseProcessWindowPostsCloseAndWaitsForTheEnd) {
    TempFolder dir;
    const std::string log = dir.File("app.log");
    const std::string app = Fixture(kApp);
    Child child(app, "/FX_LOG=" + log);
    ASSERT_TRUE(child.started);
    ASSERT_NE(WaitMainWindow(child), nullptr);

    const int64_t start = MilliTicks();
    // The 15000 ms limit is an upper bound. Returning in under 12 s shows the call stops waiting
    // as soon as the program ends.
    EXPECT_TRUE(CloseProcessWindow(app, true, 15000));
    const int64_t spent = MilliTicks() - start;
    EXPECT_LT(spent, 12000) << "the wait ends with the program, not at its limit";
    EXPECT_EQ(child.WaitExit(10000), 0u);
    EXPECT_FALSE(IsProcessRunning(app));
    const std::string text = ReadFilePart(log);
    // The fixture's log shows the close message arrived with wParam 15 and lParam 255.
    EXPECT_TRUE(Contains(text, "WM_CLOSE w=15 l=255")) << text;
    EXPECT_TRUE(Contains(text, "END code=0")) << text;
}

TEST(ProcViewer, QuitReachesAProgramThatIgnoresClose) {
    TempFolder dir;
    const std::string log = dir.File("app.log");
    const std::string app = Fixture(kApp);
    Child child(app, "/FX_IGNORE_CLOSE /FX_LOG=" + log);
    ASSERT_TRUE(child.started);
    ASSERT_NE(WaitMainWindow(child), nullptr);

    // With a limit of 0 the call posts the close and returns without waiting. The fixture ignores
    // the close and keeps running.
    EXPECT_TRUE(CloseProcessWindow(app, true, 0));
    ASSERT_TRUE(WaitFileHas(log, "WM_CLOSE w=15 l=255"));
    EXPECT_TRUE(child.Running());

    EXPECT_TRUE(QuitProcessWindow(app, true));
    EXPECT_EQ(child.WaitExit(15000), 15u);  // the quit message's wParam ended its loop
    EXPECT_TRUE(WaitFileHas(log, "QUIT w=15 l=255", 2000)) << ReadFilePart(log);
    // A second quit finds no window left for the program, so it reports failure.
    EXPECT_FALSE(QuitProcessWindow(app, true));  // nothing left to reach
}

TEST(ProcViewer, KillTerminatesWithExitCodeZero) {
    const std::string app = Fixture(kApp);
    Child child(app, "/FX_IGNORE_CLOSE");
    ASSERT_TRUE(child.started);
    ASSERT_NE(WaitMainWindow(child), nullptr);

    EXPECT_TRUE(KillProcess(app, true));
    EXPECT_EQ(child.WaitExit(15000), 0u);
    // The program may stay in the process lists briefly after its exit; this polls up to 100 times
    // at 50 ms, 5 s in all.
    for (int i = 0; i < 100 && IsProcessRunning(app); ++i) Sleep(50);
    EXPECT_FALSE(IsProcessRunning(app));
    EXPECT_FALSE(KillProcess(app, true));
    // An empty name matches nothing, so there is nothing to kill.
    EXPECT_FALSE(KillProcess("", false));
}

TEST(ProcViewer, WaitForProcessExitTiming) {
    const std::string app = Fixture(kApp);
    // Not running: at once.
    int64_t start = MilliTicks();
    // A program that is not running makes the wait return at once, well under 500 ms.
    WaitForProcessExit(Fixture("kx_never_started.exe"), 0);
    EXPECT_LT(MilliTicks() - start, 500);

    Child child(app, "/FX_IGNORE_CLOSE");
    ASSERT_TRUE(child.started);
    ASSERT_NE(WaitMainWindow(child), nullptr);
    // Timeout 0 stands for one second.
    start = MilliTicks();
    WaitForProcessExit("\"" + app + "\"", 0);
    int64_t spent = MilliTicks() - start;
    EXPECT_GE(spent, 1000);
    EXPECT_LT(spent, 4000);
    start = MilliTicks();
    // An explicit limit of 2000 ms is waited out in full because the fixture never ends on its
    // own; the upper bound only allows slow machines.
    WaitForProcessExit(app, 2000);
    spent = MilliTicks() - start;
    EXPECT_GE(spent, 2000);
    EXPECT_LT(spent, 6000);
    EXPECT_TRUE(child.Running());
}

TEST(ProcViewer, WindowlessProgramIsSeenOnlyByProcessLists) {
    TempFolder dir;
    const std::string log = dir.File("app.log");
    const std::string app = Fixture(kApp);
    Child child(app, "/FX_NO_WINDOWS /FX_LOG=" + log);
    ASSERT_TRUE(child.started);
    // The START line in the log shows the windowless fixture is up, since no window can be waited
    // for.
    ASSERT_TRUE(WaitFileHas(log, "START"));

    EXPECT_EQ(FindProcessByModules(app, true), child.Id());
    EXPECT_EQ(FindProcessByToolHelp(app, true), child.Id());
    // Lookups through modules and the tool help list see the process, but window-based calls find
    // nothing to reach.
    EXPECT_EQ(FindMainWindow(app, true), nullptr);  // a process, but no window
    EXPECT_FALSE(PostProcessMessage(app, true, WM_NULL, 0, 0));
    if (IsWinNT() && !IsWinXP()) {
        // The list there comes from the top-level windows.
        EXPECT_FALSE(IsProcessRunning(app));
        EXPECT_EQ(FindProcessInList(app, true), 0u);
    }
}

TEST(ProcViewer, MainWindowAmongMoreWindowsThanTheAnalizerHolds) {
    const std::string app = Fixture(kApp);
    // 2050 extra windows push the child past TAnalizer::kMaxWindows, which the next check asserts.
    // FindMainWindow must still pick the real main window.
    Child child(app, "/FX_EXTRA_WINDOWS=2050 /FX_HIDDEN=0 /FX_DIALOGS=1");
    ASSERT_TRUE(child.started);
    HWND main = WaitMainWindow(child);
    ASSERT_NE(main, nullptr);
    ASSERT_GT(TopWindowsOf(child.Id()).size(), static_cast<size_t>(TAnalizer::kMaxWindows));
    EXPECT_EQ(FindMainWindow(app, true), main);
}

TEST(ProcViewer, TasklistAnswersWithoutHanging) {
    // Wine's tasklist prints nothing; a real one names the program.
    const std::string app = Fixture(kApp);
    Child child(app, "");
    ASSERT_TRUE(child.started);
    ASSERT_NE(WaitMainWindow(child), nullptr);
    const int64_t start = MilliTicks();
    const uint32_t found = FindProcessByTasklist(app);
    // Either answer is accepted: 0 when tasklist prints nothing, or the child's id. The timing
    // check only requires that the call ends.
    EXPECT_TRUE(found == 0 || found == child.Id()) << found;
    EXPECT_LT(MilliTicks() - start, 60000);
    EXPECT_EQ(FindProcessByTasklist(""), 0u);
    // The system's own tasklist, by its full path, does start.
    std::string err, out;
    uint32_t code = 0;
    // Only the start is checked: any exit code other than kRunPipedNotStarted shows the program
    // was found and run.
    RunPiped(SystemDir(true) + "tasklist.exe", "/FO csv", SW_HIDE, nullptr, 0, 1, err, out, code);
    EXPECT_NE(code, kRunPipedNotStarted) << err;
}

// --- the fake setup engine and the dialog wait -------------------------------------

struct Atom {
    std::string name;
    // Global atoms are reference counted: each GlobalAddAtomA adds one reference. The destructor
    // deletes up to 16 times so that references left by the test or the fixture are cleared.
    explicit Atom(const std::string& n) : name(n) { GlobalAddAtomA(name.c_str()); }
    ~Atom() {
        for (int i = 0; i < 16; ++i)
            if (ATOM a = GlobalFindAtomA(name.c_str())) GlobalDeleteAtom(a);
    }
    bool Exists() const { return GlobalFindAtomA(name.c_str()) != 0; }
};

// The thread id and a per-test suffix keep names apart between tests and concurrent runs; thread
// 1234 with "a" gives "_1234a".
std::string RunTag(const char* suffix) { return "_" + std::to_string(GetCurrentThreadId()) + suffix; }

// Returns the text after "key=" up to the next CRLF, or to the end when none follows, and
// "<missing>" when the key is absent.
std::string ReportValue(const std::string& report, const std::string& key) {
    const size_t at = report.find(key + "=");
    if (at == std::string::npos) return "<missing>";
    const size_t from = at + key.size() + 1;
    return report.substr(from, report.find("\r\n", from) - from);
}

// Polls for a top-level window of the class every 25 ms, up to ms in total.
bool WaitWindowClass(const std::string& cls, int ms = 30000) {
    for (int spent = 0; spent < ms; spent += 25) {
        if (FindWindowA(cls.c_str(), nullptr)) return true;
        Sleep(25);
    }
    return false;
}

TEST(ProcEngineFixture, PlaysTheEngineSideOfTheContract) {
    TempFolder dir;
    const std::string tag = RunTag("a");
    // The class and atom names carry the same tag, passed as /TH_ID, so the fixture uses names
    // only this test knows.
    const std::string dialogClass = ".SDialog_Class_Name." + tag;
    Atom atom("AutoUpdateAtomTokenByKorvex" + tag);
    const std::string report = dir.File("report.txt");
    const std::string engine = Fixture(kEngine);
    const std::string args = "/Y /FX_REPORT=" + report + " /X /FX_EXIT=7 /FX_DIALOG_MS=2000 /TH_ID=" + tag +
                             " /OriginExe=\"Z:\\some dir\\Setup.exe\"";
    Child child(engine, args, dir.path);
    ASSERT_TRUE(child.started);
    ASSERT_TRUE(WaitWindowClass(dialogClass));

    const int64_t start = MilliTicks();
    // The fixture closes its dialog after 2000 ms, so the wait must end soon after that, well
    // inside 10 s.
    WaitWhileWindowExists(dialogClass);
    EXPECT_LT(MilliTicks() - start, 10000);
    EXPECT_EQ(FindWindowA(dialogClass.c_str(), nullptr), nullptr);

    EXPECT_EQ(child.WaitExit(15000), 7u);
    // The engine removed the test's atom before exiting, as AtomRemoved=1 in the report confirms.
    // This is checked before the Atom destructor clears it anyway.
    EXPECT_FALSE(atom.Exists());
    const std::string text = ReadFilePart(report);
    EXPECT_TRUE(Contains(ReportValue(text, "CommandLine"), args)) << text;
    EXPECT_TRUE(PathsMatch(ReportValue(text, "CurrentDir"), dir.path)) << text;
    EXPECT_TRUE(PathsMatch(ReportValue(text, "Engine"), engine)) << text;
    EXPECT_EQ(ReportValue(text, "Tag"), tag);
    EXPECT_EQ(ReportValue(text, "AtomAtStart"), "1");
    EXPECT_EQ(ReportValue(text, "AtomRemoved"), "1");
    EXPECT_EQ(ReportValue(text, "ExitCode"), "7");
}

TEST(ProcEngineFixture, KeepsTheAtomOfAnUnfinishedRun) {
    TempFolder dir;
    const std::string tag = RunTag("b");
    Atom atom("AutoUpdateAtomTokenByKorvex" + tag);
    const std::string report = dir.File("report.txt");
    // /FX_KEEP_ATOM makes the engine end with code 2 and leave the atom, so the atom must still
    // exist; the destructor removes it afterwards.
    Child child(Fixture(kEngine), "/FX_KEEP_ATOM /FX_EXIT=2 /FX_REPORT=" + report + " /TH_ID=" + tag);
    ASSERT_TRUE(child.started);
    EXPECT_EQ(child.WaitExit(30000), 2u);
    EXPECT_TRUE(atom.Exists());
    const std::string text = ReadFilePart(report);
    EXPECT_EQ(ReportValue(text, "AtomAtStart"), "1");
    EXPECT_EQ(ReportValue(text, "AtomRemoved"), "0");
}

TEST(ProcEngineFixture, DialogLeftOpenAfterTheEngineEndedIsWaitedOut) {
    const std::string tag = RunTag("c");
    const std::string dialogClass = ".SDialog_Class_Name." + tag;
    Atom atom("AutoUpdateAtomTokenByKorvex" + tag);
    Child child(Fixture(kEngine), "/FX_DIALOG_DETACHED_MS=3000 /TH_ID=" + tag);
    ASSERT_TRUE(child.started);
    // The engine exits with 0 while its dialog stays open for up to 3 s, so the wait below covers
    // a window whose owner has already gone.
    EXPECT_EQ(child.WaitExit(30000), 0u);
    EXPECT_FALSE(atom.Exists());
    ASSERT_NE(FindWindowA(dialogClass.c_str(), nullptr), nullptr) << "the dialog outlives the engine";
    WaitWhileWindowExists(dialogClass, "");
    EXPECT_EQ(FindWindowA(dialogClass.c_str(), nullptr), nullptr);
}

TEST(ProcEngineFixture, WaitWhileWindowExistsReturnsAtOnceWithoutAWindow) {
    const int64_t start = MilliTicks();
    // Neither call finds a window, so together they must return within 500 ms.
    WaitWhileWindowExists(".SDialog_Class_Name._none_" + std::to_string(GetCurrentProcessId()));
    WaitWhileWindowExists("", "");
    EXPECT_LT(MilliTicks() - start, 500);
}

// --- running programs -------------------------------------------------------------

struct Chunks {
    std::string all;
    int calls = 0;
    bool abortAfterFirst = false;
};

// RunPiped calls this with each piece of output and the Chunks pointer passed as user. It
// accumulates the text and counts the calls, and with abortAfterFirst it asks RunPiped to stop
// after the first piece.
void Collect(uintptr_t user, const std::string& text, bool& abort) {
    Chunks& c = *reinterpret_cast<Chunks*>(user);
    c.all += text;
    ++c.calls;
    if (c.abortAfterFirst) abort = true;
}

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    // This is the output expected from the pipe child: the letters a to z repeat, except at each
    // index ending in 99, where a newline stands. Pattern(5) is "abcde", and index 99 is '\n'
    // instead of 'v'.
    for (size_t k = 0; k < n; ++k) s[k] = k % 100 == 99 ? '\n' : static_cast<char>('a' + k % 26);
    return s;
}

TEST(ProcRunPiped, CollectsLargeOutputCompletely) {
    std::string err, out;
    // The code starts at 12345 so the check shows RunPiped overwrote it.
    uint32_t code = 12345;
    EXPECT_TRUE(RunPiped(Fixture(kPipeChild), "--out 250000", SW_HIDE, nullptr, 0, 0, err, out, code));
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(out.size(), 250000u);
    EXPECT_TRUE(out == Pattern(250000));
    EXPECT_EQ(err, "");
}

TEST(ProcRunPiped, ErrorOutputAndExitCode) {
    // Both texts start as "old" so the checks show they are replaced, not appended to.
    std::string err = "old", out = "old";
    uint32_t code = 0;
    EXPECT_FALSE(RunPiped(Fixture(kPipeChild), "--out 10 --err oops --exit 3", SW_HIDE, nullptr, 0, 10, err, out,
                          code));
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(err, "oops");
    EXPECT_EQ(out, Pattern(10));
}

TEST(ProcRunPiped, ProgramEndingWithTheStillActiveCodeIsNotWaitedForever) {
    std::string err, out;
    uint32_t code = 0;
    const int64_t start = MilliTicks();
    // 259 is STILL_ACTIVE, the code GetExitCodeProcess reports for a running process. An exit with
    // it must still be seen as the end within 30 s, and it is returned as the code.
    EXPECT_FALSE(RunPiped(Fixture(kPipeChild), "--exit 259", SW_HIDE, nullptr, 0, 0, err, out, code));
    EXPECT_EQ(code, 259u);
    EXPECT_LT(MilliTicks() - start, 30000);
}

TEST(ProcRunPiped, OemOutputArrivesInTheAnsiCodePage) {
    std::string err, out;
    uint32_t code = 0;
    ASSERT_TRUE(RunPiped(Fixture(kPipeChild), "--oem", SW_HIDE, nullptr, 0, 0, err, out, code));
    std::string expected = "\x82\x8A";
    // Outside the 437/1252 pair, the same two OEM bytes are converted in place with
    // OemToCharBuffA, so the expectation follows the machine's code pages.
    if (GetOEMCP() == 437 && GetACP() == 1252)
        expected = "\xE9\xE8";  // e acute, e grave
    else
        OemToCharBuffA(&expected[0], &expected[0], 2);
    EXPECT_EQ(out, expected);
}

TEST(ProcRunPiped, MissingProgramAndOverlongCommandLine) {
    Chunks chunks;
    std::string err, out = "x";
    uint32_t code = 0;
    const std::string missing = "Z:\\kx\\no such\\prog.exe";
    EXPECT_FALSE(RunPiped(missing, "/a", SW_HIDE, Collect, reinterpret_cast<uintptr_t>(&chunks), 0, err, out, code));
    EXPECT_EQ(code, kRunPipedNotStarted);
    const std::string head = "\"" + missing + "\" /a --- ";
    // The error starts with the quoted program, its arguments and " --- ", and the system's
    // message follows.
    EXPECT_EQ(err.substr(0, head.size()), head);
    EXPECT_GT(err.size(), head.size()) << "the system's message follows";
    EXPECT_EQ(out, "");
    // The callback receives the same error text followed by CRLF, while out is cleared from its
    // "x".
    EXPECT_EQ(chunks.all, err + "\r\n");

    err.clear();
    code = 0;
    // 33000 characters exceed the 32767-character limit CreateProcess allows for a command line,
    // so RunPiped refuses before starting anything.
    EXPECT_FALSE(RunPiped(Fixture(kPipeChild), std::string(33000, 'x'), SW_HIDE, nullptr, 0, 0, err, out, code));
    EXPECT_EQ(code, kRunPipedNotStarted);
    EXPECT_EQ(err, "Command line is too long");
}

TEST(ProcRunPiped, CallbackAbortTerminatesWith255) {
    Chunks chunks;
    chunks.abortAfterFirst = true;
    std::string err, out;
    uint32_t code = 0;
    const int64_t start = MilliTicks();
    // --ticks keeps writing "tick" lines. The callback asks to stop after the first piece, so
    // RunPiped ends the program and reports kRunPipedAborted.
    EXPECT_FALSE(RunPiped(Fixture(kPipeChild), "--ticks", SW_HIDE, Collect, reinterpret_cast<uintptr_t>(&chunks), 0,
                          err, out, code));
    EXPECT_EQ(code, kRunPipedAborted);
    EXPECT_LT(MilliTicks() - start, 30000);
    EXPECT_GE(chunks.calls, 1);
    EXPECT_EQ(chunks.all.substr(0, 5), "tick\n");
    EXPECT_EQ(out.substr(0, 5), "tick\n");
}

TEST(ProcRunPiped, BoundedTextsStillLetTheProgramFinish) {
    std::string err, out;
    uint32_t code = 1;
    // The last argument caps the collected text at 50000 characters. The child still writes all
    // 300000 and exits with 0, and out holds the first 50000 of the pattern.
    EXPECT_TRUE(RunPiped(Fixture(kPipeChild), "--out 300000", SW_HIDE, nullptr, 0, 0, err, out, code, 50000));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(out == Pattern(50000));
}

TEST(ProcRunPiped, ProgramPathWithBlanksIsQuoted) {
    TempFolder dir;
    const std::string folder = dir.File("with blank");
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string copy = folder + "\\pipe child.exe";
    ASSERT_TRUE(CopyFileA(Fixture(kPipeChild).c_str(), copy.c_str(), FALSE));
    std::string err, out;
    uint32_t code = 1;
    // Both the folder and the file name contain blanks, so the program path must be quoted for the
    // child to start and print Pattern(5).
    EXPECT_TRUE(RunPiped(copy, "--out 5", SW_HIDE, nullptr, 0, 0, err, out, code)) << err;
    EXPECT_EQ(out, "abcde");
}

TEST(ProcShellOpen, StartsAProgramAndRefusesAMissingFile) {
    TempFolder dir;
    const std::string report = dir.File("shell.txt");
    // The report shows the engine ran to its end with code 0 and received the argument unchanged.
    ASSERT_TRUE(ShellOpen(Fixture(kEngine), "/FX_REPORT=" + report + " /FX_EXIT=0", SW_SHOWNORMAL));
    EXPECT_TRUE(WaitFileHas(report, "ExitCode=0"));
    EXPECT_TRUE(Contains(ReadFilePart(report), "/FX_REPORT=" + report));
    // A missing file and an empty name both make ShellOpen return false.
    EXPECT_FALSE(ShellOpen(dir.File("missing.exe"), "", SW_SHOWNORMAL));
    EXPECT_FALSE(ShellOpen("", "", SW_SHOWNORMAL));
}

}  // namespace
}  // namespace kx
