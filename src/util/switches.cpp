// Command-line switches as plain functions of the command line and the
// executable's path.
#include "util/switches.h"

#include "util/ksub.h"
#include "util/utils.h"

namespace kx {

namespace {

std::string FileNamePart(const std::string& path) {
    size_t p = path.find_last_of("\\/:");
    return p == std::string::npos ? path : path.substr(p + 1);
}

// The command line without its first argument, by the system's rule: a quoted
// program name runs to the closing quote, an unquoted one to the first blank.
std::string SkipFirstArgument(const std::string& commandLine) {
    std::string t = TrimLeft(commandLine);
    size_t i = 0;
    if (!t.empty() && t[0] == '"') {
        size_t q = t.find('"', 1);
        i = q == std::string::npos ? t.size() : q + 1;
    } else {
        while (i < t.size() && t[i] != ' ' && t[i] != '\t') ++i;
    }
    return t.substr(i);
}

}  // namespace

std::string GetParamsLineOf(const std::string& commandLine, const std::string& exePath) {
    const std::string name = FileNamePart(exePath);
    std::string rest;
    bool found = false;
    if (!name.empty()) {
        int p = PosNoCase(name + "\"", commandLine);
        if (p > 0) {
            rest = commandLine.substr(p - 1 + name.size() + 1);
            found = true;
        } else if ((p = PosNoCase(name, commandLine)) > 0) {
            rest = commandLine.substr(p - 1 + name.size());
            found = true;
        }
    }
    if (!found) {
        int p = exePath.empty() ? 0 : PosNoCase(exePath, commandLine);
        if (p > 0) {
            rest = commandLine.substr(0, p - 1) + commandLine.substr(p - 1 + exePath.size());
        } else {
            // Started under another name (without ".exe", or a short 8.3 name): the
            // program name is still the first argument and is no parameter.
            rest = SkipFirstArgument(commandLine);
        }
        return Trim(rest);
    }
    rest = Trim(rest);
    if (rest.size() == 1) return "";
    return rest;
}

std::string GetSwitchStrOf(const std::string& commandLine, const std::string& exePath, const std::string& name,
                           const std::string& def) {
    std::string key = Trim(name);
    if (key.empty()) return def;
    const char sw = key[0] == '-' ? '-' : '/';
    key = ReplaceText(key, std::string(1, sw), "");
    if (key.empty()) return def;
    const char sep = '\x01';
    std::string list = " " + ReplaceText(GetParamsLineOf(commandLine, exePath), "\"", "");
    list = ReplaceText(list, std::string(" ") + sw, std::string(1, sep));
    list = sep + list + sep;
    std::string v = Trim(SUB::Value(list, key, ""));
    return v.empty() ? def : v;
}

int64_t GetSwitchIntOf(const std::string& commandLine, const std::string& exePath, const std::string& name,
                       int64_t def) {
    return StrToInt64Def(GetSwitchStrOf(commandLine, exePath, name, ""), def);
}

bool HasSwitchOf(const std::string& commandLine, const std::string& exePath, const std::string& name) {
    const std::string n = Trim(name);
    if (n.empty()) return false;
    return PosNoCase(n + " ", GetParamsLineOf(commandLine, exePath) + " ") > 0;
}

}  // namespace kx
