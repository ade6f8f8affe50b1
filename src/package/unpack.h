// Extraction of a setup package (one file or a spanned set of volume files)
// into a folder, and the temporary folders the stub extracts into.
//
// The first half is portable: volume naming, the entry-name safety check, the
// agent image, folder names and report texts. The second half (Windows only)
// reads the volumes, writes the files and talks to the user.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "package/packx.h"

namespace kx {

// --- portable parts -------------------------------------------------------------

// Base name of a volume set: `source` without a final ".001" (only when the
// last ".001" in it ends the text: "disk.001.bin" stays as it is).
std::string VolumeBaseName(const std::string& source);
// Volume `volume` of the set: base + "." + the number in three digits ("setup.exe.002").
std::string VolumeName(const std::string& base, int volume);
// A volume passes when its sum equals the stored checksum, or either one is
// the value that switches the check off (1234).
bool VolumeChecksumPasses(uint32_t sum, uint32_t stored);

// True for the names Windows gives to devices (CON, PRN, AUX, NUL, COM0..9,
// LPT0..9 with the superscript digits, CONIN$, CONOUT$, CLOCK$), also with an
// extension or blanks after the name ("nul.txt", "CON .log"). Case does not matter.
bool IsReservedDeviceName(const std::string& component);
// Checks an entry name before anything is written for it: the name must stay
// inside the target folder. Refused: an empty name; an absolute path (a
// leading "\" or "/"); a drive letter or any ":" (also stream names); an empty,
// "." or ".." component; a component ending in a dot or blank (Windows drops
// those, so ".. " would become ".."); a device name; control characters and
// < > " | ? *. Sub-folders ("docs\guide.txt", also with "/") are allowed.
// False with a short reason in `error`.
bool CheckEntryName(const std::string& name, std::string& error);
// A name as it may be shown: control characters become \xNN.
std::string PrintableName(const std::string& name);
// target folder (its trailing backslashes dropped) + "\" + name, with "/" in
// the name turned into "\".
std::string EntryTargetPath(const std::string& folder, const std::string& name);
// The key under which pieces of one file are recognised: the name with "\"
// between folders, upper case (Windows names ignore case).
std::string EntryKey(const std::string& name);

// Most bytes one entry may inflate to: the package's total extracted size
// (space-table word 0) plus room for the entry's header, so that a damaged or
// hostile stream cannot fill the drive. Entries are written as they inflate,
// in pieces, so the bound is no matter of memory: a table without a usable
// total (0, or all ones when the builder saturated the count) sets none.
constexpr uint64_t kNoInflateLimit = UINT64_MAX;
constexpr uint64_t kEntryHeaderRoom = 64 * 1024;
uint64_t EntryInflateLimit(const PackageTrailer& trailer);

// True when an agent executable may be cut from `source`: its name ends, in
// any case, with ".exe" or ".exe.001".
bool CanCarryAgent(const std::string& source);
// The agent executable: `front` (the source's stub image and header blocks,
// no file entries) with its bytes 252..255 set to 0 (the copy has no package
// end of its own), then `trailer` with byte 69 (IsAutoUpdate) set to 1 and the
// size field 74. False when `front` is too short to hold those bytes.
bool BuildAgentImage(const std::string& front, const PackageTrailer& trailer, std::string& image);

// The extraction folder of a setup: `tempPath` (with or without a trailing
// backslash) + "SETUP_" + the low 16 bits of the executable's packed DOS
// date-time, in decimal. The same file always maps to the same folder.
std::string SetupTempDirName(const std::string& tempPath, uint32_t exeDosDateTime);
// The alternative root on `drive`: "X:\TEMP", or "X:\TEMP\TEMP" when X:\TEMP already exists.
std::string AltTempRootOf(char drive, bool tempFolderExists);
// Picks the drive for an alternative temp root among C, D and E, whose noted
// free space is in `freeSpace` (0 for a drive that noted nothing): in that
// order, the drive with the most space wins, a later one only with strictly
// more; when no drive noted anything the default drive stays. Returns the
// winner; an alternative root is used only when it differs from the default.
char ChooseAltTempDrive(char defaultDrive, const double freeSpace[3]);
// The text of SaveErrorReport from its parts.
std::string SaveErrorReportText(const std::string& systemError, uint64_t dataSize, int64_t fileSize,
                                double freeBytes);

}  // namespace kx

#ifdef _WIN32
namespace kx {

// The stub's progress procedure as extraction calls it: mode 0 sets the bars up
// (range 0..maximum, position, step), mode 1 advances them one step. The
// reserved argument is 0 and the text empty.
using ExtractProgress =
    std::function<void(int mode, int reserved, int maximum, int position, int step, const std::string& text)>;

struct ExtractRequest {
    std::string source;        // the first package file: the executable, a ".001" volume or a downloaded setup
    std::string targetFolder;  // created when missing
    std::string agentName;     // not empty: write the agent executable of that name into the target folder
    bool forcePrompt = false;  // always ask for the next disk, even when its file is reachable
    // The disk prompt: "<DISK_NUM>" in the text becomes the volume number.
    int charset = 1;
    std::string buttons;
    std::string caption;
    std::string diskPrompt = "Please insert <B>DISK #<DISK_NUM></B> and press OK to continue";
    ExtractProgress progress;  // may be empty
};

struct ExtractResult {
    // The entry that marks the program to start: its name with "*" and
    // parameters. Empty when none was seen, a disk prompt was cancelled, or the
    // package is damaged.
    std::string mainLine;
    // False when a volume failed its checksum, the source is missing, or an
    // entry is damaged or has an unsafe name: the package must be reported as
    // damaged ("Bad CRC!") and nothing started.
    bool checksumOk = false;
    bool cancelled = false;  // the user cancelled a disk prompt
    // Why checksumOk is false (names the volume or entry); empty otherwise.
    std::string error;
    int volumes = 0;        // volume files read
    int filesWritten = 0;   // entries written completely
    int writeFailures = 0;  // entries that could not be written completely
    int64_t elapsedMs = 0;  // time of the extraction, without the closing pause
};

// Extracts the package into the target folder: per volume the checksum is
// tested, each entry is inflated and written with its date and time (entries
// of the same name append to one file), the next volume is asked for when it
// is missing, and the agent executable is written when asked. An entry whose
// name would land outside the target folder stops the extraction: nothing is
// written for it and an error box names it. Entries stream into their files
// in pieces of at most 1 MiB, so memory does not grow with an entry's size; a
// damaged entry stops the extraction and the file it was writing is removed.
// The message queue is serviced before each block, after each read of at
// most 64 KiB and after each piece written (at most once per clock tick).
ExtractResult ExtractPackage(const ExtractRequest& request);

// Checksum result of one volume file as extraction tests it.
bool VolumeFilePasses(const std::string& path, const PackageTrailer& trailer);

// The report shown when an extracted file could not be written: the system's
// text for the last error, the data size, the file's size and the free bytes.
std::string SaveErrorReport(const std::string& target, uint64_t dataSize);

// Creates `folder` with all its missing parents. True when it exists afterwards.
bool CreateFolderTree(const std::string& folder);
// Processes the pending messages of the thread's queue once, without waiting.
void ServiceMessageQueue();

// Makes `folder` afresh (an existing one is deleted first), private to the
// current user, Administrators and SYSTEM (CreatePrivateFolder): the engine
// starts from it elevated. When a folder of that name cannot be deleted (it
// belongs to someone else) a sibling with a random suffix is made instead, so
// extraction never goes into a folder this process did not make. Returns the
// folder made.
std::string MakePrivateTempDir(const std::string& folder);

// The stub's extraction folder (see SetupTempDirName, from the running
// executable's file time). On first use an existing folder is deleted and
// created anew; later calls return the same path.
std::string SetupTempDir();
// Looks for a root on another fixed drive (C, D, E) with more free space than
// the temp drive. True when AltTempRoot is set; once found, later calls do
// not probe again.
bool FindAltTempRoot();
// The root found by FindAltTempRoot, or empty.
std::string AltTempRoot();
// AltTempRoot + "_" + a random number 10000..100000, created (afresh) on first
// use; empty when there is no root.
std::string AltTempDir();
// Deletes AltTempDir when it was made.
void DeleteAltTempDir();

}  // namespace kx
#endif
