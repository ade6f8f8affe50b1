// Directory variables: a path or command line holding names between "<" and
// ">" ("<InstallDir>\App.exe", "<WinSysDir>", "<Date=6>", ...) turned into
// a concrete text with values from the user account, the machine, the clock
// and the folders of the system.
//
// The expansion engine is portable: every value it needs from the system
// comes from a DirVarsProvider. The unit also owns the process-wide
// expansion inputs (the installation folders and a few values that nothing
// fills in yet) and the clock in whole seconds that the agent stamps with.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace kx {

// Values of the account and the machine.
enum class DirAccount {
    LoggedUserName,     // "<LoggedUserName>": the account running the process
    UserName,           // "<UserName>": the registered owner
    CompanyName,        // "<CompanyName>": the registered organisation
    ComputerName,       // "<ComputerName>"
    CurrentDomainName,  // "<CurrentDomainName>": the domain of the logged-on user
};

// Folders of the system, each without a trailing backslash.
enum class DirFolder {
    Windows,
    System,
    System16,
    StartMenu,
    ProgramFiles,
    CommonFiles,
    Font,
    Src,     // the folder of the running program
    Origin,  // the folder of the program the user started (GetOriginDir)
    Temp,
    User,
    UserAppData,
    UserLocalAppData,
    MyDocuments,
    UserStartMenu,
    UserStartProgramMenu,
    UserDesktop,
    DocumentsAndSettings,
    AllUsers,
    AllUsersAppData,
    AllUsersDocuments,
    AllUsersStartMenu,
    AllUsersStartProgramMenu,
    AllUsersDesktop,
};

// Where the expansion takes the system's values from. Any member may be left
// empty: an empty account, folder or run-time callback gives empty text, an
// empty clock the current local time, empty month names the English ones,
// an empty lead-byte test treats every byte as a single character and an
// empty full-path resolution leaves texts as they are.
struct DirVarsProvider {
    std::function<std::string(DirAccount)> account;
    std::function<std::string(DirFolder)> folder;
    // Run-time folder 1..8, resolved (and possibly asked for) on first use.
    std::function<std::string(int n)> runTimeDir;
    // Local date-time: days since 30 December 1899, the time as the fraction.
    std::function<double()> now;
    // The locale's full name of month 1..12.
    std::function<std::string(int month)> longMonthName;
    std::string dateSeparator = "/";
    std::string timeSeparator = ":";
    // True for a lead byte of the system's double-byte code page.
    std::function<bool(unsigned char)> isLeadByte;
    // The full path of `path` relative to the current folder (dot-dots
    // resolved); the text itself when it cannot be resolved.
    std::function<std::string(const std::string& path)> fullPath;
};

// Expands `text` with the values of `provider` and the process-wide inputs:
// the first pass replaces the date, account, machine and entered values (and
// the user variables when `expandUserVariables`); with `expandFolders` the
// second pass replaces the folder variables, appending `dirSuffix` to a
// folder unless it ends the text, stands before a blank or before the
// closing quote of a quoted text, and then removes doubled backslashes;
// with `resolveDotDots` a path (or every item of a "|" or "," list) holding
// "\.." or "..\" is made a full path. Names match without regard to case;
// unknown names stay as they are. Never fails.
std::string ExpandVariablesWith(const DirVarsProvider& provider, const std::string& text,
                                const std::string& dirSuffix, bool resolveDotDots, bool expandUserVariables,
                                bool expandFolders);

// The provider of the running system: on Windows the account, machine,
// locale and folder values of this process; elsewhere only the clock.
DirVarsProvider SystemDirVarsProvider();

// ExpandVariablesWith the system's provider.
std::string ExpandVariables(const std::string& text, const std::string& dirSuffix, bool resolveDotDots,
                            bool expandUserVariables, bool expandFolders);

// --- process-wide expansion inputs -------------------------------------------

// The installation folders of "<InstallDir>" / "<Application Folder>",
// "<InstallCommonDir>" / "<Common Folder>" and "<InstallAuxDir>" /
// "<Auxiliary Folder>", used as given.
void SetInstallDirs(const std::string& installDir, const std::string& commonDir, const std::string& auxDir);
// "<LastExecutableExitCode>"; 0 at start.
void SetLastExitCode(int32_t code);
// "<ReqFreeDiskSpaceMB>" is this number of bytes in whole megabytes; 0 at start.
void SetRequiredFreeSpace(double bytes);
// A delimited list of full file paths whose folders "<ServiceDir>" may stand
// for; empty at start.
void SetServiceDirList(const std::string& list);
// A delimited list of "<Name>=value" items replacing user variables; empty at start.
void SetUserVariables(const std::string& list);
// Answers the entered values ("UserName", "CompanyName", "ProjectName", ...);
// unset at start, when every key reads as empty text.
void SetValueProvider(std::function<std::string(const std::string& key)> provider);
// Back to the start state: every input empty, 0 or unset.
void ClearExpansionInputs();

// --- clock -------------------------------------------------------------------

// The current local date and time in whole seconds since 30 December 1899
// 00:00 (rounded to the nearest second).
int64_t NowInSeconds();
// A local date-time (days since 30 December 1899) in whole seconds, rounded.
int64_t DateTimeToSeconds(double dateTime);

}  // namespace kx
