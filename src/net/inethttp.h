// HTTP download over WinINet (loaded at run time): connection test, size
// query, the incremental download of a file into a working file or into
// memory, and the recognition of an HTML error page that a server sent
// instead of the file. The portable rules of the download (names, pieces,
// end-of-download decision, error-page texts) build in both trees.
#pragma once
#include <cstdint>
#include <string>

namespace kx {

// --- portable rules ---------------------------------------------------------

// Content length that stands for "the server announced none" (a failed
// length query).
constexpr uint32_t kUnknownContentLength = 0xFFFFFFFFu;
// Largest step of the download progress bar, in bytes.
constexpr uint32_t kDownloadMaxPiece = 8192;
// Connect, send, receive, data-send and data-receive timeout of a download.
constexpr uint32_t kDownloadTimeoutMs = 180000;
// Only this many leading characters of a page are looked at.
constexpr size_t kHtmlPageProbeLength = 1000;

// File name of a URL: the part after the last "/" or "\".
std::string DownloadDisplayName(const std::string& url);

// Working file of a download into `targetFile`: targetFile + "." + the
// decimal value of (size + dosDate) as an unsigned 32-bit sum, so that a
// changed file on the server gets another name.
std::string DownloadWorkingFileName(const std::string& targetFile, uint32_t size, uint32_t dosDate);

// True when `candidate` (a bare file name) is a working file of the target
// file named `targetName` (a bare file name): it starts with targetName + "."
// (any case) and is longer than that. The target itself never is one.
bool IsDownloadWorkingFile(const std::string& targetName, const std::string& candidate);

// The URL a download opens when no user name is given: a URL beginning with
// "https://" or holding "http://" (any case) as it stands, any other URL with
// "http://" in front.
std::string DownloadRequestUrl(const std::string& url);

// Where a download with a user name connects. Every "http://" (any case) is
// removed, and a leading "https://" makes the connection secure; the host is
// the text before the first "/" and the path the text after it (both empty
// when there is no "/"). A host ending in ":" + a port number 1..65535 gives
// that port and loses the suffix; otherwise the port is 80 (443 when secure).
struct UserRequestTarget {
    std::string host;
    std::string path;
    uint16_t port = 80;
    bool secure = false;
};
UserRequestTarget SplitUserRequestUrl(const std::string& url);

// One step of the download progress bar: size / 10, at least 1 and at most
// 8192 bytes, so that even a small file fills the bar in about ten steps.
uint32_t DownloadPieceSize(uint32_t size);
// Maximum of the progress bar: ceil(size / piece size) + 1 (the bar starts at 1).
int DownloadProgressMaximum(uint32_t size);
// Rate-meter modes of a download of `size` bytes: kilobytes above 102400,
// megabytes above 10485760.
bool DownloadRateKilobytes(uint32_t size);
bool DownloadRateMegabytes(uint32_t size);

// How a download loop ended.
struct DownloadLoopEnd {
    uint32_t announced = kUnknownContentLength;  // content length, or unknown
    int64_t received = 0;                        // bytes kept (file or memory)
    bool readFailed = false;                     // a read reported failure
    bool writeFailed = false;                    // the working file refused bytes
    bool aborted = false;                        // the abort flag was set
};

// True when every byte of the file has arrived: with a content length, when
// the bytes kept equal it; without one, when the loop ended by the server's
// end of data (a successful read of 0 bytes), neither failed nor aborted.
bool DownloadComplete(const DownloadLoopEnd& end);

// Error text of a finished loop, given the text the loop itself set (empty,
// or the read or write error): "Download Aborted" when aborted; otherwise the
// loop's text; otherwise, when the file is not complete, displayName +
// " --- Incomplete download (" + received + " of " + announced + " bytes)".
// Empty when the download succeeded.
std::string DownloadEndErrorText(const DownloadLoopEnd& end, const std::string& loopText,
                                 const std::string& displayName);

// True when the first 1000 characters of `content` look like an HTML error
// page: "<TITLE" before "404" before "</TITLE>", or "<HTML>", "<HEAD>",
// "<TITLE>" and "</TITLE>" in that order (all without case).
bool LooksLikeHtmlErrorPageText(const std::string& content);

// The message-box text for a URL that gave an HTML error page; with
// `withIisHint`, and "IIS" (any case) in `content`, a hint about MIME types
// is added.
std::string HtmlErrorPageMessageText(const std::string& url, const std::string& content, bool withIisHint);

}  // namespace kx

#ifdef _WIN32
#include <windows.h>

namespace kx {

class TProgBar;

// The system's connected-state query (its flags are not looked at). When it
// says no, `errorText` is the system's message for the last error; it is
// empty otherwise.
bool IsInternetConnected(std::string& errorText);
bool IsInternetConnected();

// Content length the server announces for `url` (opened as it stands), or -1
// when WinINet, the URL or the length cannot be had.
int32_t HTTP_GetFileSize(const std::string& url);

// Downloads `url` into `targetFile` (a full path), or into `memoryData` when
// `targetFile` is empty. The bytes go to a working file beside the target
// (DownloadWorkingFileName; earlier working files of the target are deleted
// first), and the target is replaced only when the whole file has arrived. A
// window handle above 10 is shown once the server has answered with data;
// `progressBar` (may be null) is started with DownloadProgressMaximum and
// advanced to DownloadProgressPosition of the bytes received, with the rate
// text, at most every few dozen milliseconds and once more at the end. The
// working file stays open for the whole transfer, and reads are large while
// the data flow fast (DownloadPacer). Window messages are processed before
// every read, so the abort flag (SetDownloadAbort) set from a window
// procedure ends the download after the current read. `errorText` stays
// empty on success. With a user name the request goes through a connection
// that carries the user name and password.
void HTTP_DownloadFile_Incremental(HWND window, const std::string& url, const std::string& targetFile,
                                   std::string& errorText, TProgBar* progressBar, std::string& memoryData,
                                   const std::string& user = "", const std::string& password = "");

// LooksLikeHtmlErrorPageText of the first 1000 bytes of the file `fileName`
// when it names an existing file, else of `content`.
bool LooksLikeHtmlErrorPage(const std::string& fileName, const std::string& content);

// `message` = `defaultMessage`, or the 404 text (HtmlErrorPageMessageText,
// the IIS hint judged on `content` as passed) when LooksLikeHtmlErrorPage holds.
void HtmlErrorPageMessage(const std::string& fileName, const std::string& content, const std::string& url,
                          std::string& message, bool withIisHint, const std::string& defaultMessage);

// Unloads WinINet (at the end of the stub window); the next operation loads it again.
void UnloadWinInet();

}  // namespace kx
#endif
