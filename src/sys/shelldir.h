// Special folders of the system and the folder of the program the user
// started. Every operation returns a folder path (with or without a trailing
// backslash as asked) and falls back to a neighbouring folder, or gives empty
// text, rather than failing. The shell functions are looked up at run time
// in the system folder's shell32.dll and SHFolder.dll.
#pragma once
#include "sys/shelldir_core.h"

#ifdef _WIN32
#include <string>

namespace kx {

// "SHGetFolderPathA" of SHFolder.dll (no owner, no token, flags 0); empty when
// the library, the function or the folder is missing.
std::string GetFolderPath(int folderId);
// "SHGetSpecialFolderPathA" of shell32.dll, without creating the folder;
// empty when the library, the function or the folder is missing.
std::string GetSpecialFolderPath(int folderId);

// The user's folders; each falls back as documented on its definition.
std::string GetMyDocumentsDir(bool withBackslash);
std::string GetUserDir(bool withBackslash);
std::string GetDocumentsAndSettingsDir(bool withBackslash);
std::string GetUserAppDataDir(bool withBackslash);
std::string GetUserLocalAppDataDir(bool withBackslash);
std::string GetUserStartMenuDir(bool withBackslash);
std::string GetUserStartProgramMenuDir(bool withBackslash);
std::string GetUserDesktopDir(bool withBackslash);
std::string GetProfileDir(bool withBackslash);

// The all-users folders.
std::string GetAllUsersDir(bool withBackslash);
std::string GetAllUsersAppDataDir(bool withBackslash);
std::string GetAllUsersDocumentsDir(bool withBackslash);
std::string GetAllUsersStartMenuDir(bool withBackslash);
std::string GetAllUsersStartProgramMenuDir(bool withBackslash);
std::string GetAllUsersDesktopDir(bool withBackslash);

// Registry-registered folders, as the registry holds them; empty when missing.
std::string GetStartMenuDir();
std::string GetProgramFilesDir();
std::string GetCommonFilesDir();
// The fonts folder registered for the user when it exists, else the Windows
// folder's "Fonts".
std::string GetFontDir();
// The system folder without its last "32" when that exists, else the Windows
// folder's "System" when that exists, else the system folder.
std::string GetSystem16Dir();

// The program the user started: the "/OriginExe=" switch (kept for the
// process once read), else the running program's path.
std::string GetOriginExe();
// The folder of GetOriginExe without a trailing backslash (kept for the
// process once known), else the running program's folder.
std::string GetOriginDir();

}  // namespace kx
#endif
