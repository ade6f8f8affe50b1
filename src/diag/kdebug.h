// Diagnostics: the agent log file beside the executable, and the debug stream
// that stands in for standard output and reaches an outside viewer window
// and/or a debug file.
#pragma once
#include <cstdint>
#include <exception>
#include <functional>
#include <type_traits>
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

// The debug stream: the system's standard text output. Traces are written with
// `DebugOut() << ... << dendl`. It collects up to 128 characters and hands them
// on as one piece when the buffer is full and when the stream is flushed
// (`dendl`, `dflush`). A "\n" that does not follow a "\r" is written as "\r\n",
// so a line ends with CR LF as the viewer and the debug file expect. The sink
// receives each piece; an exception thrown by the sink is swallowed and the
// piece is lost. The buffer itself takes no lock: a sink that needs one
// serialises its deliveries. (A stream of our own rather than std::cout: the
// standard streams would add about 800 KB to the statically linked stub.)
class DebugStream {
public:
    static constexpr int kBufferSize = 128;
    // Longest piece a delivery may carry; the buffer never holds more.
    static constexpr int kMaxPiece = 10241;
    using Sink = std::function<void(const std::string& piece)>;

    explicit DebugStream(Sink sink = nullptr);
    DebugStream(const DebugStream&) = delete;
    DebugStream& operator=(const DebugStream&) = delete;

    void SetSink(Sink sink) { sink_ = std::move(sink); }
    void Write(const char* s, size_t n);
    // Delivers what the buffer holds (nothing when it is empty).
    void Flush();

    DebugStream& operator<<(const std::string& s) {
        Write(s.data(), s.size());
        return *this;
    }
    DebugStream& operator<<(const char* s);
    DebugStream& operator<<(char c) {
        Write(&c, 1);
        return *this;
    }
    template <typename T, typename = std::enable_if_t<std::is_integral<T>::value>>
    DebugStream& operator<<(T v) {
        static_assert(!std::is_same<T, bool>::value, "write BoolText(v) for truth values");
        return *this << std::to_string(v);
    }
    DebugStream& operator<<(DebugStream& (*manipulator)(DebugStream&)) { return manipulator(*this); }

private:
    void Put(char c);
    void Store(char c);

    Sink sink_;
    char buffer_[kBufferSize];
    int count_ = 0;
    bool lastWasCr_ = false;
};
static_assert(DebugStream::kBufferSize <= DebugStream::kMaxPiece, "a piece must hold the whole buffer");

// Ends a line and flushes.
DebugStream& dendl(DebugStream& s);
// Flushes without ending the line.
DebugStream& dflush(DebugStream& s);
// The process's debug stream. Until a sink is set (the Windows side sets the
// delivery to the debug viewer and file at start-up) its pieces go nowhere.
DebugStream& DebugOut();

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
