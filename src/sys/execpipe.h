// Running programs: a console program with its standard output and standard
// error captured through anonymous pipes (RunPiped), and the shell's default
// action for a file or an address (ShellOpen). The command line is built by
// BuildCommandLine (sys/process_core.h).
#pragma once
#include "sys/process_core.h"

#ifdef _WIN32
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kx {

// Receives every chunk of output as it arrives (standard output and standard
// error alike); setting `abort` has the program terminated.
using PipeOutputCallback = void (*)(uintptr_t userData, const std::string& text, bool& abort);

// Exit code reported when the program could not be started.
constexpr uint32_t kRunPipedNotStarted = 21;
// Exit code given to a program terminated on request.
constexpr uint32_t kRunPipedAborted = 255;
// Longest command line the system accepts.
constexpr size_t kMaxCommandLine = 32766;
// Most bytes taken from a pipe in one read.
constexpr size_t kPipeReadChunk = 30000;

// Starts BuildCommandLine(program, parameters) at idle priority with the
// show state, its standard input an empty pipe, and waits for it while the
// caller's window messages run between polls. Output is converted from the
// OEM to the ANSI code page and collected in outputText (standard output)
// and errorText (standard error); with maxTextBytes > 0 each text keeps at
// most that many bytes (the rest is read and dropped, so the program never
// blocks on a full pipe). After the program has ended, window messages run
// for settleMs and the pipes are drained once more.
// True when the program ran and ended with exit code 0. A program that
// cannot be started gives false, exitCode kRunPipedNotStarted and an
// errorText of the command line's first 256 characters, " --- " and the
// system's message ("Command line is too long" for command lines over
// kMaxCommandLine characters); the callback receives that text and CR LF.
// When the pipes cannot be made, false with exitCode untouched.
bool RunPiped(const std::string& program, const std::string& parameters, uint16_t showState,
              PipeOutputCallback callback, uintptr_t userData, uint32_t settleMs, std::string& errorText,
              std::string& outputText, uint32_t& exitCode, size_t maxTextBytes = 0);

// Starts `program` (a full path, quotes around it are dropped) without
// waiting: the program is named to the system on its own and its command
// line is BuildCommandLine(program, parameters), so a blank in an unquoted
// path ("C:\Program Files\...") can never start a shorter path such as
// "C:\Program.exe". False when it could not be started.
bool StartProgram(const std::string& program, const std::string& parameters, int showState);
// Starts the program at `path` (a full path, no quotes) with the complete
// command line `commandLine` without waiting; the program is named to the
// system on its own. False when it could not be started.
bool StartProgramWithLine(const std::string& path, const std::string& commandLine, int showState);
// Opens the file (or address) with the shell's default verb, the desktop as
// owner, the parameters, no working folder and the show state. True when the
// shell's result code was above 32.
bool ShellOpen(const std::string& file, const std::string& parameters, int showState);

}  // namespace kx
#endif
