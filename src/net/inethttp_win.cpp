// HTTP download over WinINet. The library is loaded from the system folder on
// first use and every entry point is looked up at run time: a missing library
// or function makes the operation fail (null handle, false) without calling
// anything.
#include "net/inethttp.h"

#include <windows.h>
#include <wininet.h>

#include <cstring>
#include <vector>

#include "diag/kdebug.h"
#include "net/commutils.h"
#include "net/download_abort.h"
#include "net/download_pace.h"
#include "sys/files.h"
#include "sys/registry.h"
#include "sys/syslib.h"
#include "ui/kprogbar.h"
#include "util/utils.h"
#include "util/winutils.h"

namespace kx {

namespace {

const char kWinInet[] = "wininet.dll";

typedef BOOL(WINAPI* GetConnectedStateFn)(LPDWORD, DWORD);
typedef HINTERNET(WINAPI* InternetOpenFn)(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD);
typedef HINTERNET(WINAPI* InternetOpenUrlFn)(HINTERNET, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR);
typedef BOOL(WINAPI* HttpQueryInfoFn)(HINTERNET, DWORD, LPVOID, LPDWORD, LPDWORD);
typedef BOOL(WINAPI* InternetReadFileFn)(HINTERNET, LPVOID, DWORD, LPDWORD);
typedef BOOL(WINAPI* InternetCloseHandleFn)(HINTERNET);
typedef HINTERNET(WINAPI* InternetConnectFn)(HINTERNET, LPCSTR, INTERNET_PORT, LPCSTR, LPCSTR, DWORD, DWORD,
                                             DWORD_PTR);
typedef HINTERNET(WINAPI* HttpOpenRequestFn)(HINTERNET, LPCSTR, LPCSTR, LPCSTR, LPCSTR, LPCSTR*, DWORD, DWORD_PTR);
typedef BOOL(WINAPI* HttpSendRequestFn)(HINTERNET, LPCSTR, DWORD, LPVOID, DWORD);
typedef BOOL(WINAPI* InternetSetOptionFn)(HINTERNET, DWORD, LPVOID, DWORD);
typedef BOOL(WINAPI* InternetGetLastResponseInfoFn)(LPDWORD, LPSTR, LPDWORD);

// Looked up through the cache of SystemProc on every use, so that nothing
// dangles after UnloadWinInet.
template <typename Fn>
Fn Proc(const char* name) {
    return reinterpret_cast<Fn>(SystemProc(kWinInet, name));
}

HINTERNET InetOpen(const char* agent) {
    InternetOpenFn fn = Proc<InternetOpenFn>("InternetOpenA");
    return fn ? fn(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0) : nullptr;
}

HINTERNET InetOpenUrl(HINTERNET internet, const std::string& url, DWORD flags) {
    InternetOpenUrlFn fn = Proc<InternetOpenUrlFn>("InternetOpenUrlA");
    return fn && internet ? fn(internet, url.c_str(), nullptr, 0, flags, 0) : nullptr;
}

void InetClose(HINTERNET handle) {
    if (!handle) return;
    InternetCloseHandleFn fn = Proc<InternetCloseHandleFn>("InternetCloseHandle");
    if (fn) fn(handle);
}

// The content length as a number; false when the server sent none.
bool QueryContentLength(HINTERNET request, DWORD& length) {
    HttpQueryInfoFn fn = Proc<HttpQueryInfoFn>("HttpQueryInfoA");
    if (!fn) return false;
    DWORD value = 0, size = sizeof value;
    if (!fn(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &value, &size, nullptr)) return false;
    length = value;
    return true;
}

// The Last-Modified header as a packed DOS date-time; 0 when missing or unusable.
uint32_t QueryLastModifiedDos(HINTERNET request) {
    HttpQueryInfoFn fn = Proc<HttpQueryInfoFn>("HttpQueryInfoA");
    if (!fn) return 0;
    SYSTEMTIME st = {};
    DWORD size = sizeof st;
    if (!fn(request, HTTP_QUERY_LAST_MODIFIED | HTTP_QUERY_FLAG_SYSTEMTIME, &st, &size, nullptr)) return 0;
    return DateTimeToDos(EncodeDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond));
}

// Opens an Internet handle and the URL as they stand, and closes both again:
// lets the system bring up its connection (dial-up, proxy detection) before
// the real request. Results are not looked at.
void PreConnect(const std::string& url) {
    HINTERNET internet = InetOpen("HTTP_Connect_2");
    if (!internet) return;
    InetClose(InetOpenUrl(internet, url, 0));
    InetClose(internet);
}

void SetTimeouts(HINTERNET internet) {
    InternetSetOptionFn fn = Proc<InternetSetOptionFn>("InternetSetOptionA");
    if (!fn) return;
    const DWORD options[] = {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT,
                             INTERNET_OPTION_RECEIVE_TIMEOUT, INTERNET_OPTION_DATA_SEND_TIMEOUT,
                             INTERNET_OPTION_DATA_RECEIVE_TIMEOUT};
    for (DWORD option : options) {
        DWORD value = kDownloadTimeoutMs;
        fn(internet, option, &value, sizeof value);
    }
}

// The request of a download: the URL opened directly, or, with a user name, a
// connection carrying the credentials and a GET request sent on it. The
// connection handle is returned in `connection` for the caller to close.
HINTERNET OpenRequest(HINTERNET internet, const std::string& url, const std::string& user,
                      const std::string& password, HINTERNET& connection) {
    connection = nullptr;
    if (user.empty()) return InetOpenUrl(internet, DownloadRequestUrl(url), INTERNET_FLAG_RELOAD);

    InternetConnectFn connect = Proc<InternetConnectFn>("InternetConnectA");
    HttpOpenRequestFn openRequest = Proc<HttpOpenRequestFn>("HttpOpenRequestA");
    HttpSendRequestFn sendRequest = Proc<HttpSendRequestFn>("HttpSendRequestA");
    if (!connect || !openRequest || !sendRequest) return nullptr;
    const UserRequestTarget target = SplitUserRequestUrl(url);
    // An empty host would make WinINet fall back to a default server.
    if (target.host.empty()) return nullptr;
    connection = connect(internet, target.host.c_str(), target.port, user.c_str(), password.c_str(),
                         INTERNET_SERVICE_HTTP, 0, 0);
    if (!connection) return nullptr;
    const std::string object = "/" + target.path;
    DWORD flags = INTERNET_FLAG_RELOAD;
    if (target.secure) flags |= INTERNET_FLAG_SECURE;
    HINTERNET request = openRequest(connection, "GET", object.c_str(), nullptr, nullptr, nullptr, flags, 0);
    if (!request) return nullptr;
    if (!sendRequest(request, nullptr, 0, nullptr, 0)) {
        InetClose(request);
        return nullptr;
    }
    return request;
}

// The system's text for `code`; WinINet's own codes are described by the library.
std::string ErrorCodeText(DWORD code) {
    std::string text = SystemErrorText(code);
    if (text.empty() && code >= INTERNET_ERROR_BASE && code <= INTERNET_ERROR_LAST) {
        HMODULE module = LoadSystemLibrary(kWinInet);
        char buffer[512] = {};
        const DWORD n = module ? FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, module,
                                                code, 0, buffer, sizeof buffer, nullptr)
                               : 0;
        text.assign(buffer, n < sizeof buffer ? n : sizeof buffer - 1);
        text = Trim(text);
    }
    return text;
}

// Why a read failed: the system's message for the error, else the server's last response text.
std::string ReadFailureReason(DWORD code) {
    std::string reason = code ? ErrorCodeText(code) : std::string();
    if (reason.empty()) {
        InternetGetLastResponseInfoFn fn = Proc<InternetGetLastResponseInfoFn>("InternetGetLastResponseInfoA");
        if (fn) {
            char buffer[1024] = {};
            DWORD error = 0, size = sizeof buffer;
            if (fn(&error, buffer, &size)) reason = Trim(std::string(buffer, size < sizeof buffer ? size : 0));
        }
    }
    return reason;
}

// Deletes the earlier working files of `targetFile` (the target itself stays):
// a partial download of an older file on the server must not survive.
void DeleteWorkingFiles(const std::string& targetFile) {
    const size_t cut = targetFile.find_last_of("\\/:");
    const std::string folder = cut == std::string::npos ? std::string() : targetFile.substr(0, cut + 1);
    const std::string name = targetFile.substr(folder.size());
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((targetFile + ".*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        // The pattern also matches the target itself ("name.*" takes "name").
        if (!IsDownloadWorkingFile(name, found.cFileName)) continue;
        const std::string file = folder + found.cFileName;
        SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(file.c_str());
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

// Processes the window messages waiting in the queue without sleeping, so
// that the caller's windows stay responsive and a window procedure can set
// the abort flag between two reads.
void PumpMessages() { YieldX(0); }

// A download into memory reserves room for the announced size up to this much;
// beyond it the data grow as they arrive.
constexpr uint32_t kMemoryReserveLimit = 64u * 1024u * 1024u;

// The working file of a download, created (emptied) on the first bytes and
// kept open until the transfer ends.
class WorkingFile {
public:
    explicit WorkingFile(const std::string& path) : path_(path) {}
    ~WorkingFile() { Close(); }
    WorkingFile(const WorkingFile&) = delete;
    WorkingFile& operator=(const WorkingFile&) = delete;

    bool Write(const char* data, DWORD count) {
        if (handle_ == INVALID_HANDLE_VALUE) {
            handle_ = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle_ == INVALID_HANDLE_VALUE) return false;
        }
        DWORD written = 0;
        return WriteFile(handle_, data, count, &written, nullptr) && written == count;
    }
    void Close() {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Reads the body of `request` into `file` (or, when it is null, into
// `memoryData`) until the server's end of data, a failed read or write, or the
// abort flag. Reads are sized by the pacer; the progress bar and the rate
// text follow the bytes received, shown at most every few dozen milliseconds
// and always when the bar has moved at the end.
void ReadLoop(HINTERNET request, const std::string& displayName, uint32_t size, TProgBar* progressBar,
              WorkingFile* file, std::string& memoryData, DownloadLoopEnd& end, std::string& loopText) {
    InternetReadFileFn readFile = Proc<InternetReadFileFn>("InternetReadFile");
    TBytesRate rate(DownloadRateKilobytes(size), DownloadRateMegabytes(size));
    DownloadPacer pacer(size, MilliTicks());
    std::vector<char> buffer;
    int64_t reportedBytes = 0;
    std::string rateText;
    // Shows the progress when it is due (or, with `final`, whenever the bar would move).
    auto report = [&](bool final) {
        const int64_t now = MilliTicks();
        const int position = pacer.ReportDue(end.received, now, final);
        if (position == 0) return;
        rate.Update(size, end.received, rateText, static_cast<int32_t>(end.received - reportedBytes));
        reportedBytes = end.received;
        pacer.Reported(position, now);
        if (progressBar) progressBar->Advance(position, rateText);
    };
    for (;;) {
        PumpMessages();
        if (DownloadAborted()) break;
        const uint32_t asked = pacer.ReadSize();
        if (buffer.size() < asked) buffer.resize(asked);
        DWORD count = 0;
        const int64_t before = MilliTicks();
        if (!readFile || !readFile(request, buffer.data(), asked, &count)) {
            const DWORD code = GetLastError();
            end.readFailed = true;
            loopText = displayName + " --- Error downloading file";
            const std::string reason = ReadFailureReason(code);
            if (!reason.empty()) loopText += " (" + reason + ")";
            break;
        }
        pacer.ReadDone(asked, count, MilliTicks() - before);
        if (count == 0) break;
        if (!file) {
            memoryData.append(buffer.data(), count);
        } else if (!file->Write(buffer.data(), count)) {
            end.writeFailed = true;
            const std::string reason = LastErrorText();
            loopText = displayName + " --- Error writing \"" + file->Path() + "\"";
            if (!reason.empty()) loopText += " (" + reason + ")";
            break;
        }
        end.received += count;
        report(false);
    }
    report(true);
}

}  // namespace

bool IsInternetConnected(std::string& errorText) {
    errorText.clear();
    GetConnectedStateFn fn = Proc<GetConnectedStateFn>("InternetGetConnectedState");
    DWORD flags = 0;
    const bool connected = fn && fn(&flags, 0);
    if (!connected) errorText = LastErrorText();
    return connected;
}

bool IsInternetConnected() {
    std::string ignored;
    return IsInternetConnected(ignored);
}

int32_t HTTP_GetFileSize(const std::string& url) {
    PreConnect(url);
    HINTERNET internet = InetOpen("HTTP_Connect_2");
    if (!internet) return -1;
    int32_t size = -1;
    HINTERNET file = InetOpenUrl(internet, url, 0);
    if (file) {
        DWORD length = 0;
        size = QueryContentLength(file, length) ? static_cast<int32_t>(length) : -1;
        DebugOut() << "HTTP_GetFileSize=" << size << "  " << url << dendl;
        InetClose(file);
    }
    InetClose(internet);
    return size;
}

void HTTP_DownloadFile_Incremental(HWND window, const std::string& url, const std::string& targetFile,
                                   std::string& errorText, TProgBar* progressBar, std::string& memoryData,
                                   const std::string& user, const std::string& password) {
    const std::string displayName = DownloadDisplayName(url);
    errorText.clear();
    memoryData.clear();
    std::string workingFile = targetFile;

    PreConnect(url);
    HINTERNET internet = InetOpen("HTTP_Connect_3");
    if (!internet) {
        errorText = "Unable to initialize \"WinINet.dll\"";
    } else {
        SetTimeouts(internet);
        HINTERNET connection = nullptr;
        HINTERNET request = OpenRequest(internet, url, user, password, connection);
        if (!request) {
            errorText = "Unable to open Internet Connection: " + url;
        } else {
            DWORD length = 0;
            const uint32_t size = QueryContentLength(request, length) ? length : kUnknownContentLength;
            const uint32_t fileDate = QueryLastModifiedDos(request);
            if (size == 0) {
                errorText = url + " --- File Not Found !";
            } else {
                // The caller's progress window stays hidden until the server has answered.
                if (reinterpret_cast<UINT_PTR>(window) > 10) ShowWindow(window, SW_SHOW);
                if (!targetFile.empty()) {
                    workingFile = DownloadWorkingFileName(targetFile, size, fileDate);
                    DeleteWorkingFiles(targetFile);
                }
                if (progressBar) {
                    progressBar->Start(1, DownloadProgressMaximum(size));
                    progressBar->SetCaption(displayName);
                }
                DownloadLoopEnd end;
                end.announced = size;
                std::string loopText;
                if (targetFile.empty() && size != kUnknownContentLength)
                    memoryData.reserve(size < kMemoryReserveLimit ? size : kMemoryReserveLimit);
                WorkingFile file(workingFile);
                ReadLoop(request, displayName, size, progressBar, targetFile.empty() ? nullptr : &file, memoryData,
                         end, loopText);
                file.Close();

                end.aborted = DownloadAborted();
                errorText = DownloadEndErrorText(end, loopText, displayName);
                if (!targetFile.empty() && DownloadComplete(end)) {
                    // Replaced in one step: a failed rename leaves the old target in place.
                    if (!MoveFileExA(workingFile.c_str(), targetFile.c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
                        const std::string reason = LastErrorText();
                        if (errorText.empty()) {
                            errorText = displayName + " --- Unable to replace \"" + targetFile + "\"";
                            if (!reason.empty()) errorText += " (" + reason + ")";
                        }
                    }
                }
            }
            InetClose(request);
        }
        InetClose(connection);
        InetClose(internet);
    }
    if (!errorText.empty())
        DebugOut() << static_cast<uint32_t>(GetCurrentProcessId()) << " HTTP_DownloadFile_Incremental: " << errorText
                   << dendl;
}

bool LooksLikeHtmlErrorPage(const std::string& fileName, const std::string& content) {
    if (!fileName.empty() && GetFileAttributesA(fileName.c_str()) != INVALID_FILE_ATTRIBUTES)
        return LooksLikeHtmlErrorPageText(ReadFilePart(fileName, static_cast<int64_t>(kHtmlPageProbeLength)));
    return LooksLikeHtmlErrorPageText(content);
}

void HtmlErrorPageMessage(const std::string& fileName, const std::string& content, const std::string& url,
                          std::string& message, bool withIisHint, const std::string& defaultMessage) {
    message = defaultMessage;
    if (LooksLikeHtmlErrorPage(fileName, content)) message = HtmlErrorPageMessageText(url, content, withIisHint);
}

void UnloadWinInet() { FreeSystemLibrary(kWinInet); }

}  // namespace kx
