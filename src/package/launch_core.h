// The rules of a setup run that need no system: the engine's command line,
// the run tag and the names through which the engine reports back, the
// temp-space and download questions, megabyte texts, where the setup file
// comes from, and the agent executable cut from a running internet stub.
// The setup flow of the stub (stub_setup) applies them.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace kx {

// A language text: key and built-in English default in, the text to show out.
using LangLookup = std::function<std::string(const std::string& key, const std::string& def)>;

// The global atom the stub adds before it starts the engine; the engine
// removes it when it has run to completion.
constexpr const char* kEngineAtomPrefix = "AutoUpdateAtomTokenByKorvex";
// The window class of the engine's dialogs; the stub waits while one exists.
constexpr const char* kEngineDialogClassPrefix = ".SDialog_Class_Name.";

// Default texts of the setup run.
constexpr const char* kDefaultButtons = "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|";
constexpr const char* kDefaultExtracting = "Extracting Files...";
constexpr const char* kDefaultBadCrc = "Bad CRC!<P>This indicates that your setup file might be corrupted...";
constexpr const char* kDefaultDiskPrompt = "Please insert <B>DISK #<DISK_NUM></B> and press OK to continue";
constexpr const char* kDefaultDownloading = "Downloading File...";
constexpr const char* kBadSecretToken = "Bad Secret Token!";

// Megabytes of a byte count as the questions show them: a negative count is
// 0; the count / 1048576 with 1 decimal above 10, 3 decimals below 1, else 2;
// "." as decimal separator ("10.4", "1.00", "0.500", "0.000").
std::string FormatMB(double bytes);

// The tag of a setup run: "_" + the decimal id of the stub's thread.
std::string RunTagOf(uint32_t threadId);
// "AutoUpdateAtomTokenByKorvex" + tag.
std::string EngineAtomNameOf(const std::string& runTag);
// ".SDialog_Class_Name." + tag.
std::string EngineDialogClassOf(const std::string& runTag);

// The engine as the stub starts it.
struct EngineCommand {
    std::string program;      // the engine's file: target folder + "\" + the program of the main line
    std::string commandLine;  // the command line the engine gets
};

// The engine's command from the main line of the package ("Engine.exe*/X"):
// target folder + "\" + the program (the text before the first "*", trimmed),
// then " " + the parameters (the stub's `params` and the main line's text
// after the "*", trimmed, in that order) when there are any, then
// " /TH_ID=" + run tag; then, unless the command already holds "/OriginExe="
// (exact case), " /OriginExe=" + the quoted `exePath`; then " /AutoUpdateProg"
// for an agent package. Last, the switches "/SpanCdLvl=" and
// "/SpanDiskFName1=" of a span copy are removed (RemoveSwitchText).
EngineCommand BuildEngineCommand(const std::string& targetFolder, const std::string& mainLine,
                                 const std::string& params, const std::string& runTag, const std::string& exePath,
                                 bool agentPackage);

// Removes the first occurrence of `switchName` (exact case) with its value:
// everything from the switch up to the next "/" or the end goes; the blank
// before the switch stays ("a /SpanCdLvl=2 /b" -> "a /b").
std::string RemoveSwitchText(const std::string& command, const std::string& switchName);

// "C:" for "c:\users\...": the first character in upper case and ":"; empty
// for an empty folder.
std::string TempDriveOf(const std::string& folder);

// True when the drive is short of space for the extraction: the bytes
// required are not below the bytes free.
bool TempSpaceShort(double required, double freeBytes);

// The temp-space question, or empty text when no question is due: with
// `showTempNotice` the notice "s2", on a drive short of space the warning
// "s3" instead; then "s4", "s5" and "s6" with "<DRIVE>", "<SPACE_REQ>" and
// "<SPACE_AVAIL>" filled in (sizes through FormatMB).
std::string TempSpaceQuestionText(const LangLookup& lang, const std::string& folder, bool showTempNotice,
                                  double required, double freeBytes);

// The download question "s11" with "<SIZE>" = FormatMB(setupFileSize).
std::string DownloadQuestionText(const LangLookup& lang, int64_t setupFileSize);

// The error for a computer without an internet connection: "s12", then
// "<P><P>" and the system's text when there is one.
std::string NoConnectionText(const LangLookup& lang, const std::string& systemError);

// Where an internet setup looks for its setup file: the stub's own folder
// (without a trailing "\") when a file of that name lies there and the
// package does not ask to download always; else the package's base address.
std::string SetupBaseLocation(const std::string& setupBaseUrl, const std::string& exeFolder, bool alwaysDownload,
                              bool fileNextToStub);
// The setup file as a local file: base + "\" (unless it ends with one) + name.
std::string LocalSetupFilePath(const std::string& base, const std::string& name);
// The setup file's address: base + "/" + name.
std::string SetupFileUrl(const std::string& base, const std::string& name);

// The agent executable an internet stub writes from its own file: the file's
// bytes with an excess of under 10000 bytes after the package end (a
// signature) cut off, and the agent flag of the trailer (byte 69, five bytes
// before the package end) set to 1. Excess of 10000 bytes or more stays; the
// flag is then still set in the trailer, found through the package end.
// Bytes without room for a trailer flag come back unchanged.
std::string AgentExeFromRunningFile(const std::string& fileBytes);

}  // namespace kx
