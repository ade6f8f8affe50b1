// A demo setup engine: what a publisher's Engine.exe would be. It records its
// command line, its current folder and its own path in a report file (the path
// given by /REPORT=, else "engine-report.txt" beside itself), shows what it got
// unless started with /quiet, and ends with the exit code given by /EXIT=n.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static std::string SwitchValue(const std::string& cmd, const char* name) {
    std::string key = std::string(" ") + name;
    size_t at = cmd.find(key);
    if (at == std::string::npos) return "";
    size_t from = at + key.size();
    size_t end = cmd.find(" /", from);
    std::string v = cmd.substr(from, end == std::string::npos ? std::string::npos : end - from);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return v;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    std::string cmd = GetCommandLineA();
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    char cwd[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, cwd);

    std::string report = SwitchValue(cmd, "/REPORT=");
    if (report.empty()) {
        report = self;
        report = report.substr(0, report.find_last_of('\\') + 1) + "engine-report.txt";
    }
    if (FILE* f = std::fopen(report.c_str(), "wb")) {
        std::fprintf(f, "CommandLine=%s\r\nCurrentDir=%s\r\nEngine=%s\r\n", cmd.c_str(), cwd, self);
        std::fclose(f);
    }
    int code = std::atoi(SwitchValue(cmd, "/EXIT=").c_str());
    if (cmd.find(" /quiet") == std::string::npos) {
        std::string text = "The demo setup engine was started.\n\nCommand line:\n" + cmd +
                           "\n\nFolder:\n" + cwd + "\n\nExit code: " + std::to_string(code);
        MessageBoxA(nullptr, text.c_str(), "Demo Engine", MB_OK | MB_ICONINFORMATION);
    }
    return code;
}
