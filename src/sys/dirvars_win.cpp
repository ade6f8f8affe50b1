// The directory-variable values of the running Windows system.
#include <windows.h>

#include "sys/dirvars.h"
#include "sys/registry.h"
#include "sys/runtimedir.h"
#include "sys/shelldir.h"
#include "util/winutils.h"

namespace kx {

namespace {

// Maps each account value to one system query; a value outside the enum falls through to the empty
// text below, which the expansion treats like an empty callback.
std::string AccountValue(DirAccount a) {
    switch (a) {
    case DirAccount::LoggedUserName: return GetLoggedUserName();
    case DirAccount::UserName: return GetRegisteredOwner();
    case DirAccount::CompanyName: return GetRegisteredOrganization();
    case DirAccount::ComputerName: return GetComputerNameText();
    case DirAccount::CurrentDomainName: return GetCurrentDomainName();
    }
    return "";
}

std::string FolderValue(DirFolder f) {
    switch (f) {
    case DirFolder::Windows: return WindowsDir(false);
    case DirFolder::System: return SystemDir(false);
    case DirFolder::System16: return GetSystem16Dir();
    case DirFolder::StartMenu: return GetStartMenuDir();
    case DirFolder::ProgramFiles: return GetProgramFilesDir();
    case DirFolder::CommonFiles: return GetCommonFilesDir();
    case DirFolder::Font: return GetFontDir();
    case DirFolder::Src: return ExeDir(false);
    case DirFolder::Origin: return GetOriginDir();
    case DirFolder::Temp: return TempDir(false);
    case DirFolder::User: return GetUserDir(false);
    case DirFolder::UserAppData: return GetUserAppDataDir(false);
    case DirFolder::UserLocalAppData: return GetUserLocalAppDataDir(false);
    case DirFolder::MyDocuments: return GetMyDocumentsDir(false);
    case DirFolder::UserStartMenu: return GetUserStartMenuDir(false);
    case DirFolder::UserStartProgramMenu: return GetUserStartProgramMenuDir(false);
    case DirFolder::UserDesktop: return GetUserDesktopDir(false);
    case DirFolder::DocumentsAndSettings: return GetDocumentsAndSettingsDir(false);
    case DirFolder::AllUsers: return GetAllUsersDir(false);
    case DirFolder::AllUsersAppData: return GetAllUsersAppDataDir(false);
    case DirFolder::AllUsersDocuments: return GetAllUsersDocumentsDir(false);
    case DirFolder::AllUsersStartMenu: return GetAllUsersStartMenuDir(false);
    case DirFolder::AllUsersStartProgramMenu: return GetAllUsersStartProgramMenuDir(false);
    case DirFolder::AllUsersDesktop: return GetAllUsersDesktopDir(false);
    }
    return "";
}

// Month 1..12 picks the consecutive locale constants from LOCALE_SMONTHNAME1, so month 3 asks for
// LOCALE_SMONTHNAME1 + 2; any other month, or a failed query (result 0), gives empty text.
std::string LongMonthName(int month) {
    if (month < 1 || month > 12) return "";
    char buf[96] = {0};
    if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SMONTHNAME1 + static_cast<LCTYPE>(month - 1), buf, sizeof buf) <= 0)
        return "";
    return buf;
}

// A first call uses a fixed buffer; on success GetFullPathNameA returns the length without the
// terminator, and when the buffer is too small it returns the size needed including the
// terminator.
std::string FullPath(const std::string& path) {
    char buf[MAX_PATH + 1] = {0};
    char* namePart = nullptr;
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof buf, buf, &namePart);
    if (n > 0 && n < sizeof buf) return std::string(buf, n);
    // Retries with exactly the size the first call asked for; a second result larger than n means
    // the buffer was still too small, so that case falls through.
    if (n >= sizeof buf) {
        std::string big(n + 1, '\0');
        const DWORD m = GetFullPathNameA(path.c_str(), n + 1, &big[0], &namePart);
        if (m > 0 && m <= n) return big.substr(0, m);
    }
    // Any failure leaves the text as given, as the provider's full-path contract requires.
    return path;
}

}  // namespace

// `now` stays empty, so the expansion uses its own current local time; the other members take this
// process's account, folder, locale and code-page values.
DirVarsProvider SystemDirVarsProvider() {
    DirVarsProvider p;
    p.account = AccountValue;
    p.folder = FolderValue;
    p.runTimeDir = GetRunTimeDir;
    p.longMonthName = LongMonthName;
    p.dateSeparator = std::string(1, LocaleDateSeparator());
    p.timeSeparator = std::string(1, LocaleTimeSeparator());
    // IsDBCSLeadByte returns a BOOL, so any nonzero value counts as a lead byte.
    p.isLeadByte = [](unsigned char c) { return IsDBCSLeadByte(c) != 0; };
    p.fullPath = FullPath;
    return p;
}

// A new provider is built on each call, so the locale's date and time separators are read again
// for every expansion.
std::string ExpandVariables(const std::string& text, const std::string& dirSuffix, bool resolveDotDots,
                            bool expandUserVariables, bool expandFolders) {
    return ExpandVariablesWith(SystemDirVarsProvider(), text, dirSuffix, resolveDotDots, expandUserVariables,
                               expandFolders);
}

}  // namespace kx
