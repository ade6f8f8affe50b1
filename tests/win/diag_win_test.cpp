// The agent log, the debug stream with a real viewer process, the debug file
// append and system-folder library loading, run for real under Wine.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diag/kdebug.h"
#include "sys/syslib.h"
#include "util/winutils.h"

namespace kx {
namespace {

// Turns a Linux path into the form Wine exposes under its Z: drive, which maps the Linux root, by
// prefixing "Z:" and flipping every slash; "/tmp/kx" becomes "Z:\tmp\kx".
std::string WinPath(const std::string& linuxPath) {
    std::string p = "Z:" + linuxPath;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

// Reads the whole file in binary mode so CR LF pairs arrive unchanged; a file that cannot be
// opened yields an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Builds a name in the temporary folder that carries the process id, so parallel runs of the suite
// do not share files.
std::string TempFile(const std::string& name) {
    return TempDir(true) + "kx_diag_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

template <class Pred>
bool WaitUntil(Pred pred, DWORD ms) {
    // Polls pred every 50 ms until it holds or ms milliseconds pass; the unsigned subtraction of
    // tick counts stays correct across a GetTickCount wrap.
    DWORD start = GetTickCount();
    while (!pred()) {
        if (GetTickCount() - start > ms) return false;
        Sleep(50);
    }
    return true;
}

// One message as captured by the viewer: the wParam it arrived with and the text it carried.
struct Record {
    unsigned long wParam;
    std::string text;
};

// Records written by the viewer fixture: "MSG w=<w> len=<n>\n" + n bytes + "\n".
std::vector<Record> ParseRecords(const std::string& data) {
    std::vector<Record> out;
    size_t pos = 0;
    while (pos < data.size()) {
        size_t eol = data.find('\n', pos);
        if (eol == std::string::npos) break;
        unsigned long w = 0;
        unsigned n = 0;
        // Parsing stops at the first header that does not match, so a garbled or truncated tail
        // just ends the list instead of failing.
        if (std::sscanf(data.substr(pos, eol - pos).c_str(), "MSG w=%lu len=%u", &w, &n) != 2) break;
        out.push_back({w, data.substr(eol + 1, n)});
        // Skips the header's newline, the n text bytes and the newline after them; "MSG w=1
        // len=3\nabc\n" gives eol 13, text "abc" and a next pos of 18, the end of the data.
        pos = eol + 1 + n + 1;
    }
    return out;
}

// The viewer fixture as a child process.
class Viewer {
public:
    // Deletes any stale output first so Close only parses what this viewer writes.
    explicit Viewer(const std::string& outFile) : out_(outFile) {
        DeleteFileA(out_.c_str());
        // Both the executable path and the output file are quoted so folders with spaces survive
        // the command line.
        std::string cmd = "\"" + WinPath(KX_BIN_DIR) + "\\fixtures\\kdebug_viewer_gui.exe\" \"" + out_ + "\" 60";
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        // CreateProcessA may write into its command-line buffer, hence the mutable &cmd[0] instead
        // of c_str().
        started_ = CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_) != 0;
        // The viewer counts as ready only once a window of class ".KDebug." can be found within 20
        // seconds; the lambda stores that handle in wnd_ for Close.
        if (started_) window_ = WaitUntil([this] { return (wnd_ = FindWindowA(".KDebug.", nullptr)) != nullptr; }, 20000);
    }
    // Close does nothing once started_ is false, so an explicit Close followed by destruction runs
    // the shutdown once.
    ~Viewer() { Close(); }
    bool Ready() const { return started_ && window_; }
    // Closes the viewer and returns what it recorded.
    std::vector<Record> Close() {
        // The output is only parsed after the process has ended, so the viewer is no longer
        // writing to it; a viewer that ignores WM_CLOSE for 20 seconds is terminated with exit
        // code 9. Later calls return the cached records_.
        if (started_) {
            if (wnd_) PostMessageA(wnd_, WM_CLOSE, 0, 0);
            if (WaitForSingleObject(pi_.hProcess, 20000) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 9);
            CloseHandle(pi_.hThread);
            CloseHandle(pi_.hProcess);
            started_ = false;
            records_ = ParseRecords(ReadAll(out_));
            DeleteFileA(out_.c_str());
            DeleteFileA((out_ + ".ready").c_str());
        }
        return records_;
    }

private:
    std::string out_;
    PROCESS_INFORMATION pi_ = {};
    bool started_ = false;
    bool window_ = false;
    HWND wnd_ = nullptr;
    std::vector<Record> records_;
};

// Cycles through A to Z, so Letters(28) ends in "AB" and the pieces of a long line can be told
// apart by their content.
std::string Letters(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
    return s;
}

TEST(DiagDebugStream, DebugMessageIsRegisteredAtStartUp) {
    // The id must be nonzero and equal to what registering ".K_DebugMsg." returns, so writer and
    // viewer agree on the message.
    EXPECT_NE(DebugMessageId(), 0u);
    EXPECT_EQ(DebugMessageId(), RegisterWindowMessageA(".K_DebugMsg."));
}

TEST(DiagDebugStream, LongLineReachesTheViewerAsThreeMessages) {
    // Flushing first keeps text left buffered by earlier tests out of this viewer's records.
    DebugOut().Flush();
    // A viewer already running would make the record count depend on it.
    ASSERT_EQ(FindWindowA(".KDebug.", nullptr), nullptr) << "a debug viewer is already running";
    Viewer viewer(TempFile("viewer.txt"));
    ASSERT_TRUE(viewer.Ready());

    // 300 characters are expected to go out as pieces of 128, 128 and 44 bytes, with the "\r\n"
    // from dendl appended to the last piece only.
    const std::string line = Letters(300);
    DebugOut() << line << dendl;
    // Each atom is gone once its send has returned.
    EXPECT_EQ(GlobalFindAtomA(line.substr(0, 128).c_str()), 0);
    EXPECT_EQ(GlobalFindAtomA(line.substr(128, 128).c_str()), 0);
    EXPECT_EQ(GlobalFindAtomA((line.substr(256) + "\r\n").c_str()), 0);

    std::vector<Record> records = viewer.Close();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].text, line.substr(0, 128));
    EXPECT_EQ(records[1].text, line.substr(128, 128));
    EXPECT_EQ(records[2].text, line.substr(256) + "\r\n");
    // Every piece arrives with wParam 1.
    for (const Record& r : records) EXPECT_EQ(r.wParam, 1u);
}

TEST(DiagDebugStream, WithoutViewerWritingDoesNothingAndDoesNotFail) {
    ASSERT_EQ(FindWindowA(".KDebug.", nullptr), nullptr);
    const std::string text = "nobody is listening";
    // With no ".KDebug." window the write must neither fail nor leave the text behind as a global
    // atom.
    DebugOut() << text << dendl;
    EXPECT_EQ(GlobalFindAtomA((text + "\r\n").c_str()), 0);
}

TEST(DiagDebugStream, DeliveryModesChooseViewerFileBothOrNeither) {
    ASSERT_EQ(FindWindowA(".KDebug.", nullptr), nullptr);
    const std::string file = TempFile("modes.txt");
    DeleteFileA(file.c_str());
    Viewer viewer(TempFile("viewer_modes.txt"));
    ASSERT_TRUE(viewer.Ready());

    // Mode 0 reaches only the viewer, 1 only the file, 2 both, and 3 and 255 neither; the viewer
    // thus records two messages.
    DeliverDebugText(0, file, "viewer only\n");
    DeliverDebugText(1, file, "file a\rb\nc");
    DeliverDebugText(2, file, "both\r");
    DeliverDebugText(3, file, "neither");
    DeliverDebugText(255, file, "neither again");

    std::vector<Record> records = viewer.Close();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text, "viewer only\n");  // the viewer gets the text as written
    EXPECT_EQ(records[1].text, "both\r");
    // The file gets each text with bare CR and bare LF turned into CR LF and nothing added between
    // writes: "file a\rb\nc" becomes "file a\r\nb\r\nc" and "both\r" becomes "both\r\n".
    EXPECT_EQ(ReadAll(file), "file a\r\nb\r\ncboth\r\n");
    DeleteFileA(file.c_str());
}

TEST(DiagLog, FileNameIsBesideTheExecutable) {
    // The log lives in the executable's folder under the fixed name this test binary expects.
    EXPECT_EQ(DebugLogFileName(), ExeDir(true) + "X_kx_win_tests.log");
}

TEST(DiagLog, DisabledWritesNothingEnabledAppendsExactLines) {
    const std::string path = DebugLogFileName();
    // Starting without a file proves that a disabled log does not even create it.
    DeleteFileA(path.c_str());
    ASSERT_FALSE(Exists(path));

    SetLogEnabled(false);
    LogLine("not written");
    EXPECT_FALSE(Exists(path));

    SetLogEnabled(true);
    // The stamps taken before and after bracket both writes, so each line's stamp must equal one
    // of them; the stamp width is taken from before, so both are assumed to be equally long.
    const std::string before = LogStampNow();
    SetLogMarker(" X ");
    LogLine("first line");
    SetLogMarker("   ");
    // An empty message still produces a full line with stamp, thread id and marker.
    LogLine("");
    const std::string after = LogStampNow();
    SetLogEnabled(false);
    LogLine("dropped again");

    const std::string data = ReadAll(path);
    DeleteFileA(path.c_str());
    // Lines end in CR LF; the first pair splits the file into the " X " line and the empty-message
    // line.
    const size_t firstEnd = data.find("\r\n");
    ASSERT_NE(firstEnd, std::string::npos);
    const std::string first = data.substr(0, firstEnd + 2);
    const std::string second = data.substr(firstEnd + 2);
    const std::string stamp = first.substr(0, before.size());
    EXPECT_TRUE(stamp == before || stamp == after) << stamp;
    // LogLineText rebuilds the expected line from the same parts, so the test checks the whole
    // line without hard-coding its layout.
    EXPECT_EQ(first, LogLineText(stamp, GetCurrentThreadId(), " X ", "first line"));
    ASSERT_GT(second.size(), before.size()) << data;
    const std::string stamp2 = second.substr(0, before.size());
    EXPECT_TRUE(stamp2 == before || stamp2 == after) << stamp2;
    EXPECT_EQ(second, LogLineText(stamp2, GetCurrentThreadId(), "   ", ""));
}

TEST(DiagDebugFile, AppendsNormalisedTextEvenWhileOthersHoldTheFile) {
    const std::string path = TempFile("kdebug.txt");
    DeleteFileA(path.c_str());
    EXPECT_TRUE(AppendDebugText(path, "a\rb\nc"));
    // Another open handle that shares reading and writing does not block the append.
    HANDLE other = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(other, INVALID_HANDLE_VALUE);
    // An existing "\r\n" is kept as it is while the lone trailing "\n" becomes "\r\n", giving
    // "\r\nd\r\n".
    EXPECT_TRUE(AppendDebugText(path, "\r\nd\n"));
    CloseHandle(other);
    EXPECT_EQ(ReadAll(path), "a\r\nb\r\nc\r\nd\r\n");
    DeleteFileA(path.c_str());

    // A folder that does not exist makes the append report false.
    EXPECT_FALSE(AppendToFile(TempDir(true) + "kx_no_such_folder\\x.txt", "x"));
}

TEST(DiagSysLib, LoadsFromTheSystemFolderOnly) {
    HMODULE version = LoadSystemLibrary("version.dll");
    ASSERT_NE(version, nullptr);
    char path[MAX_PATH] = "";
    // The module's real path must be the system folder's copy, compared without regard to case.
    ASSERT_GT(GetModuleFileNameA(version, path, MAX_PATH), 0u);
    EXPECT_EQ(lstrcmpiA(path, (SystemDir(true) + "version.dll").c_str()), 0) << path;
    // A second load with different case returns the same handle.
    EXPECT_EQ(LoadSystemLibrary("VERSION.DLL"), version);

    // Each refused name is empty, carries a path or drive part, or does not exist, so only a bare
    // file name found in the system folder is accepted.
    const char* refused[] = {"", "..\\version.dll", "sub/version.dll", "C:version.dll",
                             "C:\\windows\\system32\\version.dll", "kx_no_such_library.dll"};
    for (const char* name : refused) EXPECT_EQ(LoadSystemLibrary(name), nullptr) << name;
}

TEST(DiagSysLib, FunctionsAreLookedUpOnceAndAbsentOnesStayAbsent) {
    FARPROC native = GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetNativeSystemInfo");
    ASSERT_NE(native, nullptr);
    // SystemProc must return exactly what GetProcAddress gives on the loaded kernel32, whatever
    // the case of the library name.
    EXPECT_EQ(SystemProc("kernel32.dll", "GetNativeSystemInfo"), native);
    EXPECT_EQ(SystemProc("KERNEL32.DLL", "GetNativeSystemInfo"), native);
    // A missing function yields null, and asking again still yields null.
    EXPECT_EQ(SystemProc("kernel32.dll", "KxNoSuchFunction"), nullptr);
    EXPECT_EQ(SystemProc("kernel32.dll", "KxNoSuchFunction"), nullptr);
    EXPECT_EQ(SystemProc("kx_no_such_library.dll", "Anything"), nullptr);

    // After a free, the library and its functions are looked up afresh.
    ASSERT_NE(SystemProc("shfolder.dll", "SHGetFolderPathA"), nullptr);
    // Freeing drops the library, so the lookup below must match the freshly loaded handle.
    FreeSystemLibrary("shfolder.dll");
    HMODULE again = LoadSystemLibrary("shfolder.dll");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(SystemProc("shfolder.dll", "SHGetFolderPathA"), GetProcAddress(again, "SHGetFolderPathA"));
}

}  // namespace
}  // namespace kx
