// Portable rules of the HTTP download: URL and working-file names, piece
// sizes, the end-of-download decision and the HTML error-page check.
#include <string>

// utils.h before the header: see below.
#include "util/utils.h"
#include "net/inethttp.h"

// <windows.h> (pulled in by the header in the Windows build) maps this name to
// a common-dialog function.
#undef ReplaceText

namespace kx {

namespace {

// 1-based position of `part` in `text` without case; 0 when absent.
int FindNoCase(const std::string& part, const std::string& text) { return PosNoCase(part, text); }

}  // namespace

std::string DownloadDisplayName(const std::string& url) {
    const size_t cut = url.find_last_of("/\\");
    return cut == std::string::npos ? url : url.substr(cut + 1);
}

std::string DownloadWorkingFileName(const std::string& targetFile, uint32_t size, uint32_t dosDate) {
    const uint32_t stamp = size + dosDate;  // unsigned 32-bit wrap-around is intended
    return targetFile + "." + std::to_string(stamp);
}

bool IsDownloadWorkingFile(const std::string& targetName, const std::string& candidate) {
    const std::string prefix = targetName + ".";
    return !targetName.empty() && candidate.size() > prefix.size() && StartsWith(prefix, candidate, true);
}

std::string DownloadRequestUrl(const std::string& url) {
    // WinINet opens "https://" URLs itself; putting "http://" before them would
    // make a URL that no server answers.
    if (StartsWith("https://", url, true)) return url;
    if (FindNoCase("http://", url) > 0) return url;
    return "http://" + url;
}

UserRequestTarget SplitUserRequestUrl(const std::string& url) {
    UserRequestTarget target;
    std::string rest = url;
    if (StartsWith("https://", rest, true)) {
        target.secure = true;
        rest.erase(0, 8);
    }
    rest = ReplaceText(rest, "http://", "", true);
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) {
        target.port = target.secure ? 443 : 80;
        return target;  // no "/": neither host nor path
    }
    target.host = rest.substr(0, slash);
    target.path = rest.substr(slash + 1);
    target.port = target.secure ? 443 : 80;
    // "host:port": WinINet wants the port apart from the host name.
    const size_t colon = target.host.rfind(':');
    if (colon != std::string::npos && colon + 1 < target.host.size() && target.host.size() - colon - 1 <= 5) {
        const std::string digits = target.host.substr(colon + 1);
        bool allDigits = true;
        for (char c : digits)
            if (c < '0' || c > '9') allDigits = false;
        if (allDigits) {
            const long port = std::stol(digits);
            if (port >= 1 && port <= 65535) {
                target.port = static_cast<uint16_t>(port);
                target.host.erase(colon);
            }
        }
    }
    return target;
}

uint32_t DownloadPieceSize(uint32_t size) {
    uint32_t piece = size / 10;
    if (piece < 1) piece = 1;
    if (piece > kDownloadMaxPiece) piece = kDownloadMaxPiece;
    return piece;
}

int DownloadProgressMaximum(uint32_t size) {
    const uint32_t piece = DownloadPieceSize(size);
    const uint32_t pieces = size / piece + (size % piece != 0 ? 1 : 0);
    return static_cast<int>(pieces) + 1;
}

bool DownloadRateKilobytes(uint32_t size) { return size > 102400u; }

bool DownloadRateMegabytes(uint32_t size) { return size > 0xA00000u; }

bool DownloadComplete(const DownloadLoopEnd& end) {
    if (end.announced != kUnknownContentLength) return end.received == static_cast<int64_t>(end.announced);
    // Without a content length only the server's end of data says the file is whole.
    return !end.readFailed && !end.writeFailed && !end.aborted;
}

std::string DownloadEndErrorText(const DownloadLoopEnd& end, const std::string& loopText,
                                 const std::string& displayName) {
    if (end.aborted) return "Download Aborted";
    if (!loopText.empty()) return loopText;
    if (DownloadComplete(end)) return "";
    return displayName + " --- Incomplete download (" + IntToStr(end.received) + " of " +
           IntToStr(static_cast<int64_t>(end.announced)) + " bytes)";
}

bool LooksLikeHtmlErrorPageText(const std::string& content) {
    const std::string head = content.substr(0, kHtmlPageProbeLength);

    // A title that carries "404".
    const int titleEnd = FindNoCase("</TITLE>", head);
    const int code = FindNoCase("404", head);
    const int titleStart = FindNoCase("<TITLE", head);
    const bool title404 = titleStart > 0 && titleStart < code && code < titleEnd;

    // Any HTML document with a head and a title.
    const int html = FindNoCase("<HTML>", head);
    const int headTag = FindNoCase("<HEAD>", head);
    const int title = FindNoCase("<TITLE>", head);
    const bool document = html > 0 && html < headTag && headTag < title && title < titleEnd;

    return title404 || document;
}

std::string HtmlErrorPageMessageText(const std::string& url, const std::string& content, bool withIisHint) {
    std::string message = "<B>404 File Not Found...</B><P><P>URL:  " + url +
                          ".<P><P>Please make sure the file is available and access is allowed to this file.";
    if (withIisHint && FindNoCase("IIS", content) > 0)
        message += "<P><P>If you are using an IIS webserver you must define appropriate MIME-Types.";
    return message;
}

}  // namespace kx
