// "kxpack build": reads the command line and the manifest into the writer's
// options and writes the package.
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "kxpack.h"
#include "package/pack_writer.h"
#include "util/ksub.h"
#include "util/utils.h"

namespace fs = std::filesystem;

namespace kx {

// Prints the usage text to standard output. RunBuildCommand calls it only after every argument has
// parsed, so a bad option still gives an error even when --help is also given.
void PrintBuildHelp() {
    std::printf(
        "Usage: kxpack build [options]\n"
        "\n"
        "Builds a setup executable: the stub with a package appended (language texts,\n"
        "agent list, optional download list, the files, a trailer).\n"
        "\n"
        "Common options:\n"
        "  --stub FILE            the stub image (a PE file with its header at offset 256)\n"
        "  --dir FOLDER           pack every file below FOLDER, named by its relative path\n"
        "  --main NAME[*PARAMS]   the program to start after extraction, e.g. \"Engine.exe\" or\n"
        "                         \"Engine.exe*/silent\" (NAME must be one of the packed files)\n"
        "  --out FILE             the setup executable to write\n"
        "  --manifest FILE        read options from an ini manifest (flags override it)\n"
        "\n"
        "Texts and lists:\n"
        "  --lang FILE.ini        language block: one [Language] section per language with\n"
        "                         key=value lines (s0 title, s1, ..., Charset, FontName, ...)\n"
        "  --title TEXT           window title (key s0); default \"Korvex Installation Suite\"\n"
        "  --agent-list LIST      agent list \"|UpdateBaseUrl|InfoFileName|AgentExeName|PackageToken|RunHidden|\"\n"
        "                         (first character = delimiter; the token is given plain)\n"
        "  --download LIST        download list \"|SetupBaseUrl|SetupFileName|AlwaysDownload|SetupToken|SetupFileSize|\"\n"
        "                         (makes three header blocks)\n"
        "  --setup-public-key KEY the public key line of kxpack keygen: the setup file must\n"
        "                         carry a signature made with its private key (FILE.sig beside\n"
        "                         it); stored so that older stubs ignore it\n"
        "  --file NAME=PATH       add one file under NAME (repeatable)\n"
        "\n"
        "Flags:\n"
        "  --option NAMES         option bits, comma-separated: show-temp-notice, activity-bar, debug-log\n"
        "  --internet-setup       the setup file is downloaded before extraction\n"
        "  --ask-before-download  ask the user before that download\n"
        "  --make-agent-copy      write the auto-update agent next to the extracted files\n"
        "  --auto-update          the executable is an auto-update agent\n"
        "  --store                no compression\n"
        "  --level N              zlib level 0..9 (default 9)\n"
        "  --split-size SIZE      most data bytes per entry (default 8M); larger files are split\n"
        "  --volume-size SIZE     span the package over volume files OUT.001, OUT.002, ... of at\n"
        "                         most SIZE bytes each (at least 4096)\n"
        "  --format-byte N        trailer format byte (default 1)\n"
        "  --quiet                print nothing on success\n"
        "\n"
        "SIZE is a byte count with an optional K, M or G suffix (1024-based).\n"
        "See tools/kxpack/README.md for the manifest layout.\n");
}

namespace {

// Raw command-line values. An unset optional means the option was not given, so ApplyArgs can tell
// that apart from an empty value and overrides a manifest value only for options that were given.
// Numbers and sizes stay as text here so ApplyArgs can report a parse failure with a message
// naming the option. The bools can only be switched on.
struct BuildArgs {
    std::optional<std::string> stub, dir, main, out, manifest, lang, title, agentList, download, setupPublicKey;
    std::optional<std::string> level, splitSize, volumeSize, formatByte;
    std::vector<std::string> files;
    std::vector<std::string> optionNames;
    bool internetSetup = false, askBeforeDownload = false, makeAgentCopy = false, autoUpdate = false;
    bool store = false, quiet = false, help = false;
};

// What the manifest and the command line give together.
struct Settings {
    // Paths and the raw main text, where empty means not given. The main text stays as
    // "NAME*PARAMS" until RunBuildCommand splits it.
    std::string stub, dir, main, out, lang;
    // Kept apart from the options because it ends up as language key s0 when a language file is
    // given, and as the plain title otherwise.
    std::optional<std::string> title;
    // Kept in the order they were added: manifest [Files] entries first, then --file entries.
    // AddFile receives them in that order after the folder has been collected.
    std::vector<std::pair<std::string, std::string>> files;  // name, path
    // Filled first by the manifest and then by the arguments. RunBuildCommand then adds the paths,
    // languages, files and main program before passing it to WritePackage.
    PackOptions opts;
};

// Accepts 1/true/yes/on and 0/false/no/off, ignoring case and surrounding space. Empty text counts
// as false. Anything else, such as "2", returns false and leaves value untouched.
bool ParseBool(const std::string& text, bool& value) {
    const std::string t = LowerCase(Trim(text));
    if (t == "1" || t == "true" || t == "yes" || t == "on") value = true;
    else if (t == "0" || t == "false" || t == "no" || t == "off" || t.empty()) value = false;
    else return false;
    return true;
}

// Both bounds are inclusive. With low 0 and high 9, "9" passes and "10" fails.
bool ParseNumber(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    return TryStrToInt64(text, value) && value >= low && value <= high;
}

// Walks the arguments once. A later repeat of a valued option overwrites the earlier one, while
// --file and --option accumulate. There are no positional arguments, so any bare word is an error.
bool ParseArgs(const std::vector<std::string>& args, BuildArgs& a, std::string& error) {
    // Maps each valued option to a pointer-to-member of BuildArgs, so a single assignment through
    // a.*ptr stores any of them.
    const std::map<std::string, std::optional<std::string> BuildArgs::*> valued = {
        {"--stub", &BuildArgs::stub},         {"--dir", &BuildArgs::dir},
        {"--main", &BuildArgs::main},         {"--out", &BuildArgs::out},
        {"--manifest", &BuildArgs::manifest}, {"--lang", &BuildArgs::lang},
        {"--title", &BuildArgs::title},       {"--agent-list", &BuildArgs::agentList},
        {"--download", &BuildArgs::download}, {"--level", &BuildArgs::level},
        {"--setup-public-key", &BuildArgs::setupPublicKey},
        {"--split-size", &BuildArgs::splitSize}, {"--volume-size", &BuildArgs::volumeSize},
        {"--format-byte", &BuildArgs::formatByte},
    };
    // Maps options that take no value, with -q and -h as short aliases.
    const std::map<std::string, bool BuildArgs::*> flags = {
        {"--internet-setup", &BuildArgs::internetSetup},
        {"--ask-before-download", &BuildArgs::askBeforeDownload},
        {"--make-agent-copy", &BuildArgs::makeAgentCopy},
        {"--auto-update", &BuildArgs::autoUpdate},
        {"--store", &BuildArgs::store},
        {"--quiet", &BuildArgs::quiet},
        {"-q", &BuildArgs::quiet},
        {"--help", &BuildArgs::help},
        {"-h", &BuildArgs::help},
    };
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i], value;
        bool hasValue = false;
        const size_t eq = name.find('=');
        // Only arguments starting with "--" are split, and only at the first '='. So
        // "--file=a=b.txt" gives name "--file" and value "a=b.txt", while "-q=1" stays whole and
        // is then reported as an unknown option.
        if (name.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        // An inline "=value" wins. Otherwise the next argument is consumed by advancing i, so the
        // loop skips it. That argument is taken even if it starts with '-', so "--title -x" sets
        // the title to "-x".
        auto takeValue = [&](std::string& out) {
            if (hasValue) {
                out = value;
                return true;
            }
            // A valued option given last, without '=', has nothing left to consume.
            if (i + 1 >= args.size()) {
                error = "option " + name + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        if (auto v = valued.find(name); v != valued.end()) {
            std::string val;
            if (!takeValue(val)) return false;
            a.*(v->second) = val;
        } else if (auto f = flags.find(name); f != flags.end()) {
            // Rejecting "--store=0" keeps it from being silently read as switched on.
            if (hasValue) {
                error = "option " + name + " takes no value";
                return false;
            }
            a.*(f->second) = true;
        } else if (name == "--file" || name == "--option") {
            std::string val;
            if (!takeValue(val)) return false;
            (name == "--file" ? a.files : a.optionNames).push_back(val);
        } else if (name.compare(0, 1, "-") == 0) {
            error = "unknown option \"" + name + "\" (see kxpack build --help)";
            return false;
        } else {
            error = "unexpected argument \"" + name + "\" (see kxpack build --help)";
            return false;
        }
    }
    return true;
}

// The name is trimmed and lowercased. Both hyphenated and run-together spellings match, so the
// already lowercased manifest keys (showtempnotice, activitybar, debuglog) reach the same bits as
// the --option names. Only the one bit is set or cleared; the other bits keep their values.
bool SetOptionBit(PackOptions& o, const std::string& name, bool on, std::string& error) {
    const std::string n = LowerCase(Trim(name));
    uint8_t bit = 0;
    if (n == "show-temp-notice" || n == "showtempnotice") bit = kOptShowTempNotice;
    else if (n == "activity-bar" || n == "activitybar" || n == "showactivitybar") bit = kOptShowActivityBar;
    else if (n == "debug-log" || n == "debuglog" || n == "debuglogon") bit = kOptDebugLogOn;
    else {
        error = "unknown option bit \"" + name + "\" (expected show-temp-notice, activity-bar or debug-log)";
        return false;
    }
    // | and & promote to int, and ~bit is an int with its high bits set, so the result is cast
    // back to uint8_t.
    o.options = on ? uint8_t(o.options | bit) : uint8_t(o.options & ~bit);
    return true;
}

// Fills the agent fields in list order: item 0 UpdateBaseUrl, 1 InfoFileName, 2 AgentExeName, 3
// PackageToken, 4 RunHidden. Items 0 to 3 go through SUB::Item with the field's current value as a
// third argument; ApplyDownloadItems passes none.
bool ApplyAgentItems(const std::string& list, AgentListItems& items, std::string& error) {
    if (SUB::Count(list) < 1) {
        error = "the agent list must be a delimited list such as \"|http://server/|App.info|AU.exe|token|0|\"";
        return false;
    }
    items.updateBaseUrl = SUB::Item(list, 0, items.updateBaseUrl);
    items.infoFileName = SUB::Item(list, 1, items.infoFileName);
    items.agentExeName = SUB::Item(list, 2, items.agentExeName);
    items.packageToken = SUB::Item(list, 3, items.packageToken);
    // Because ParseBool is used, an empty RunHidden item means 0, and "yes" or "on" are accepted
    // too.
    if (!ParseBool(SUB::Item(list, 4), items.runHidden)) {
        error = "agent list item 4 (RunHidden) must be 1 or 0";
        return false;
    }
    return true;
}

// Item order is 0 SetupBaseUrl, 1 SetupFileName, 2 AlwaysDownload, 3 SetupToken, 4 SetupFileSize,
// 5 SetupPublicKey. Items 0, 1, 3 and 5 replace any earlier value, even with empty text.
bool ApplyDownloadItems(const std::string& list, DownloadListItems& items, std::string& error) {
    if (SUB::Count(list) < 1) {
        error = "the download list must be a delimited list such as \"|http://server/setup|Full.exe|0|token|123456|\"";
        return false;
    }
    items.setupBaseUrl = SUB::Item(list, 0);
    items.setupFileName = SUB::Item(list, 1);
    if (!ParseBool(SUB::Item(list, 2), items.alwaysDownload)) {
        error = "download list item 2 (AlwaysDownload) must be 1 or 0";
        return false;
    }
    items.setupToken = SUB::Item(list, 3);
    // A --setup-public-key given on the command line is applied after this in ApplyArgs and
    // replaces this item.
    items.setupPublicKey = SUB::Item(list, 5);
    const std::string size = SUB::Item(list, 4);
    // An empty size item keeps the size already set, for example one from the manifest.
    if (!size.empty() && !ParseByteSize(size, items.setupFileSize)) {
        error = "download list item 4 (SetupFileSize) must be a number of bytes";
        return false;
    }
    return true;
}

// Empty stays empty, so the "not given" checks downstream still work, and absolute paths are kept.
// A relative value is joined to base: with manifest "cfg/m.ini", "stub.bin" becomes
// "cfg/stub.bin". For manifest "m.ini" the base is empty and the value stays relative to the
// working folder.
std::string ResolveFrom(const fs::path& base, const std::string& value) {
    if (value.empty()) return value;
    const fs::path p(value);
    if (p.is_absolute() || base.empty()) return value;
    return (base / p).string();
}

// Applies one manifest; paths in it are relative to its own folder.
bool ApplyManifest(const std::string& path, Settings& s, std::string& error) {
    std::string text;
    // The read is capped at kMaxTextFileSize.
    if (!ReadWholeFile(path, kMaxTextFileSize, text, error)) {
        error = "manifest: " + error;
        return false;
    }
    std::vector<IniSection> sections;
    if (!ParseIni(text, sections, error)) {
        error = "manifest \"" + path + "\": " + error;
        return false;
    }
    const fs::path base = fs::path(path).parent_path();
    PackOptions& o = s.opts;
    // Sections and keys are handled in file order, so a later key for the same field overwrites an
    // earlier one. Section names and keys are compared in lower case.
    for (const auto& sec : sections) {
        const std::string where = "manifest \"" + path + "\", [" + sec.name + "]";
        const std::string sname = LowerCase(sec.name);
        // [Files] keys are package names kept exactly as written; only their values are resolved
        // as paths. These keys are never checked against a known list.
        if (sname == "files") {
            for (const auto& kv : sec.keys) s.files.emplace_back(kv.first, ResolveFrom(base, kv.second));
            continue;
        }
        // A [Download] section switches the download list on even if it has no keys.
        if (sname == "download") o.hasDownload = true;
        for (const auto& kv : sec.keys) {
            const std::string key = LowerCase(kv.first);
            const std::string& v = kv.second;
            // known and ok are both checked after the section dispatch. An unknown key is reported
            // before a bad value.
            bool ok = true, known = true;
            int64_t num = 0;
            if (sname == "package") {
                if (key == "stub") s.stub = ResolveFrom(base, v);
                else if (key == "dir") s.dir = ResolveFrom(base, v);
                else if (key == "main") s.main = v;
                else if (key == "out") s.out = ResolveFrom(base, v);
                else if (key == "lang") s.lang = ResolveFrom(base, v);
                else if (key == "title") s.title = v;
                else if (key == "store") ok = ParseBool(v, o.store);
                else if (key == "level") {
                    ok = ParseNumber(v, 0, 9, num);
                    o.level = int(num);
                } else if (key == "splitsize") ok = ParseByteSize(v, o.splitSize);
                else if (key == "volumesize") ok = v.empty() ? (o.volumeSize = 0, true) : ParseByteSize(v, o.volumeSize);
                else if (key == "formatbyte") {
                    ok = ParseNumber(v, 0, 255, num);
                    o.formatByte = uint8_t(num);
                } else known = false;
            } else if (sname == "options") {
                bool b = false;
                // The value is parsed before the key is matched. For the three option bits,
                // SetOptionBit runs only on a good value; a bad one falls through to the bad-value
                // error below.
                ok = ParseBool(v, b);
                if (key == "showtempnotice" || key == "activitybar" || key == "debuglog") {
                    if (ok && !SetOptionBit(o, key, b, error)) return false;
                } else if (key == "internetsetup") o.internetSetup = b;
                else if (key == "askbeforedownload") o.askBeforeDownload = b;
                else if (key == "makeagentcopy") o.makeAgentCopy = b;
                else if (key == "autoupdate") o.autoUpdate = b;
                else known = false;
            } else if (sname == "agent") {
                if (key == "updatebaseurl") o.agent.updateBaseUrl = v;
                else if (key == "infofilename") o.agent.infoFileName = v;
                else if (key == "agentexename") o.agent.agentExeName = v;
                else if (key == "packagetoken") o.agent.packageToken = v;
                else if (key == "runhidden") ok = ParseBool(v, o.agent.runHidden);
                else known = false;
            } else if (sname == "download") {
                if (key == "setupbaseurl") o.download.setupBaseUrl = v;
                else if (key == "setupfilename") o.download.setupFileName = v;
                else if (key == "alwaysdownload") ok = ParseBool(v, o.download.alwaysDownload);
                else if (key == "setuptoken") o.download.setupToken = v;
                else if (key == "setupfilesize") ok = v.empty() ? true : ParseByteSize(v, o.download.setupFileSize);
                else if (key == "setuppublickey") o.download.setupPublicKey = Trim(v);
                else known = false;
            } else {
                // This is reached only from inside the key loop, so an unknown section with no
                // keys passes.
                error = "manifest \"" + path + "\": unknown section [" + sec.name +
                        "] (expected Package, Options, Agent, Download, Files)";
                return false;
            }
            if (!known) {
                error = where + ": unknown key \"" + kv.first + "\"";
                return false;
            }
            if (!ok) {
                error = where + ": bad value \"" + v + "\" for " + kv.first;
                return false;
            }
        }
    }
    return true;
}

// Runs after ApplyManifest, so every option given on the command line overrides the manifest. The
// boolean flags can only switch a setting on and never turn off one the manifest set.
bool ApplyArgs(const BuildArgs& a, Settings& s, std::string& error) {
    PackOptions& o = s.opts;
    if (a.stub) s.stub = *a.stub;
    if (a.dir) s.dir = *a.dir;
    if (a.main) s.main = *a.main;
    if (a.out) s.out = *a.out;
    if (a.lang) s.lang = *a.lang;
    if (a.title) s.title = *a.title;
    if (a.agentList && !ApplyAgentItems(*a.agentList, o.agent, error)) return false;
    if (a.download) {
        // A --download option switches the download list on, as a [Download] section does.
        o.hasDownload = true;
        if (!ApplyDownloadItems(*a.download, o.download, error)) return false;
    }
    // Applied after the download list, so it wins over that list's item 5.
    if (a.setupPublicKey) o.download.setupPublicKey = Trim(*a.setupPublicKey);
    // Each --option value is split at commas, e.g. "debug-log,activity-bar" sets two bits. The
    // loop runs while start <= size, so an empty value or a trailing comma yields an empty name,
    // which SetOptionBit rejects.
    for (const auto& list : a.optionNames) {
        size_t start = 0;
        while (start <= list.size()) {
            size_t comma = list.find(',', start);
            if (comma == std::string::npos) comma = list.size();
            if (!SetOptionBit(o, list.substr(start, comma - start), true, error)) return false;
            start = comma + 1;
        }
    }
    // Split at the first '=': the name must not be empty, while the path may contain '='. These
    // paths are used as given, not resolved against a manifest folder.
    for (const auto& f : a.files) {
        const size_t eq = f.find('=');
        if (eq == std::string::npos || eq == 0) {
            error = "--file needs NAME=PATH, got \"" + f + "\"";
            return false;
        }
        s.files.emplace_back(f.substr(0, eq), f.substr(eq + 1));
    }
    if (a.internetSetup) o.internetSetup = true;
    if (a.askBeforeDownload) o.askBeforeDownload = true;
    if (a.makeAgentCopy) o.makeAgentCopy = true;
    if (a.autoUpdate) o.autoUpdate = true;
    if (a.store) o.store = true;
    int64_t num = 0;
    if (a.level) {
        if (!ParseNumber(*a.level, 0, 9, num)) {
            error = "--level must be a number from 0 to 9";
            return false;
        }
        o.level = int(num);
    }
    if (a.formatByte) {
        if (!ParseNumber(*a.formatByte, 0, 255, num)) {
            error = "--format-byte must be a number from 0 to 255";
            return false;
        }
        o.formatByte = uint8_t(num);
    }
    // ParseByteSize takes the K, M and G suffixes described in the help text.
    if (a.splitSize && !ParseByteSize(*a.splitSize, o.splitSize)) {
        error = "--split-size must be a byte count such as 8388608 or 8M";
        return false;
    }
    if (a.volumeSize && !ParseByteSize(*a.volumeSize, o.volumeSize)) {
        error = "--volume-size must be a byte count such as 1457664 or 1400K";
        return false;
    }
    return true;
}

// True when `inner` lies inside the folder `outer` (both made absolute).
bool IsInside(const fs::path& inner, const fs::path& outer) {
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(fs::absolute(inner, ec), ec);
    const fs::path b = fs::weakly_canonical(fs::absolute(outer, ec), ec);
    const fs::path rel = a.lexically_relative(b);
    return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

// Order: parse arguments, help, manifest, arguments over the manifest, required paths, texts,
// files, main program, then writing. Problems with the arguments return kExitUsage; failures
// reading the manifest or input files, or writing, return kExitFailed.
int RunBuildCommand(const std::vector<std::string>& args) {
    BuildArgs a;
    std::string error;
    if (!ParseArgs(args, a, error)) {
        PrintError(error);
        return kExitUsage;
    }
    if (a.help) {
        PrintBuildHelp();
        return kExitOk;
    }
    Settings s;
    if (a.manifest && !ApplyManifest(*a.manifest, s, error)) {
        PrintError(error);
        return kExitFailed;
    }
    if (!ApplyArgs(a, s, error)) {
        PrintError(error);
        return kExitUsage;
    }
    // The stub and the output path are the only required settings; either may come from the
    // manifest or a flag.
    if (s.stub.empty()) {
        PrintError("no stub given (--stub FILE, or Stub= in [Package] of the manifest)");
        return kExitUsage;
    }
    if (s.out.empty()) {
        PrintError("no output file given (--out FILE, or Out= in [Package] of the manifest)");
        return kExitUsage;
    }
    PackOptions& o = s.opts;
    o.stubPath = s.stub;
    o.outPath = s.out;

    // Texts.
    if (!s.lang.empty()) {
        // The language file is read, parsed as ini and turned into language sections. Any of these
        // steps failing ends the build.
        std::string text;
        std::vector<IniSection> ini;
        if (!ReadWholeFile(s.lang, kMaxTextFileSize, text, error) || !ParseIni(text, ini, error) ||
            !LangSectionsFromIni(ini, o.languages, error)) {
            PrintError("language file \"" + s.lang + "\": " + error);
            return kExitFailed;
        }
        // With a language file, the title overwrites key s0 in the language sections; without one,
        // it goes into the plain title field.
        if (s.title) SetLangKey(o.languages, "s0", *s.title);
    } else if (s.title) {
        o.title = *s.title;
    }

    // Files.
    if (!s.dir.empty()) {
        // The folder is collected before the output check, so an output file left inside the
        // folder by an earlier run is refused here rather than packed.
        if (!CollectFolder(s.dir, o.files, error)) {
            PrintError(error);
            return kExitFailed;
        }
        if (IsInside(fs::path(s.out), fs::path(s.dir))) {
            PrintError("the output file \"" + s.out + "\" lies inside the folder being packed \"" + s.dir + "\"");
            return kExitFailed;
        }
    }
    // Explicit files are added after the folder's files, in the order kept in Settings.
    for (const auto& f : s.files) {
        if (!AddFile(f.first, f.second, o.files, error)) {
            PrintError(error);
            return kExitFailed;
        }
    }
    if (!s.main.empty()) {
        const size_t star = s.main.find('*');
        o.mainName = Trim(s.main.substr(0, star));
        o.mainParams = star == std::string::npos ? std::string() : s.main.substr(star + 1);
        if (o.mainName.empty()) {
            PrintError("--main needs a file name before \"*\"");
            return kExitUsage;
        }
    }

    PackReport report;
    if (!WritePackage(o, report, error)) {
        PrintError(error);
        return kExitFailed;
    }
    // --quiet suppresses only this success output; errors are printed regardless.
    if (!a.quiet) {
        for (const auto& f : report.files) {
            std::printf("%s: %llu bytes, %u entries, checksum %u%s\n", f.path.c_str(),
                        static_cast<unsigned long long>(f.size), f.entries, f.checksum,
                        f.hasNextVolume ? ", next volume follows" : "");
        }
        std::printf("%zu files, %u entries, %llu data bytes packed into %llu bytes\n", o.files.size(),
                    report.entries, static_cast<unsigned long long>(report.dataBytes),
                    static_cast<unsigned long long>(report.packedBytes));
    }
    return kExitOk;
}

}  // namespace kx
