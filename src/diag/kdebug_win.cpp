// Windows side of the diagnostics: the agent log file, the debug stream that
// replaces standard output, and delivery of its pieces to the debug viewer
// window and/or the debug file.
#include <windows.h>

#include "diag/kdebug.h"
#include "util/winutils.h"

#ifndef KX_DEBUG_OUTPUT_MODE
#define KX_DEBUG_OUTPUT_MODE 0
#endif

namespace kx {

namespace {

// Delivery mode, fixed at build time: 0 viewer window, 1 debug file, 2 both,
// anything else neither.
constexpr unsigned kDebugOutputMode = KX_DEBUG_OUTPUT_MODE;
// First message parameter of every debug message: who sends.
constexpr WPARAM kSenderTag = 1;

bool g_logEnabled = false;
std::string g_marker = "   ";
std::string g_logFileName;

CRITICAL_SECTION g_deliveryLock;
UINT g_debugMessage = 0;

// One delivery at a time, including the synchronous send to the viewer.
void DeliverPiece(const std::string& piece) {
    EnterCriticalSection(&g_deliveryLock);
    try {
        DebugChannelSend(piece);
    } catch (...) {
        // The piece is lost; the writer goes on.
    }
    LeaveCriticalSection(&g_deliveryLock);
}

// Sets the debug stream up before any other code writes to standard output
// and flushes what is left at the end. The stream is never destroyed: output
// written during later finalisation still has somewhere to go.
struct DebugStreamUnit {
    DebugStreamUnit() {
        InitializeCriticalSection(&g_deliveryLock);
        g_debugMessage = RegisterWindowMessageA(".K_DebugMsg.");
        DebugOut().SetSink(DeliverPiece);
    }
    ~DebugStreamUnit() {
        DebugOut().Flush();
        g_logFileName.clear();
    }
};
DebugStreamUnit g_debugStreamUnit;

}  // namespace

// --- agent log -------------------------------------------------------------

void SetLogEnabled(bool enabled) { g_logEnabled = enabled; }
bool LogEnabled() { return g_logEnabled; }
void SetLogMarker(const std::string& marker) { g_marker = marker; }

std::string DebugLogFileName() {
    if (g_logFileName.empty()) g_logFileName = DebugLogFileNameOf(ExePath());
    return g_logFileName;
}

void LogLine(const std::string& text) {
    if (!g_logEnabled) return;
    AppendToFile(DebugLogFileName(), LogLineText(LogStampNow(), GetCurrentThreadId(), g_marker, text));
}

// --- debug channel -----------------------------------------------------------

bool AppendToFile(const std::string& path, const std::string& bytes) {
    // Append access: every write lands at the current end of the file, so lines
    // of two processes logging into the same file never overwrite each other.
    HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = bytes.empty() || WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

bool AppendDebugText(const std::string& path, const std::string& text) {
    return AppendToFile(path, NormalizeLineBreaks(text));
}

void DeliverDebugText(unsigned mode, const std::string& filePath, const std::string& piece) {
    // A piece travels as a NUL-terminated text (an atom name): it ends at the first NUL.
    const std::string text(piece.c_str());
    if (text.empty()) return;
    if (mode == 1 || mode == 2) AppendDebugText(filePath, text);
    if (mode == 0 || mode == 2) {
        HWND viewer = FindWindowA(".KDebug.", nullptr);
        if (!viewer) return;
        // The viewer reads the atom's name while it handles the message; the
        // atom is removed as soon as the send returns.
        ATOM atom = GlobalAddAtomA(text.c_str());
        SendMessageA(viewer, g_debugMessage, kSenderTag, atom);
        if (atom) GlobalDeleteAtom(atom);
    }
}

void DebugChannelSend(const std::string& piece) { DeliverDebugText(kDebugOutputMode, kDebugFilePath, piece); }

unsigned DebugMessageId() { return g_debugMessage; }

}  // namespace kx
