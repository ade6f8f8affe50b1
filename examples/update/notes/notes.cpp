// Acme Notes: the installed program of the update demo (scripts/demo.sh).
// It stands for a publisher's real program: a main window that closes on
// WM_CLOSE, as the agent's "Using WM_CLOSE" shut-down method expects. It is
// built twice, as version 1 (what the demo installs) and version 2 (what the
// demo's update setup brings); the number is compiled in (KX_NOTES_VERSION)
// and shown in the window title.
//
// It appends what happens to it to "AcmeNotes.log" beside itself (named
// after its own file), one line each:
//   START version=<n> pid=<id> cmd=<command line>
//   WM_CLOSE version=<n> wParam=<w> lParam=<l>
//   END version=<n>
#include <windows.h>

#include <string>

#ifndef KX_NOTES_VERSION
#define KX_NOTES_VERSION 1
#endif

namespace {

const char* const kClass = "AcmeNotesMainWindow";
std::string g_log;

std::string Version() { return std::to_string(KX_NOTES_VERSION); }

void Log(const std::string& line) {
    HANDLE f = CreateFileA(g_log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    const std::string text = line + "\r\n";
    DWORD written = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
}

LRESULT CALLBACK MainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    switch (m) {
        case WM_CLOSE:
            Log("WM_CLOSE version=" + Version() + " wParam=" + std::to_string(wp) + " lParam=" + std::to_string(lp));
            DestroyWindow(w);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcA(w, m, wp, lp);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
    char self[MAX_PATH] = "";
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    g_log = self;
    const size_t dot = g_log.find_last_of('.');
    if (dot != std::string::npos && dot > g_log.find_last_of('\\')) g_log.erase(dot);
    g_log += ".log";
    Log("START version=" + Version() + " pid=" + std::to_string(GetCurrentProcessId()) + " cmd=" + GetCommandLineA());

    WNDCLASSA wc = {};
    wc.lpfnWndProc = MainProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClass;
    RegisterClassA(&wc);
    const std::string title = "Acme Notes " + Version();
    HWND w = CreateWindowExA(0, kClass, title.c_str(), WS_OVERLAPPEDWINDOW, 80, 80, 420, 180, nullptr, nullptr,
                             instance, nullptr);
    if (!w) return 1;
    const std::string text = "Acme Notes, version " + Version() +
                             ".\n\nThe auto-update agent installed beside it keeps it up to date.";
    HWND label = CreateWindowExA(0, "STATIC", text.c_str(), WS_CHILD | WS_VISIBLE, 12, 12, 390, 110, w, nullptr,
                                 instance, nullptr);
    SendMessageA(label, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
    ShowWindow(w, show);
    UpdateWindow(w);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    Log("END version=" + Version());
    return 0;
}
