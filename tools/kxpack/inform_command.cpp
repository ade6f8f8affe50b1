// kxpack inform: writes the inform file of an announcement (the text an
// auto-update agent shows instead of running an update), carrying the
// package token the agent accepts.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kxpack.h"
#include "package/pack_writer.h"
#include "sys/files_core.h"

namespace kx {

void PrintInformHelp() {
    std::printf(
        "Usage: kxpack inform --token TOKEN --body FILE --out FILE [--scramble]\n"
        "\n"
        "Writes an inform file: the announcement that an auto-update agent shows in its\n"
        "inform dialog when the .INFO file says AutoInform=1. TOKEN is the PackageToken\n"
        "of the agent (the agent deletes a file with another token); the body is the text\n"
        "of FILE as the dialog's rich-edit box takes it (plain text or RTF). --scramble\n"
        "stores the whole file scrambled.\n"
        "\n"
        "Exit codes: 0 success, 1 unreadable body or failed write, 2 bad command line.\n");
}

// Options may come in any order, and a repeated option keeps its last value. An unknown option
// returns usage at once, so --help is honoured only when it comes before any unknown option.
int RunInformCommand(const std::vector<std::string>& args) {
    std::string token, bodyPath, out;
    bool scramble = false;
    bool haveToken = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Captures i by reference, so taking a value also moves the outer loop past it; it returns
        // false when the option is the last argument.
        auto value = [&](std::string& target) {
            if (i + 1 >= args.size()) return false;
            target = args[++i];
            return true;
        };
        if (a == "--help" || a == "-h") {
            PrintInformHelp();
            return kExitOk;
        } else if (a == "--token") {
            // A missing value ends parsing. For example, "--out" given last leaves out empty, and
            // the check below then reports usage.
            if (!value(token)) break;
            haveToken = true;
        } else if (a == "--body") {
            if (!value(bodyPath)) break;
        } else if (a == "--out") {
            if (!value(out)) break;
        } else if (a == "--scramble") {
            scramble = true;
        } else {
            PrintError("unknown option \"" + a + "\" (see kxpack inform --help)");
            return kExitUsage;
        }
    }
    // The token must have been given and must not be empty: "--token" followed by an empty
    // argument sets haveToken but is still rejected here.
    if (!haveToken || token.empty() || bodyPath.empty() || out.empty()) {
        PrintError("inform needs --token (not empty), --body and --out (see kxpack inform --help)");
        return kExitUsage;
    }
    // Opened in binary mode so that plain text or RTF bytes reach the inform text unchanged.
    std::ifstream in(bodyPath, std::ios::binary);
    if (!in) {
        PrintError("cannot read the body file " + bodyPath);
        return kExitFailed;
    }
    std::ostringstream body;
    body << in.rdbuf();
    // This seed is taken from the token with a prefix, so it differs from the seed of the token
    // alone that keys the scrambling below.
    std::string text = BuildInformText(token, body.str(), TextSeed("inform\1" + token));
    if (scramble) text = ScrambleTextWithKey(text, static_cast<int>(TextSeed(token) % 90) + 33, false);
    // Any existing output is replaced. Write errors are checked only after close, because close
    // flushes and a failure in either write or close leaves the stream failed.
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.close();
    if (!file) {
        PrintError("cannot write " + out);
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace kx
