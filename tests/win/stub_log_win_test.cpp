// The real stub's start and exit lines in the agent log: written only for an
// auto-update agent whose package asks for the log, with the " X " marker in
// the agent copy.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "diag/kdebug.h"
#include "package/pack_writer.h"
#include "util/winutils.h"

namespace kx {
namespace {

std::string StubPath() {
    std::string p = "Z:" + std::string(KX_BIN_DIR) + "/stub.exe";
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Runs `exe` with `args` to its end; returns its exit code (-1 when it could not run).
// An agent copy ticks until it is told to end: with `agentClass`, the
// shutdown message (countdown 0) goes to its window once that exists.
int RunProgram(const std::string& exe, const std::string& args, std::string& commandLine,
               const std::string& agentClass = "") {
    commandLine = exe + args;
    std::string cmd = commandLine;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    if (!agentClass.empty()) {
        HWND agent = nullptr;
        const DWORD start = GetTickCount();
        while (!(agent = FindWindowA(agentClass.c_str(), nullptr)) && GetTickCount() - start < 30000) Sleep(20);
        if (agent) PostMessageA(agent, WM_USER + 99, 0, 0);
    }
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    else TerminateProcess(pi.hProcess, 9);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

std::vector<std::string> SplitLines(const std::string& data) {
    std::vector<std::string> lines;
    size_t pos = 0, eol;
    while ((eol = data.find("\r\n", pos)) != std::string::npos) {
        lines.push_back(data.substr(pos, eol - pos));
        pos = eol + 2;
    }
    if (pos < data.size()) lines.push_back(data.substr(pos));  // an unterminated rest
    return lines;
}

class StubLog : public testing::Test {
protected:
    void SetUp() override {
        dir_ = TempDir(true) + "kx_stublog_" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(dir_.c_str(), nullptr);
        payload_ = dir_ + "payload.txt";
        std::ofstream(payload_, std::ios::binary) << "payload";
    }
    void TearDown() override {
        WIN32_FIND_DATAA fd;
        HANDLE h = FindFirstFileA((dir_ + "*").c_str(), &fd);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileA((dir_ + fd.cFileName).c_str());
            } while (FindNextFileA(h, &fd));
            FindClose(h);
        }
        RemoveDirectoryA(dir_.c_str());
    }
    // Writes stub + package as dir_ + exeName.
    void Pack(const std::string& exeName, bool autoUpdate, bool logOn) {
        PackOptions o;
        o.stubPath = StubPath();
        o.outPath = dir_ + exeName;
        std::string error;
        ASSERT_TRUE(AddFile("payload.txt", payload_, o.files, error)) << error;
        o.mainName = "payload.txt";
        o.agent.agentExeName = "Agent.exe";
        o.autoUpdate = autoUpdate;
        o.options = logOn ? kOptDebugLogOn : 0;
        PackReport report;
        ASSERT_TRUE(WritePackage(o, report, error)) << error;
    }

    std::string dir_, payload_;
};

// True when `wanted` appear in `lines` in this order (other lines may come between).
bool InOrder(const std::vector<std::string>& lines, size_t from, const std::vector<std::string>& wanted) {
    size_t w = 0;
    for (size_t i = from; i < lines.size() && w < wanted.size(); ++i)
        if (lines[i] == wanted[w]) ++w;
    return w == wanted.size();
}

TEST_F(StubLog, AgentCopyWritesStartAndExitLinesWithItsMarker) {
    struct Case {
        const char* exeName;
        const char* marker;
        bool agentCopy;
    };
    const Case cases[] = {{"X_Agent.exe", " X ", true}, {"Agent.exe", "   ", false}, {"x_agent.EXE", " X ", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exeName);
        Pack(c.exeName, true, true);
        const std::string exe = dir_ + c.exeName;
        const std::string log = dir_ + (c.exeName[0] == 'x' ? "X_x_agent.log" : "X_Agent.log");
        DeleteFileA(log.c_str());
        std::string cmd;
        const std::string copyClass =
            c.agentCopy ? std::string(".AutoUpdate.") + (c.exeName[0] == 'x' ? "x_agent" : "X_Agent") : "";
        ASSERT_EQ(RunProgram(exe, " /STOP=1", cmd, copyClass), 0);
        // The plain agent's copy got "/STOP=1" and writes to the same log
        // (with its own marker) until it has ended and removed its file.
        const std::string copy = dir_ + "X_Agent.exe";
        for (int i = 0; i < 600 && !c.agentCopy && Exists(copy); ++i) Sleep(100);
        std::vector<std::string> lines;
        int otherLines = 0;
        for (const std::string& line : SplitLines(ReadAll(log))) {
            if (line.size() >= 26 && line.substr(23, 3) != c.marker)
                ++otherLines;
            else
                lines.push_back(line);
        }
        EXPECT_EQ(otherLines > 0, !c.agentCopy) << "only the plain agent's copy writes to its log";
        DeleteFileA(log.c_str());
        DeleteFileA(exe.c_str());

        const std::vector<std::string> start = {"", "", "=== START === " + exe, "CommandLine=" + cmd,
                                                "Agent Version=" + GetExeVersion(StubPath(), 1, 4)};
        const std::vector<std::string> exit = {"=== EXIT === " + exe, ""};
        ASSERT_GE(lines.size(), start.size() + exit.size());
        // "dd/mm/yy HH:NN:SS" (17), a blank, the thread id in 5, the marker, the text.
        const std::string head = lines[0].substr(0, 17 + 1 + 5);
        std::vector<std::string> texts;
        for (size_t i = 0; i < lines.size(); ++i) {
            ASSERT_GE(lines[i].size(), head.size() + 3);
            EXPECT_EQ(lines[i].substr(17, 6), head.substr(17, 6)) << "same thread on every line";
            EXPECT_EQ(lines[i].substr(head.size(), 3), c.marker);
            texts.push_back(lines[i].substr(head.size() + 3));
        }
        for (size_t i = 0; i < start.size(); ++i) EXPECT_EQ(texts[i], start[i]);
        for (size_t i = 0; i < exit.size(); ++i) EXPECT_EQ(texts[texts.size() - exit.size() + i], exit[i]);

        // The role choice between them: the agent copy runs its window and
        // removes itself; the plain agent never makes a window.
        std::vector<std::string> role = {"DoRunStubWin() --- Start", "X_ExeIsRunning=FALSE",
                                         std::string("ThisIs_Plain_AutoUpdate_Exe=") + (c.agentCopy ? "FALSE" : "TRUE"),
                                         std::string("ThisIs_X_AutoUpdate_Exe=") + (c.agentCopy ? "TRUE" : "FALSE")};
        if (c.agentCopy) role.insert(role.end(), {"CheckTestMode", "WinMain", "DeleteMySelf"});
        role.push_back("DoRunStubWin() --- End");
        EXPECT_TRUE(InOrder(texts, start.size(), role));
        EXPECT_EQ(texts[texts.size() - exit.size() - 1], "DoRunStubWin() --- End");
        EXPECT_NE(GetExeVersion(StubPath(), 1, 4), "");
    }
}

TEST_F(StubLog, NoLogUnlessAnAgentPackageAsksForIt) {
    struct Case {
        const char* exeName;
        bool autoUpdate, logOn;
    };
    const Case cases[] = {{"Setup.exe", false, true}, {"X_Agent.exe", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exeName);
        Pack(c.exeName, c.autoUpdate, c.logOn);
        std::string cmd;
        ASSERT_EQ(RunProgram(dir_ + c.exeName, "", cmd, c.autoUpdate ? ".AutoUpdate.X_Agent" : ""), 0);
        EXPECT_FALSE(Exists(DebugLogFileNameOf(dir_ + c.exeName)));
        DeleteFileA((dir_ + c.exeName).c_str());
    }
}

}  // namespace
}  // namespace kx
