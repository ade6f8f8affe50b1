// A demo setup engine: what a publisher's Engine.exe would be. The Korvex stub
// extracts it with the rest of the package into a temporary folder and starts
// it there with a command line of its own making:
//
//   <folder>\Engine.exe <the stub's parameters> <the parameters after "*">
//       /TH_ID=_<run tag> /OriginExe="<path of the Setup.exe the user started>"
//
// and waits for it. The engine's side of the contract:
//   - its exit code becomes the exit code of Setup.exe;
//   - the global atom "AutoUpdateAtomTokenByKorvex" + run tag exists while it
//     runs; removing it tells the stub that the setup ran to completion;
//   - while a top-level window of class ".SDialog_Class_Name." + run tag
//     exists (also one left open by another process the engine started), the
//     stub keeps waiting and keeps its temporary folder;
//   - when the engine has ended, the stub deletes the temporary folder.
//
// This one records what it got in a report file (the path given by /REPORT=,
// else "engine-report.txt" in the folder Setup.exe was started from): its
// command line, current folder, own path, how it was asked to show itself,
// whether the atom was there, and every file it finds beside itself with size
// and time. Unless started with /quiet it shows what it got in a window of
// the dialog class (so the stub waits for it), and it ends with the exit code
// given by /EXIT=n (default 0).
//
// As the update setup that an auto-update agent runs, it gets
// /OriginalInfoFile="<path of the .INFO file>": the installation lies in the
// folder of that file (the agent keeps it beside itself). The engine then
// installs the files it came with (every file beside it but itself) into that
// folder, records each one as "Installed=<path>" (or "InstallFailed=<path>
// error=<code>") and acknowledges the run only when every copy succeeded; a
// failed install ends with exit code 1 and leaves the atom, so the agent keeps
// the old version and offers the update again.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* const kAtomPrefix = "AutoUpdateAtomTokenByKorvex";
const char* const kDialogPrefix = ".SDialog_Class_Name.";

// The value of " /NAME=": up to the next " /" or the end, without enclosing quotes.
std::string SwitchValue(const std::string& cmd, const char* name) {
    const std::string key = std::string(" ") + name;
    const size_t at = cmd.find(key);
    if (at == std::string::npos) return "";
    const size_t from = at + key.size();
    const size_t end = cmd.find(" /", from);
    std::string v = cmd.substr(from, end == std::string::npos ? std::string::npos : end - from);
    while (!v.empty() && v.back() == ' ') v.pop_back();
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return v;
}

bool HasWord(const std::string& cmd, const char* word) {
    const std::string w = std::string(" ") + word;
    for (size_t at = cmd.find(w); at != std::string::npos; at = cmd.find(w, at + 1)) {
        const size_t after = at + w.size();
        if (after == cmd.size() || cmd[after] == ' ') return true;
    }
    return false;
}

std::string FolderOf(const std::string& path) { return path.substr(0, path.find_last_of('\\') + 1); }

// Copies every file beside the engine, except the engine, into `target`;
// appends a report line for each. True when every copy succeeded.
bool InstallFiles(const std::string& self, const std::string& target, std::string& out) {
    const std::string from = FolderOf(self);
    const std::string selfName = self.substr(from.size());
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((from + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = true;
    do {
        const std::string name = fd.cFileName;
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || lstrcmpiA(name.c_str(), selfName.c_str()) == 0) continue;
        const std::string dest = target + name;
        if (CopyFileA((from + name).c_str(), dest.c_str(), FALSE)) {
            out += "Installed=" + dest + "\r\n";
        } else {
            out += "InstallFailed=" + dest + " error=" + std::to_string(GetLastError()) + "\r\n";
            ok = false;
        }
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return ok;
}

// "name|size|YYYY-MM-DD HH:MM:SS" lines for every file below `folder` (local times).
void ListFiles(const std::string& folder, const std::string& prefix, std::string& out) {
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((folder + "*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        const std::string name = fd.cFileName;
        if (name == "." || name == "..") continue;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ListFiles(folder + name + "\\", prefix + name + "\\", out);
            continue;
        }
        FILETIME local;
        SYSTEMTIME t = {};
        FileTimeToLocalFileTime(&fd.ftLastWriteTime, &local);
        FileTimeToSystemTime(&local, &t);
        char line[600];
        std::snprintf(line, sizeof line, "File=%s|%lu|%04u-%02u-%02u %02u:%02u:%02u\r\n", (prefix + name).c_str(),
                      static_cast<unsigned long>(fd.nFileSizeLow), t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                      t.wSecond);
        out += line;
    } while (FindNextFileA(h, &fd));
    FindClose(h);
}

LRESULT CALLBACK DialogProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if ((m == WM_COMMAND && LOWORD(wp) == IDOK) || m == WM_CLOSE) {
        DestroyWindow(w);
        return 0;
    }
    if (m == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcA(w, m, wp, lp);
}

// Shows `text` in a window of the engine's dialog class until it is closed.
void ShowDialog(const std::string& tag, const std::string& text) {
    const std::string cls = kDialogPrefix + tag;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DialogProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = cls.c_str();
    RegisterClassA(&wc);
    HWND w = CreateWindowExA(0, cls.c_str(), "Demo Engine", WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 120, 120, 620, 300,
                             nullptr, nullptr, instance, nullptr);
    if (!w) return;
    HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    HWND label = CreateWindowExA(0, "STATIC", text.c_str(), WS_CHILD | WS_VISIBLE, 12, 12, 590, 210, w, nullptr,
                                 instance, nullptr);
    HWND ok = CreateWindowExA(0, "BUTTON", "OK", WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 260, 230, 90, 26, w,
                              reinterpret_cast<HMENU>(IDOK), instance, nullptr);
    SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    SendMessageA(ok, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    SetForegroundWindow(w);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        if (!IsDialogMessageA(w, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const std::string cmd = GetCommandLineA();
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    char cwd[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, cwd);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    GetStartupInfoA(&si);
    const std::string show = (si.dwFlags & STARTF_USESHOWWINDOW) ? std::to_string(si.wShowWindow) : "default";

    const std::string tag = SwitchValue(cmd, "/TH_ID=");
    const std::string atomName = kAtomPrefix + tag;
    const bool atomAtStart = !tag.empty() && GlobalFindAtomA(atomName.c_str()) != 0;
    const std::string origin = SwitchValue(cmd, "/OriginExe=");

    std::string report = SwitchValue(cmd, "/REPORT=");
    if (report.empty()) report = (origin.empty() ? FolderOf(self) : FolderOf(origin)) + "engine-report.txt";
    std::string text = "CommandLine=" + cmd + "\r\nCurrentDir=" + cwd + "\r\nEngine=" + self +
                       "\r\nShowWindow=" + show + "\r\nTag=" + tag + "\r\nAtomAtStart=" + (atomAtStart ? "1" : "0") +
                       "\r\nOriginExe=" + origin + "\r\n";
    ListFiles(FolderOf(self), "", text);
    // An update run installs into the folder of the .INFO file.
    const std::string infoFile = SwitchValue(cmd, "/OriginalInfoFile=");
    const bool installed = infoFile.find('\\') == std::string::npos || InstallFiles(self, FolderOf(infoFile), text);
    if (FILE* f = std::fopen(report.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    const int code = installed ? std::atoi(SwitchValue(cmd, "/EXIT=").c_str()) : 1;
    if (!HasWord(cmd, "/quiet")) {
        ShowDialog(tag, "The demo setup engine was started.\n\nCommand line:\n" + cmd + "\n\nFolder:\n" +
                            FolderOf(self) + "\n\nStarted from:\n" + origin + "\n\nExit code: " +
                            std::to_string(code) + "\n\nThe report is in " + report);
    }

    // The setup ran to completion: tell the stub by removing the atom.
    if (!tag.empty() && installed) {
        const ATOM atom = GlobalFindAtomA(atomName.c_str());
        if (atom) GlobalDeleteAtom(atom);
    }
    return code;
}
