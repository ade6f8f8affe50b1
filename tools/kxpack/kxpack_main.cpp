// kxpack: builds setup executables from the stub and a folder, and shows
// what a package holds.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "kxpack.h"

namespace kx {

// Every command reports errors through this one prefix on stderr, keeping stdout for results such
// as key and signature lines.
void PrintError(const std::string& text) { std::fprintf(stderr, "kxpack: error: %s\n", text.c_str()); }

void PrintMainHelp() {
    std::printf(
        "kxpack - builds Korvex setup executables and shows their packages\n"
        "\n"
        "Usage:\n"
        "  kxpack build --stub STUB --dir FOLDER --main \"Engine.exe[*params]\" --out Setup.exe [options]\n"
        "  kxpack build --manifest FILE.ini [options]\n"
        "  kxpack info FILE\n"
        "  kxpack inform --token TOKEN --body FILE --out FILE\n"
        "  kxpack keygen --out NAME\n"
        "  kxpack sign --key KEY FILE\n"
        "  kxpack --help | kxpack COMMAND --help\n"
        "\n"
        "Commands:\n"
        "  build   append a package (texts, header lists, files) to the stub\n"
        "  info    print a package's trailer, header blocks and entries\n"
        "  inform  write the inform file of an announcement for the auto-update agent\n"
        "  keygen  make a key pair for signed updates (prints the public key line)\n"
        "  sign    print the signature line of a file\n"
        "\n"
        "Exit codes: 0 success, 1 bad input or failed build, 2 bad command line.\n");
}

}  // namespace kx

// Any exception escaping a command becomes exit code 1 with a message instead of terminating the
// program.
int main(int argc, char** argv) {
    using namespace kx;
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        // Help is printed, but the exit code is 2 because no command was given.
        if (args.empty()) {
            PrintMainHelp();
            return kExitUsage;
        }
        // The name is copied before the erase, because a reference to args[0] would no longer
        // point at it afterwards.
        const std::string cmd = args[0];
        args.erase(args.begin());
        // "help build", "--help build" and "-h build" all print that command's help; an absent or
        // unknown word gives the main help, and the exit code is 0 either way.
        if (cmd == "--help" || cmd == "-h" || cmd == "help") {
            if (!args.empty() && args[0] == "build") PrintBuildHelp();
            else if (!args.empty() && args[0] == "info") PrintInfoHelp();
            else if (!args.empty() && args[0] == "inform") PrintInformHelp();
            else if (!args.empty() && args[0] == "keygen") PrintKeygenHelp();
            else if (!args.empty() && args[0] == "sign") PrintSignHelp();
            else PrintMainHelp();
            return kExitOk;
        }
        // Each command receives only its own arguments, without the command name.
        if (cmd == "build") return RunBuildCommand(args);
        if (cmd == "info") return RunInfoCommand(args);
        if (cmd == "inform") return RunInformCommand(args);
        if (cmd == "keygen") return RunKeygenCommand(args);
        if (cmd == "sign") return RunSignCommand(args);
        PrintError("unknown command \"" + cmd + "\" (expected build, info, inform, keygen or sign; see kxpack --help)");
        return kExitUsage;
    } catch (const std::exception& e) {
        PrintError(std::string("unexpected failure: ") + e.what());
        return kExitFailed;
    } catch (...) {
        PrintError("unexpected failure");
        return kExitFailed;
    }
}
