// The directory-variable expansion engine, the process-wide expansion inputs
// and the clock in whole seconds.
#include "sys/dirvars.h"

#include <cmath>

#include "sys/shelldir_core.h"
#include "util/ksub.h"
#include "util/utils.h"

namespace kx {

namespace {

// --- process-wide inputs ------------------------------------------------------

struct ExpansionInputs {
    // Installation folders set by SetInstallDirs. They are used for both the long and the short
    // variable names in SecondPass.
    std::string installDir, installCommonDir, installAuxDir;
    int32_t lastExitCode = 0;
    // Bytes; they are shown in whole megabytes by MegabytesText.
    double requiredFreeSpace = 0;
    // A list read with SUB::Count and SUB::Item. A list of two characters or fewer counts as empty
    // in ServiceDirStep.
    std::string serviceDirList;
    std::string userVariables;
    // Called with the keys of kEntered and with "UnInstallExePath". Without a provider those
    // variables expand to nothing.
    std::function<std::string(const std::string&)> valueProvider;
};

// Created on first use and shared by every expansion in the process. ClearExpansionInputs resets
// it to defaults.
ExpansionInputs& Inputs() {
    static ExpansionInputs inputs;
    return inputs;
}

// --- values of the provider -----------------------------------------------------

// One expansion: the provider with its empty members given their defaults.
class Values {
public:
    // Holds a reference only, so the provider must outlive the Values object, which is one call of
    // ExpandVariablesWith.
    explicit Values(const DirVarsProvider& p) : p_(p) {}

    // A missing provider function gives an empty string, so its variable is removed rather than
    // left in the text.
    std::string Account(DirAccount a) const { return p_.account ? p_.account(a) : std::string(); }
    std::string Folder(DirFolder f) const { return p_.folder ? p_.folder(f) : std::string(); }
    std::string RunTimeDir(int n) const { return p_.runTimeDir ? p_.runTimeDir(n) : std::string(); }
    // Values are date-times in days; without a provider clock the system's NowDateTime is used.
    double Now() const { return p_.now ? p_.now() : NowDateTime(); }
    // The provider's month name takes priority. The built-in English names are used only for
    // 1..12, and anything else gives "".
    std::string MonthName(int m) const {
        static const char* const kNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
        if (p_.longMonthName) return p_.longMonthName(m);
        return m >= 1 && m <= 12 ? kNames[m - 1] : "";
    }
    const std::string& DateSeparator() const { return p_.dateSeparator; }
    const std::string& TimeSeparator() const { return p_.timeSeparator; }
    // Passed as unsigned char so bytes above 127 are tested correctly. Without a test, no byte is
    // a lead byte.
    bool IsLeadByte(char c) const { return p_.isLeadByte && p_.isLeadByte(static_cast<unsigned char>(c)); }
    const LeadByteTest& LeadTest() const { return p_.isLeadByte; }
    // Without a provider function, the path is returned unchanged.
    std::string FullPath(const std::string& path) const { return p_.fullPath ? p_.fullPath(path) : path; }

private:
    const DirVarsProvider& p_;
};

// --- steps ------------------------------------------------------------------------

bool Contains(const std::string& text, const std::string& part) { return PosNoCase(part, text) > 0; }

std::string Replace(const std::string& text, const std::string& name, const std::string& value) {
    return ReplaceText(text, name, value, true);
}

// Replaces every occurrence of folder variable `name` by `value` followed by
// `suffix`, unless the first occurrence ends the text, stands before a blank,
// or stands before the closing quote of a quoted text (the text's first and
// last character, neither "<" nor a letter).
std::string ReplaceFolder(const std::string& text, const std::string& name, const std::string& value,
                          const std::string& suffix) {
    // PosNoCase gives a 1-based position, or 0 when the name is absent. Only the first occurrence
    // decides whether the suffix is added to every occurrence. For "<WinDir>x" the next character
    // is 'x', so the value plus suffix is used. For "<WinDir>" alone, or in "\"<WinDir>\"" where
    // the next character is the closing quote, only the bare value is used.
    const int pos = PosNoCase(name, text);
    if (pos == 0) return text;
    const size_t after = static_cast<size_t>(pos - 1) + name.size();
    bool keep = true;
    if (after >= text.size()) {
        keep = false;
    } else {
        const char c = text[after];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (c == ' ') keep = false;
        else if (text.front() == text.back() && c == text.front() && c != '<' && !letter) keep = false;
    }
    return Replace(text, name, keep ? value + suffix : value);
}

std::string Two(int v) { return ZeroPad(v, 2); }

// The date of `selector`; false for a selector outside the table.
bool DateText(const Values& values, char selector, std::string& out) {
    const double now = values.Now();
    int y, m, d, h, n, s;
    DecodeDateTime(now, y, m, d, h, n, s);
    // The double modulo keeps yy non-negative; 2024 gives "24".
    const std::string yy = Two(((y % 100) + 100) % 100);
    const std::string yyyy = ZeroPad(y, 4);
    switch (selector) {
    case '#':
        // For example, 2024-03-05 with separator "/" gives "05/March/2024".
        out = Two(d) + values.DateSeparator() + values.MonthName(m) + values.DateSeparator() + yyyy;
        return true;
    case '0':
        // The absolute number of days since 2000-01-01, truncated. At noon on 2000-01-11 the
        // difference is 10.5, which gives "10".
        out = IntToStr(static_cast<int64_t>(std::fabs(now - EncodeDateTime(2000, 1, 1, 0, 0, 0))));
        return true;
    // For 2024-03-05, selector '1' gives "05-03-24", '3' gives "24-03-05" and '6' gives
    // "2024-03-05".
    case '1': out = Two(d) + "-" + Two(m) + "-" + yy; return true;
    case '2': out = Two(m) + "-" + Two(d) + "-" + yy; return true;
    case '3': out = yy + "-" + Two(m) + "-" + Two(d); return true;
    case '4': out = Two(d) + "-" + Two(m) + "-" + yyyy; return true;
    case '5': out = Two(m) + "-" + Two(d) + "-" + yyyy; return true;
    case '6': out = yyyy + "-" + Two(m) + "-" + Two(d); return true;
    case '7': {
        const std::string& t = values.TimeSeparator();
        out = yyyy + "-" + Two(m) + "-" + Two(d) + " " + Two(h) + t + Two(n) + t + Two(s);
        return true;
    }
    default: return false;
    }
}

// Replaces the first "<Date=" + selector + ">" (when a ">" follows it) by the
// date of the selector; any other text stays exactly as it was.
std::string DateStep(const Values& values, const std::string& text) {
    // A ">" must follow somewhere after "<Date=". "<Date=" is removed, the selector picks the
    // date, and then the selector and the one character after it are removed. For "<Date=3>x", the
    // text becomes "3>x", then "x", and the date is inserted in front. An unknown selector returns
    // the text exactly as it was.
    const int pos = PosNoCase("<Date=", text);
    if (pos == 0 || PosFrom(">", text, pos, false) == 0) return text;
    const size_t at = static_cast<size_t>(pos - 1);
    std::string t = text;
    t.erase(at, 6);
    std::string date;
    if (at >= t.size() || !DateText(values, t[at], date)) return text;
    t.erase(at, 2);
    t.insert(at, date);
    return t;
}

// Every "<...>" span found in the user variables gets its value.
std::string UserVariablePass(const std::string& text) {
    // The scan resumes after the inserted value, so a value that contains "<...>" is not expanded
    // again within this pass.
    const std::string& list = Inputs().userVariables;
    std::string t = text;
    size_t i = 0;
    while (i < t.size()) {
        const size_t lt = t.find('<', i);
        if (lt == std::string::npos) break;
        const size_t gt = t.find('>', lt + 1);
        if (gt == std::string::npos) {
            // A '<' with no later '>' is skipped, and the scan goes on from the next character.
            i = lt + 1;
            continue;
        }
        const std::string span = t.substr(lt, gt - lt + 1);
        // Collapsing the doubled brackets makes the key equal to the span. For example, "<Name>"
        // becomes "<<Name>>" and then "<Name>".
        std::string key = ReplaceText(ReplaceText("<" + span + ">", "<<", "<"), ">>", ">");
        const std::string value = SUB::Value(list, key, span);
        t.replace(lt, span.size(), value);
        i = lt + value.size();
    }
    return t;
}

// "<ServiceDir>" by the folder of the running program, or by the folder of
// the first listed service path that the result then contains.
std::string ServiceDirStep(const Values& values, const std::string& text, const std::string& suffix) {
    static const std::string kName = "<ServiceDir>";
    // The default answer uses the running program's folder.
    std::string answer = ReplaceFolder(text, kName, values.Folder(DirFolder::Src), suffix);
    const std::string& list = Inputs().serviceDirList;
    if (list.size() <= 2) return answer;
    const int count = SUB::Count(list);
    for (int i = 0; i < count; ++i) {
        std::string p = SUB::Item(list, i, "");
        // Both the candidate and the listed path have doubled backslashes collapsed before
        // comparing. The first item whose path the candidate contains, ignoring case, wins.
        std::string candidate = ReplaceFolder(text, kName, FolderOfFile(p, values.LeadTest()), suffix);
        candidate = ReplaceText(candidate, "\\\\", "\\");
        p = ReplaceText(p, "\\\\", "\\");
        if (Contains(candidate, p)) return candidate;
    }
    return answer;
}

// One pair of adjacent backslashes at index `i` (0-based) may lose its first
// one unless the character before it is a lead byte or, in a text that
// begins and ends with the same character, is that character.
bool MayDropBackslash(const Values& values, const std::string& s, size_t i, bool sameEnds) {
    // Reads s[i-1] and s[i+1], so the caller must pass 1 <= i <= size-2.
    if (s[i] != '\\' || s[i + 1] != '\\') return false;
    const char before = s[i - 1];
    if (values.IsLeadByte(before)) return false;
    if (sameEnds && before == s.front()) return false;
    return true;
}

// Runs of backslashes inside the text become one; the first character (the
// leading "\\" of a network path) and the last two are kept.
std::string BackslashCleanUp(const Values& values, const std::string& text) {
    std::string s = text;
    const size_t length = s.size();
    if (length <= 2) return s;
    // The loop runs from high indexes down. An erase shifts only characters already visited, so a
    // run of three backslashes at 3..5 collapses to one: the erase at 4 is followed by another at
    // 3.
    const bool sameEnds = s.front() == s.back();
    // 0-based indexes length-3 down to 2 (positions L-2 down to 3).
    for (size_t i = length - 3; i >= 2; --i)
        if (MayDropBackslash(values, s, i, sameEnds)) s.erase(i, 1);
    // Positions 2 and 3: the same exceptions keep a quoted "\\server" path
    // and a double-byte character whose second byte is a backslash.
    if (s.size() > 2 && MayDropBackslash(values, s, 1, sameEnds)) s.erase(1, 1);
    return s;
}

bool HasDotDot(const std::string& s) {
    return s.find("\\..") != std::string::npos || s.find("..\\") != std::string::npos;
}

// An empty text has no "..", so the index of text[0] is reached only when the text is non-empty. A
// text starting with ',' or '|' is treated as a list, and each item with ".." gets its own full
// path. Any other text is resolved as one path.
std::string ResolveDotDots(const Values& values, const std::string& text) {
    if (!HasDotDot(text)) return text;
    if (text[0] != ',' && text[0] != '|') return values.FullPath(text);
    std::string list = text;
    const int count = SUB::Count(list);
    for (int i = 0; i < count; ++i) {
        const std::string item = SUB::Item(list, i, "");
        if (HasDotDot(item)) list = SUB::SetItem(list, i, values.FullPath(item));
    }
    return list;
}

std::string MegabytesText(double bytes) {
    // Rounds to the nearest megabyte: 1572864 bytes is 1.5, which gives "2". A small negative
    // amount rounds to "-0" and is shown as "0".
    const std::string s = FixedText(std::round(bytes / 1048576.0), 0);
    return s == "-0" ? "0" : s;
}

struct Entered {
    const char* name;
    const char* key;
};

// Variable names and the provider keys they ask for. The first two keys omit "Entered".
// "<UserName>" does not match inside "<EnteredUserName>", so the account replacements earlier in
// FirstPass leave these alone.
const Entered kEntered[] = {
    {"<EnteredUserName>", "UserName"},
    {"<EnteredCompanyName>", "CompanyName"},
    {"<EnteredStartProgramMenu>", "EnteredStartProgramMenu"},
    {"<VendorCompanyName>", "VendorCompanyName"},
    {"<ProjectName>", "ProjectName"},
    {"<ProgramDescriptiveName>", "ProgramDescriptiveName"},
    {"<ProgramVersion>", "ProgramVersion"},
    {"<SelectedLanguage>", "SelectedLanguage"},
};

std::string EnteredValue(const std::string& text, const char* name, const char* key) {
    // The provider is consulted only when the variable occurs.
    if (!Contains(text, name)) return text;
    const auto& provider = Inputs().valueProvider;
    return Replace(text, name, provider ? provider(key) : std::string());
}

struct NamedFolder {
    const char* name;
    DirFolder folder;
};

// The folder variables of the last group, in the order they are replaced.
const NamedFolder kLateFolders[] = {
    {"<StartMenuDir>", DirFolder::StartMenu},
    {"<ProgramFilesDir>", DirFolder::ProgramFiles},
    {"<CommonFilesDir>", DirFolder::CommonFiles},
    {"<FontDir>", DirFolder::Font},
    {"<SrcDir>", DirFolder::Src},
    {"<OriginDir>", DirFolder::Origin},
    {"<TempDir>", DirFolder::Temp},
};

const NamedFolder kUserFolders[] = {
    {"<UserDir>", DirFolder::User},
    {"<UserAppDataDir>", DirFolder::UserAppData},
    {"<UserLocalAppDataDir>", DirFolder::UserLocalAppData},
    {"<MyDocumentsDir>", DirFolder::MyDocuments},
    {"<UserStartMenuDir>", DirFolder::UserStartMenu},
    {"<UserStartProgramMenuDir>", DirFolder::UserStartProgramMenu},
    {"<UserDesktopDir>", DirFolder::UserDesktop},
    {"<DocumentsAndSettingsDir>", DirFolder::DocumentsAndSettings},
    {"<AllUsersDir>", DirFolder::AllUsers},
    {"<AllUsersAppDataDir>", DirFolder::AllUsersAppData},
    {"<AllUsersDocumentsDir>", DirFolder::AllUsersDocuments},
    {"<AllUsersStartMenuDir>", DirFolder::AllUsersStartMenu},
    {"<AllUsersStartProgramMenuDir>", DirFolder::AllUsersStartProgramMenu},
    {"<AllUsersDesktopDir>", DirFolder::AllUsersDesktop},
};

std::string FirstPass(const Values& values, const std::string& text, bool expandUserVariables) {
    const ExpansionInputs& in = Inputs();
    std::string w = text;
    // User variables are expanded first, so their values may hold further variables that the steps
    // below and SecondPass still expand.
    if (expandUserVariables) w = UserVariablePass(w);
    // Only the first "<Date=...>" in the text is handled by DateStep.
    if (Contains(w, "<Date=")) w = DateStep(values, w);
    w = Replace(w, "<LoggedUserName>", values.Account(DirAccount::LoggedUserName));
    w = Replace(w, "<UserName>", values.Account(DirAccount::UserName));
    w = Replace(w, "<CompanyName>", values.Account(DirAccount::CompanyName));
    w = Replace(w, "<ComputerName>", values.Account(DirAccount::ComputerName));
    w = Replace(w, "<CurrentDomainName>", values.Account(DirAccount::CurrentDomainName));
    w = Replace(w, "<LastExecutableExitCode>", IntToStr(in.lastExitCode));
    w = Replace(w, "<ReqFreeDiskSpaceMB>", MegabytesText(in.requiredFreeSpace));
    for (const Entered& e : kEntered) w = EnteredValue(w, e.name, e.key);
    return w;
}

std::string SecondPass(const Values& values, const std::string& firstPass, const std::string& s) {
    const ExpansionInputs& in = Inputs();
    // "<UnInstallExePath>" is expanded only here, so it stays as text when folders are not
    // expanded.
    std::string w = EnteredValue(firstPass, "<UnInstallExePath>", "UnInstallExePath");
    if (Contains(w, "<RunTimeDir_")) {
        // Only "<RunTimeDir_1>" through "<RunTimeDir_8>" are handled; any other number stays as
        // text.
        for (int n = 1; n <= 8; ++n) {
            const std::string name = "<RunTimeDir_" + IntToStr(n) + ">";
            if (Contains(w, name)) w = ReplaceFolder(w, name, values.RunTimeDir(n), s);
        }
    }
    // Every folder is looked up whether or not its variable occurs: some
    // lookups create a standard folder that is missing.
    const std::string windows = values.Folder(DirFolder::Windows);
    const std::string system = values.Folder(DirFolder::System);
    const std::string system16 = values.Folder(DirFolder::System16);
    w = ReplaceFolder(w, "<Application Folder>", in.installDir, s);
    w = ReplaceFolder(w, "<Common Folder>", in.installCommonDir, s);
    w = ReplaceFolder(w, "<Auxiliary Folder>", in.installAuxDir, s);
    w = ReplaceFolder(w, "<Windows Directory>", windows, s);
    w = ReplaceFolder(w, "<System Directory>", system, s);
    w = ReplaceFolder(w, "<System16 Directory>", system16, s);
    // A text that used a long-named variable loses the short-named ones.
    if (w != firstPass) w = Replace(w, "<InstallDir>", "");
    if (w != firstPass) w = Replace(w, "<InstallCommonDir>", "");
    if (w != firstPass) w = Replace(w, "<InstallAuxDir>", "");
    w = Replace(w, "<AbsoluteDir>", "");
    w = ReplaceFolder(w, "<InstallDir>", in.installDir, s);
    w = ReplaceFolder(w, "<InstallCommonDir>", in.installCommonDir, s);
    w = ReplaceFolder(w, "<InstallAuxDir>", in.installAuxDir, s);
    w = Replace(w, "<AbsoluteDir>", "");
    w = ReplaceFolder(w, "<WinDir>", windows, s);
    w = ReplaceFolder(w, "<WinSysDir>", system, s);
    w = ReplaceFolder(w, "<WinSys32Dir>", system, s);
    w = ReplaceFolder(w, "<WinSys16Dir>", system16, s);
    const std::string origin = values.Folder(DirFolder::Origin);
    const std::string roots[] = {in.installDir, windows, system, origin};
    const char* const drives[] = {"<InstallDrive>", "<WinDrive>", "<WinSysDrive>", "<OriginDrive>"};
    const char* const disks[] = {"<InstallDisk>", "<WinDisk>", "<WinSysDisk>", "<OriginDisk>"};
    // Drive variables take the first three characters of the folder, such as "C:\", and disk
    // variables take the first two, such as "C:". Neither gets a suffix, and an empty folder gives
    // "".
    for (int i = 0; i < 4; ++i) w = ReplaceFolder(w, drives[i], roots[i].substr(0, 3), "");
    for (int i = 0; i < 4; ++i) w = ReplaceFolder(w, disks[i], roots[i].substr(0, 2), "");
    for (const NamedFolder& f : kLateFolders)
        w = ReplaceFolder(w, f.name, f.folder == DirFolder::Origin ? origin : values.Folder(f.folder), s);
    // "<ServiceDir>" is handled after the late folders and before the per-user and all-users
    // folders.
    w = ServiceDirStep(values, w, s);
    for (const NamedFolder& f : kUserFolders) w = ReplaceFolder(w, f.name, values.Folder(f.folder), s);
    return w;
}

}  // namespace

std::string ExpandVariablesWith(const DirVarsProvider& provider, const std::string& text,
                                const std::string& dirSuffix, bool resolveDotDots, bool expandUserVariables,
                                bool expandFolders) {
    const Values values(provider);
    std::string result = text;
    // Without any '<', both passes are skipped. The dot-dot resolution below still runs.
    if (text.find('<') != std::string::npos) {
        const std::string first = FirstPass(values, text, expandUserVariables);
        result = first;
        if (expandFolders) {
            const std::string w = SecondPass(values, first, dirSuffix);
            // Backslashes are cleaned up only when the second pass changed the text, so a text
            // with no folder variables keeps its backslashes as written.
            if (w != first) result = BackslashCleanUp(values, w);
        }
    }
    if (resolveDotDots) result = ResolveDotDots(values, result);
    return result;
}

#ifndef _WIN32
// An empty provider: accounts, folders and run-time folders expand to nothing, and the clock is
// NowDateTime.
DirVarsProvider SystemDirVarsProvider() { return DirVarsProvider(); }

std::string ExpandVariables(const std::string& text, const std::string& dirSuffix, bool resolveDotDots,
                            bool expandUserVariables, bool expandFolders) {
    return ExpandVariablesWith(SystemDirVarsProvider(), text, dirSuffix, resolveDotDots, expandUserVariables,
                               expandFolders);
}
#endif

void SetInstallDirs(const std::string& installDir, const std::string& commonDir, const std::string& auxDir) {
    ExpansionInputs& in = Inputs();
    in.installDir = installDir;
    in.installCommonDir = commonDir;
    in.installAuxDir = auxDir;
}

void SetLastExitCode(int32_t code) { Inputs().lastExitCode = code; }
void SetRequiredFreeSpace(double bytes) { Inputs().requiredFreeSpace = bytes; }
void SetServiceDirList(const std::string& list) { Inputs().serviceDirList = list; }
void SetUserVariables(const std::string& list) { Inputs().userVariables = list; }
void SetValueProvider(std::function<std::string(const std::string& key)> provider) {
    Inputs().valueProvider = std::move(provider);
}
// Resets every input, including the value provider, to its default.
void ClearExpansionInputs() { Inputs() = ExpansionInputs(); }

// Date-times count days, so multiplying by 86400 gives seconds, rounded to the nearest whole one.
// For example, 0.5 gives 43200.
int64_t DateTimeToSeconds(double dateTime) { return std::llround(dateTime * 86400.0); }

int64_t NowInSeconds() { return DateTimeToSeconds(NowDateTime()); }

}  // namespace kx
