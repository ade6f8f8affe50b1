// Diagnostics: the agent log file beside the executable, and the debug stream
// that stands in for standard output and reaches an outside viewer window
// and/or a debug file.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <streambuf>
#include <string>

namespace kx {

// Writes " --- where --- extra --- message" as one line to the debug stream.
void LogException(const std::exception& e, const std::string& where, const std::string& extra = "");
// The text of that line, without its line end.
std::string ExceptionLineText(const std::string& where, const std::string& extra, const std::string& message);

// --- agent log: portable parts -------------------------------------------

// One log line: stamp, a blank, the thread id right-aligned in 5 characters
// (a longer id whole), the marker, the text and CR LF.
std::string LogLineText(const std::string& stamp, uint32_t threadId, const std::string& marker,
                        const std::string& text);
// Log file of an executable: its folder + "X_" + its name (no second "X_" when
// the name already starts with "X_", case-sensitive) with the extension ".log".
std::string DebugLogFileNameOf(const std::string& exePath);
// Every line break (CR LF, lone CR, lone LF) becomes CR LF.
std::string NormalizeLineBreaks(const std::string& text);

// --- debug stream --------------------------------------------------------

// The stream buffer that replaces standard output. It collects up to 128
// characters and hands them on as one piece when the buffer is full and when
// the stream is flushed (std::endl, std::flush). A "\n" that does not follow a
// "\r" is written as "\r\n", so a line ends with CR LF as the viewer and the
// debug file expect. The sink receives each piece; an exception thrown by the
// sink is swallowed and the piece is lost. The buffer itself takes no lock:
// a sink that needs one serialises its deliveries.
class DebugStream : public std::streambuf {
public:
    static constexpr int kBufferSize = 128;
    // Longest piece a delivery may carry; the buffer never holds more.
    static constexpr int kMaxPiece = 10241;
    using Sink = std::function<void(const std::string& piece)>;

    explicit DebugStream(Sink sink);
    DebugStream(const DebugStream&) = delete;
    DebugStream& operator=(const DebugStream&) = delete;

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    void Put(char c);
    void Store(char c);
    void Deliver();

    Sink sink_;
    char buffer_[kBufferSize];
    int count_ = 0;
    bool lastWasCr_ = false;
};
static_assert(DebugStream::kBufferSize <= DebugStream::kMaxPiece, "a piece must hold the whole buffer");

#ifdef _WIN32
// --- agent log -----------------------------------------------------------

// Set once at start-up: true only for an auto-update agent whose package asks
// for the log. While false, LogLine touches no file.
void SetLogEnabled(bool enabled);
bool LogEnabled();
// Three-character marker written between the thread id and the text; "   "
// until changed (" X " in the agent copy).
void SetLogMarker(const std::string& marker);
// Appends one line to DebugLogFileName() when logging is enabled. Failures
// lose the line silently.
void LogLine(const std::string& text);
// Full path of the agent log of the running executable (kept after the first call).
std::string DebugLogFileName();

// --- debug channel -------------------------------------------------------

// The debug file of the file delivery modes.
constexpr const char* kDebugFilePath = "C:\\ProgramData\\_kdebug.txt";
// Appends `bytes` to the file at `path`: opened without sharing restriction
// (created when missing), written at its end, closed. False when the file
// could not be opened or not all bytes were written.
bool AppendToFile(const std::string& path, const std::string& bytes);
// Appends a piece to the debug file at `path` with its line breaks made CR LF.
bool AppendDebugText(const std::string& path, const std::string& text);
// Delivers one piece by `mode`: 0 as a global atom sent (tag 1) to the
// ".KDebug." viewer window, if there is one; 1 appended to the file at
// `filePath` with CR LF line breaks; 2 both; any other value nowhere.
void DeliverDebugText(unsigned mode, const std::string& filePath, const std::string& piece);
// Delivers one piece of the debug stream by the build's delivery mode
// (KX_DEBUG_OUTPUT_MODE) to kDebugFilePath and/or the viewer window.
void DebugChannelSend(const std::string& text);
// The registered ".K_DebugMsg." message id (0 before set-up).
unsigned DebugMessageId();
#endif

}  // namespace kx
