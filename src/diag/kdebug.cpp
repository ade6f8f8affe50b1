// Portable parts of the diagnostics: log line text, log file name, line-break
// normalisation and the debug stream buffer.
#include "diag/kdebug.h"

#include <algorithm>

namespace kx {

std::string ExceptionLineText(const std::string& where, const std::string& extra, const std::string& message) {
    std::string tail = extra.empty() ? std::string() : " --- " + extra;
    return " --- " + where + tail + " --- " + message;
}

void LogException(const std::exception& e, const std::string& where, const std::string& extra) {
    DebugOut() << ExceptionLineText(where, extra, e.what()) << dendl;
}

std::string LogLineText(const std::string& stamp, uint32_t threadId, const std::string& marker,
                        const std::string& text) {
    std::string id = std::to_string(threadId);
    if (id.size() < 5) id.insert(0, 5 - id.size(), ' ');
    return stamp + " " + id + marker + text + "\r\n";
}

std::string DebugLogFileNameOf(const std::string& exePath) {
    size_t slash = exePath.find_last_of("\\/");
    std::string dir = slash == std::string::npos ? std::string() : exePath.substr(0, slash);
    std::string name = slash == std::string::npos ? exePath : exePath.substr(slash + 1);
    if (name.compare(0, 2, "X_") != 0) name = "X_" + name;
    size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    name += ".log";
    while (!dir.empty() && dir.back() == '\\') dir.pop_back();
    return dir + "\\" + name;
}

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    size_t pos = 0;
    while ((pos = text.find(from, pos)) != std::string::npos) {
        text.replace(pos, from.size(), to);
        pos += to.size();
    }
}

}  // namespace

std::string NormalizeLineBreaks(const std::string& text) {
    // CR LF first so that its CR and LF are not counted twice; a NUL stands in
    // for a finished break (pieces are NUL-terminated texts, so none occurs).
    const std::string mark(1, '\0');
    std::string out = text;
    ReplaceAll(out, "\r\n", mark);
    ReplaceAll(out, "\r", mark);
    ReplaceAll(out, "\n", mark);
    ReplaceAll(out, mark, "\r\n");
    return out;
}

// --- DebugStream -----------------------------------------------------------

DebugStream::DebugStream(Sink sink) : sink_(std::move(sink)) {}

void DebugStream::Store(char c) {
    if (count_ == kBufferSize) Flush();
    buffer_[count_++] = c;
}

void DebugStream::Put(char c) {
    if (c == '\n' && !lastWasCr_) Store('\r');
    Store(c);
    lastWasCr_ = c == '\r';
}

void DebugStream::Write(const char* s, size_t n) {
    for (size_t i = 0; i < n; ++i) Put(s[i]);
}

DebugStream& DebugStream::operator<<(const char* s) {
    if (s) Write(s, std::char_traits<char>::length(s));
    return *this;
}

void DebugStream::Flush() {
    if (count_ <= 0) return;
    int n = std::min(count_, kMaxPiece);
    std::string piece(buffer_, static_cast<size_t>(n));
    count_ = 0;
    try {
        if (sink_) sink_(piece);
    } catch (...) {
        // A failing delivery loses its piece; the writer never sees it.
    }
}

}  // namespace kx

namespace kx {

DebugStream& dendl(DebugStream& s) {
    s << '\n';
    s.Flush();
    return s;
}

DebugStream& dflush(DebugStream& s) {
    s.Flush();
    return s;
}

DebugStream& DebugOut() {
    // Never destroyed: output written during late finalisation still has
    // somewhere to go.
    static DebugStream* stream = new DebugStream();
    return *stream;
}

}  // namespace kx
