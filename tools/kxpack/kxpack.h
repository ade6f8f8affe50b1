// The package builder's commands.
#pragma once
#include <string>
#include <vector>

namespace kx {

// Exit codes of kxpack.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;  // bad input file, damaged package, write failure
constexpr int kExitUsage = 2;   // unknown option, missing argument

int RunBuildCommand(const std::vector<std::string>& args);
int RunInfoCommand(const std::vector<std::string>& args);
int RunInformCommand(const std::vector<std::string>& args);
// keygen and sign need OpenSSL (the native build); without it they report so.
int RunKeygenCommand(const std::vector<std::string>& args);
int RunSignCommand(const std::vector<std::string>& args);

void PrintMainHelp();
void PrintBuildHelp();
void PrintInfoHelp();
void PrintInformHelp();
void PrintKeygenHelp();
void PrintSignHelp();

// "kxpack: error: " + text on stderr.
void PrintError(const std::string& text);

}  // namespace kx
