// Starting a program without waiting for it.
#include <windows.h>

#include <vector>

#include "sys/execpipe.h"
#include "util/utils.h"

namespace kx {

bool StartProgram(const std::string& program, const std::string& parameters, int showState) {
    // Surrounding blanks go first, then quotes, so " "C:\App\run.exe" " gives C:\App\run.exe;
    // nothing left means no start.
    const std::string path = Unquote(Trim(program));
    if (path.empty()) return false;
    const std::string commandLine = BuildCommandLine(path, parameters);
    // An overlong line is refused before any process is created.
    if (commandLine.size() > kMaxCommandLine) return false;
    return StartProgramWithLine(path, commandLine, showState);
}

bool StartProgramWithLine(const std::string& path, const std::string& commandLine, int showState) {
    // CreateProcessA may write into the command line, so it gets a writable, zero-ended copy.
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = static_cast<WORD>(showState);
    PROCESS_INFORMATION pi = {};
    // The full path is given, so no search is made for the program.
    if (!CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    // Both handles are closed at once: the caller never waits for the program nor learns its exit
    // code.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

}  // namespace kx
