// Rules of performing an update and of the inform dialog that need no system:
// the three download kinds and what a failed download tells the user, the
// acceptance of a downloaded file by its token, the confirmation variants
// before download, install and at the finish, the shut-down method, the
// command lines of the programs the agent starts, the web-address check,
// the inform file's text and the inform dialog's fonts and geometry.
// The Win32 flow (stub/stub_perform, stub/stub_inform) reads the settings,
// calls these and acts.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace kx {

// --- downloads --------------------------------------------------------------

// What DownloadFileAU fetches: the information file, the update setup or the
// inform file.
enum class DownloadKind : uint8_t { Info = 1, Update = 2, Inform = 3 };

// Caption key of the status line while a kind downloads ("s31".."s33") and its
// default ("Downloading INFO File...", ...).
const char* DownloadCaptionKey(DownloadKind kind);
const char* DownloadCaptionDefault(DownloadKind kind);

// Where a file is looked for in a folder location: base + "\" + name.
std::string DownloadLocalSource(const std::string& base, const std::string& name);
// Where it is fetched from over HTTP: base + "/" + name.
std::string DownloadHttpSource(const std::string& base, const std::string& name);

// A drive path ("X:...") or a network path ("\\server\...").
bool IsDriveOrNetworkPath(const std::string& source);

// The agent window carries the progress of an update-setup download only
// when the user was asked before it: kind Update, RequestConfirmationBeforeDownload
// true and no user-started run being served.
bool ShowWindowForDownload(DownloadKind kind, bool confirmBeforeDownload, int32_t forcedRunMarker);

// The text a failed update-setup or inform-file download shows, or empty when
// nothing is shown: only when the user was involved
// (RequestConfirmationBeforeDownload) and the source is longer than 2
// characters. `s3` when the user aborted; otherwise source + "<P><P>" + `s4`
// for a drive or network path, else source + "<P><P>" + `s5`.
std::string DownloadFailureText(const std::string& source, bool confirmBeforeDownload, bool aborted,
                                const std::string& s3, const std::string& s4, const std::string& s5);

// Acceptance of a downloaded update setup or inform file: its descrambled
// token equals the agent's own descrambled token. An empty token never
// passes (a file without one is not ours).
bool TokenAccepted(const std::string& fileToken, const std::string& ownToken);

// --- confirmations ------------------------------------------------------------

// The confirmation settings of an offer (after the transient settings).
struct ConfirmSettings {
    bool beforeDownload = false;       // RequestConfirmationBeforeDownload
    bool beforeDownloadForce = false;  // RequestConfirmationBeforeDownloadForce
    bool beforeInstall = false;        // RequestConfirmationBeforeInstall
    bool beforeInstallForce = false;   // RequestConfirmationBeforeInstallForce
    bool informFinish = false;         // InformFinish
    int32_t forcedRunMarker = 0;       // 1 while a user-started run is served
};

// How the user is involved at one step.
enum class AskKind {
    None,    // nothing shown, the step goes on
    Notice,  // an attention box (close disabled): the step goes on
    YesNo,   // a question: the step goes on only on Yes
};

// The text lookup of the agent's messages (section AutoUpdate of the
// .original file, with their defaults).
using AUTextLookup = std::function<std::string(const char* key)>;

// Every "PROG_NAME" (case-sensitive) replaced by the program's name.
std::string WithProgramName(const std::string& text, const std::string& programName);

// Before the download: nothing unless beforeDownload and no user-started run;
// then a notice when beforeDownloadForce, else a question.
AskKind DownloadAsk(const ConfirmSettings& c);
// Its text: s11 + (s13 when beforeInstall, else s12); with beforeDownloadForce
// s19 / s18 instead; "PROG_NAME" replaced.
std::string DownloadAskText(const ConfirmSettings& c, const AUTextLookup& msg, const std::string& programName);

// Before the install: nothing unless beforeInstall and no user-started run;
// then a notice when beforeInstallForce, else a question.
AskKind InstallAsk(const ConfirmSettings& c);
// Its text: s14, or s20 when beforeInstallForce; "PROG_NAME" replaced.
std::string InstallAskText(const ConfirmSettings& c, const AUTextLookup& msg, const std::string& programName);

// After the update: nothing unless it completed and (informFinish or a
// user-started run); then a question (restart the program?) when the program
// will be restarted, else a notice.
AskKind FinishAsk(const ConfirmSettings& c, bool completed, bool restart);
// Its text: s16, + s17 when the program will be restarted; "PROG_NAME" replaced.
std::string FinishAskText(const AUTextLookup& msg, const std::string& programName, bool restart);

// --- shutting the program down --------------------------------------------

// Shut-down methods by the exact text of ShutDownMethod.
enum class ShutDownMethod {
    AskToClose,   // "Issue a Message Box": ask the user to close it until it is gone
    WmClose,      // "Using WM_CLOSE"
    WmQuit,       // "Using WM_QUIT"
    Terminate,    // "Using Terminate Process"
    DontShutDown, // "Don't Shut Down"
    None,         // any other text (also empty): nothing, but the wait follows
};
ShutDownMethod ParseShutDownMethod(const std::string& text);
// After every method except "Don't Shut Down" the agent waits for the program's end.
bool WaitAfterShutDown(ShutDownMethod method);

// 0 the program was not running; 2 it was and has ended; 1 it still runs.
int ShutState(bool wasRunning, bool runningAfter);
// The program is restarted when RestartProcess is set and it was shut down (state 2).
bool RestartAfterUpdate(bool restartProcess, int shutState);

// The box of the message-box method: s15 with "PROG_NAME" replaced by the
// program's file name.
std::string PleaseCloseText(const std::string& s15, const std::string& programPath);

// --- programs the agent starts --------------------------------------------

// A program to start: the file itself, named apart from its command line,
// so that a blank in an unquoted path never makes the system try another
// file ("C:\Program.exe" for "C:\Program Files\..."); the command line
// starts with the quoted program.
struct StartCommand {
    std::string program;
    std::string commandLine;
};

// The switch that hands the update setup the offer: "/OriginalInfoFile=" and
// the quoted path of the .INFO file.
std::string OriginalInfoFileArg(const std::string& infoPath);

// The restarted agent: folder (with or without its trailing "\") + agent
// name, with " /_ZZ=99 /WAIT=10 /TRANSIENT=" + the encoded transient settings.
StartCommand AgentRestartCommand(const std::string& folder, const std::string& agentExeName,
                                 const std::string& transientList);
// The restarted program (quotes of the path removed, no parameters).
StartCommand ProgramRestartCommand(const std::string& programPath);

// The diagnostic line before the restart: restart and answer as TRUE/FALSE
// separated by a blank, then " >" + program + "<".
std::string RestartDecisionLine(bool restart, bool answer, const std::string& programPath);

// --- web addresses --------------------------------------------------------

// True only for an address that begins with "http://" or "https://" (scheme
// in any case) followed by something, with no control characters and no
// double quotes: the agent runs elevated and the address comes from a
// server, so a program path, "file:", a command or any other text must
// never reach the shell.
bool IsWebAddress(const std::string& address);

// --- inform dialog ----------------------------------------------------------

struct InformRect {
    int left = 0, top = 0, width = 0, height = 0;
};

// Where the dialog stands on a screen: centred, the halving rounding toward
// zero (a dialog wider than the screen gets a negative left edge).
InformRect InformWindowRect(int screenWidth, int screenHeight, int width, int height);

// The children in a client area: the text box fills it (less 43 pixels at
// the bottom when there is an address); the 160 x 25 button stands centred
// 33 pixels above the bottom; the band is painted from 42 pixels above the
// bottom, under a line 43 pixels above it.
struct InformLayout {
    InformRect text;
    InformRect button;
    int lineY = 0;     // the one-pixel line (only with an address)
    int bandTop = 0;   // the button band (only with an address)
};
InformLayout InformLayoutFor(int clientWidth, int clientHeight, bool hasAddress);

// The text box's face: "Verdana", or the given face when it is not empty and
// not "Tahoma".
std::string InformTextFace(const std::string& fontName);
// Cell height of the text font.
constexpr int kInformTextFontHeight = 15;
// Height of the button font: -(points * pixels per inch / 72), multiplied
// first and rounded to the nearest pixel.
int InformButtonFontHeight(int pointSize, int pixelsPerInch);

// Dialog size default (pixels) of AutoInformW / AutoInformH.
constexpr int kInformDefaultSize = 360;
// The text box takes at most this many characters.
constexpr int kInformTextLimit = 262144;

}  // namespace kx
