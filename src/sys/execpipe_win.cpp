// Running a console program with its output captured through anonymous pipes.
#include "sys/execpipe.h"

#include <algorithm>
#include <vector>

#include "sys/registry.h"
#include "util/winutils.h"

namespace kx {

namespace {

// STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES | STARTF_FORCEOFFFEEDBACK.
constexpr DWORD kStartFlags = 0x141;
// Step of the wait loop without and with a callback, and its lowest value
// once output has arrived.
constexpr DWORD kStepPlain = 100;
constexpr DWORD kStepCallback = 1;
constexpr DWORD kStepFloor = 10;
// Reads after the program has ended: a pipe that still fills after this many
// reads is fed by some other process and is left.
constexpr int kFinalDrainReads = 1000;

struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    Pipe() = default;
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    ~Pipe() {
        if (read) CloseHandle(read);
        if (write) CloseHandle(write);
    }
    bool Create(SECURITY_ATTRIBUTES& sa) { return CreatePipe(&read, &write, &sa, 0) != FALSE; }
};

struct Output {
    std::string& text;
    size_t limit;  // 0: no limit
};

// Takes what waits in the pipe (at most one chunk), converts it from the OEM
// to the ANSI code page, appends it and hands it to the callback. True when
// more bytes were waiting than were read.
bool DrainPipe(HANDLE pipe, Output out, PipeOutputCallback callback, uintptr_t userData, bool& abort,
               std::vector<char>& buffer) {
    DWORD waiting = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0) return false;
    const DWORD want = waiting < buffer.size() ? waiting : static_cast<DWORD>(buffer.size());
    DWORD got = 0;
    if (!ReadFile(pipe, buffer.data(), want, &got, nullptr) || got == 0) return false;
    OemToCharBuffA(buffer.data(), buffer.data(), got);
    size_t keep = got;
    if (out.limit > 0) keep = out.text.size() >= out.limit ? 0 : std::min<size_t>(got, out.limit - out.text.size());
    out.text.append(buffer.data(), keep);
    if (callback) callback(userData, std::string(buffer.data(), got), abort);
    return got < waiting;
}

}  // namespace

bool RunPiped(const std::string& program, const std::string& parameters, uint16_t showState,
              PipeOutputCallback callback, uintptr_t userData, uint32_t settleMs, std::string& errorText,
              std::string& outputText, uint32_t& exitCode, size_t maxTextBytes) {
    errorText.clear();
    outputText.clear();
    const std::string commandLine = BuildCommandLine(program, parameters);

    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;
    Pipe in, out, err;
    if (!in.Create(sa) || !out.Create(sa) || !err.Create(sa)) return false;
    // The program gets its own ends only; ours stay in this process.
    SetHandleInformation(in.write, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(out.read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err.read, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = kStartFlags;
    si.wShowWindow = showState;
    si.hStdInput = in.read;
    si.hStdOutput = out.write;
    si.hStdError = err.write;
    PROCESS_INFORMATION pi{};
    bool started = false;
    DWORD startError = 0;
    if (commandLine.size() <= kMaxCommandLine) {
        std::vector<char> line(commandLine.begin(), commandLine.end());
        line.push_back('\0');
        started = CreateProcessA(nullptr, line.data(), &sa, &sa, TRUE, IDLE_PRIORITY_CLASS, nullptr, nullptr, &si,
                                 &pi) != FALSE;
        if (!started) startError = GetLastError();
    }
    if (!started) {
        exitCode = kRunPipedNotStarted;
        errorText = commandLine.size() > kMaxCommandLine
                        ? std::string("Command line is too long")
                        : commandLine.substr(0, 256) + " --- " + SystemErrorText(startError);
        if (callback) {
            bool ignored = false;
            callback(userData, errorText + "\r\n", ignored);
        }
        return false;
    }

    std::vector<char> buffer(kPipeReadChunk);
    const Output stdOut{outputText, maxTextBytes};
    const Output stdErr{errorText, maxTextBytes};
    DWORD step = callback ? kStepCallback : kStepPlain;
    bool abort = false;
    bool terminated = false;
    for (;;) {
        if (!outputText.empty() && step > kStepFloor) step -= kStepFloor;
        YieldX(0);
        // The end is taken from the process itself, not from its exit code:
        // a program may well end with the code that also means "still active".
        const bool ended = WaitForSingleObject(pi.hProcess, step) != WAIT_TIMEOUT;
        const bool moreOut = DrainPipe(out.read, stdOut, callback, userData, abort, buffer);
        const bool moreErr = DrainPipe(err.read, stdErr, callback, userData, abort, buffer);
        if (abort && !terminated) {
            TerminateProcess(pi.hProcess, kRunPipedAborted);
            terminated = true;
        }
        if (ended && !moreOut && !moreErr) break;
    }

    YieldFor(settleMs);
    for (int i = 0; i < kFinalDrainReads; ++i) {
        const bool moreOut = DrainPipe(out.read, stdOut, callback, userData, abort, buffer);
        const bool moreErr = DrainPipe(err.read, stdErr, callback, userData, abort, buffer);
        if (!moreOut && !moreErr) break;
    }

    DWORD code = STILL_ACTIVE;
    if (!GetExitCodeProcess(pi.hProcess, &code)) code = STILL_ACTIVE;
    exitCode = code;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return code == 0;
}

}  // namespace kx
