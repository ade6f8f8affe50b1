// Extraction on Windows: reading the volumes, writing the files, the disk
// prompt, the agent executable and the temporary folders.
#include <windows.h>
// commdlg.h keeps a macro of this name that would swallow the text helper.
#undef ReplaceText

#include <exception>
#include <set>

#include "diag/kdebug.h"
#include "package/entry.h"
#include "package/package_io.h"
#include "package/unpack.h"
#include "sys/files.h"
#include "sys/privatefolder.h"
#include "sys/registry.h"
#include "ui/kmsgbox.h"
#include "util/utils.h"
#include "util/winutils.h"

namespace kx {

namespace {

// Failed file writes of the process; only the first one shows a message.
int g_writeFailures = 0;

// Least time between two passes of message processing during extraction. A
// pass costs tens of microseconds on some systems; one per 64 KiB read would
// cost more than the inflate itself, while one per clock tick keeps the
// window as responsive as the work between two passes allows.
constexpr DWORD kPumpIntervalMs = 10;

// Least time between two moves of the progress bars. Every move repaints the
// bars at once (close to a millisecond under Wine), so a move per file would
// cost many times the writing of a small file; the bars pass through the same
// counts, a few dozen times a second, and always end on the exact count.
constexpr DWORD kProgressIntervalMs = 40;

std::string g_setupTempDir;
std::string g_altTempRoot;
std::string g_altTempDir;
bool g_altTempDirMade = false;

// One extraction run.
class Extraction {
public:
    Extraction(const ExtractRequest& request, ExtractResult& result) : req_(request), out_(result) {}

    void Run() {
        const int64_t started = MilliTicks();
        const std::string base = VolumeBaseName(req_.source);
        std::string path = req_.source;
        int volume = 1;
        out_ = ExtractResult();
        ProgressStart(0);
        PackageTrailer last;  // the trailer last read (all zero before the first)
        for (;;) {
            if (FileExists(path)) {
                PackageTrailer trailer;
                ReadPackageTrailer(path, trailer);
                last = trailer;
                if (volume == 1) DebugOut() << "FileInfo.FilesCount=" << trailer.entryCount << dendl;
                if (!VolumeFilePasses(path, trailer)) {
                    Fail("Volume " + path + " fails its checksum");
                    break;
                }
                out_.checksumOk = true;
                ++out_.volumes;
                if (!ReadVolume(path, trailer, volume)) break;
            } else if (volume == 1) {
                out_.error = "Setup file not found: " + path;
            }
            if (!(last.options & kOptHasNextVolume)) break;
            // The stub window refuses AutoPlay from now on: a disk change must
            // not start another program.
            SetAutoPlayCancel(true);
            ++volume;
            path = VolumeName(base, volume);
            if (!NextVolumeReady(path, volume)) {
                out_.cancelled = true;
                break;
            }
        }
        ShowSteps();
        if (out_.cancelled || !out_.checksumOk) out_.mainLine.clear();
        out_.elapsedMs = MilliTicks() - started;
        DebugOut() << "UnCompressTime: " << out_.elapsedMs << " MS" << dendl << dendl;
        YieldFor(500);
    }

private:
    // Processes the pending messages when the last pass is a clock tick old.
    void Pump() {
        const DWORD now = GetTickCount();
        if (pumped_ && now - lastPump_ < kPumpIntervalMs) return;
        ServiceMessageQueue();
        pumped_ = true;
        lastPump_ = GetTickCount();
    }

    // Mode 0 sets the bars up (position 0, step 1).
    void ProgressStart(int maximum) {
        ShowSteps();
        steps_ = shown_ = 0;
        if (req_.progress) req_.progress(0, 0, maximum, 0, 1, std::string());
    }

    // One step; the bars move to the count when the last move is old enough
    // (or at once when asked).
    void ProgressStep(bool now) {
        ++steps_;
        if (now || GetTickCount() - lastShown_ >= kProgressIntervalMs) ShowSteps();
    }

    // Moves the bars to the steps counted since they were set up.
    void ShowSteps() {
        if (steps_ == shown_) return;
        // One step reads as one step; more move the bar to the count.
        const int position = steps_ == shown_ + 1 ? 0 : steps_;
        if (req_.progress) req_.progress(1, 0, 0, position, 0, std::string());
        shown_ = steps_;
        lastShown_ = GetTickCount();
    }

    // The package is damaged (or unsafe): nothing is to be started.
    void Fail(const std::string& error) {
        out_.checksumOk = false;
        out_.error = error;
    }

    // Reads the blocks of one volume; false when extraction must stop.
    bool ReadVolume(const std::string& path, const PackageTrailer& trailer, int volume) {
        FileSource file;
        if (!file.Open(path)) {
            Fail("Cannot open " + path + ": " + LastErrorText());
            return false;
        }
        const uint64_t length = PackageRegionEnd(file);
        DebugOut() << "FileLen=" << length << dendl;
        if (trailer.magic != kPackageMagic) return true;

        if (volume == 1) ProgressStart(int(trailer.entryCount & 0xFFFF));
        if (!CreateFolderTree(req_.targetFolder))
            MsgError(0, req_.targetFolder + "<P><P>Unable to create Directory!<P><P>" + LastErrorText());

        PackageBlockReader reader;
        reader.OpenSource(file, trailer.start, length);
        reader.SetPump([this] { Pump(); });
        const uint64_t inflateLimit = EntryInflateLimit(trailer);
        for (;;) {
            Pump();
            const uint64_t at = reader.Position();
            int32_t blockLength = 0;
            std::string error;
            if (!reader.Begin(blockLength, error)) {
                if (!error.empty()) {
                    Fail("Damaged package " + path + ": " + error);
                    return false;
                }
                break;
            }
            ++blocks_;
            if (blocks_ == trailer.blockCount) headerEnd_ = reader.Position();
            if (blocks_ > trailer.blockCount &&
                !ExtractEntry(reader, blockLength, inflateLimit, at, path))
                return false;
        }
        if (volume == 1 && !req_.agentName.empty() && CanCarryAgent(req_.source)) return WriteAgent();
        return true;
    }

    // Streams one entry into its file: the header names the file, then the
    // data is inflated (or taken) piece by piece and written as it comes, so
    // an entry of any size needs the same small memory. False when extraction
    // must stop.
    bool ExtractEntry(PackageBlockReader& reader, int32_t blockLength, uint64_t inflateLimit, uint64_t at,
                      const std::string& path) {
        std::string error;
        entry_.Start(reader, blockLength, inflateLimit);
        EntryHeader header;
        if (!entry_.ReadHeader(header, error)) return Damaged(at, path, error);
        // An entry without a header writes nothing; a damaged stream is still damaged.
        if (header.header.empty()) return entry_.Drain(error) || Damaged(at, path, error);
        if (header.isMain) out_.mainLine = header.mainLine;
        std::string why;
        if (!CheckEntryName(header.name, why)) {
            Refuse(header.name, why, "entry at offset " + IntToStr(int64_t(at)) + " of " + path);
            return false;
        }

        const std::string target = EntryTargetPath(req_.targetFolder, header.name);
        // The first piece of a name creates the file anew; later pieces of the
        // same name (a split file) append to it.
        const bool append = !seen_.insert(EntryKey(header.name)).second;
        bool existed = false;
        HANDLE file = OpenTarget(target, header.name, append, existed);
        DWORD writeError = file == INVALID_HANDLE_VALUE ? (GetLastError() ? GetLastError() : 1) : 0;
        if (!existed) ProgressStep(false);

        const char* data = nullptr;
        size_t size = 0;
        while (entry_.NextData(data, size, error)) {
            if (writeError == 0 && !WriteAll(file, data, size)) writeError = GetLastError() ? GetLastError() : 1;
            Pump();
        }
        if (!error.empty()) {
            // Nothing of a damaged entry stays behind.
            if (file != INVALID_HANDLE_VALUE) {
                CloseHandle(file);
                DeleteFileA(target.c_str());
            }
            return Damaged(at, path, error);
        }
        if (writeError == 0 && header.dosTime != 0) SetFileDosDate(file, header.dosTime);
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (writeError == 0) {
            ++out_.filesWritten;
            return true;
        }
        ++out_.writeFailures;
        if (++g_writeFailures == 1) {
            ShowSteps();
            SetLastError(writeError);
            MsgError(0, target + "<P><P>Unable to save Extracted File!<P><P>" +
                            SaveErrorReport(target, entry_.DataSize()));
        }
        return true;
    }

    bool Damaged(uint64_t at, const std::string& path, const std::string& error) {
        Fail("Damaged entry at offset " + IntToStr(int64_t(at)) + " of " + path + ": " + error);
        return false;
    }

    // Opens the target of an entry for writing: created anew, or at its end
    // for a later piece. Its folder is made when the file cannot be created
    // without it. `existed`: the file was there before.
    HANDLE OpenTarget(const std::string& target, const std::string& name, bool append, bool& existed) {
        const DWORD disposition = append ? OPEN_ALWAYS : CREATE_ALWAYS;
        HANDLE file = CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD code = GetLastError();
        const size_t cut = name.find_last_of("\\/");
        if (file == INVALID_HANDLE_VALUE && code == ERROR_PATH_NOT_FOUND && cut != std::string::npos) {
            CreateFolderTree(EntryTargetPath(req_.targetFolder, name.substr(0, cut)));
            file = CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
            code = GetLastError();
        }
        if (file == INVALID_HANDLE_VALUE) {
            existed = FileExists(target);
        } else {
            // Both ways of opening report a file that was there already.
            existed = code == ERROR_ALREADY_EXISTS;
            if (append && FileSeek64(file, 0, SeekOrigin::End) < 0) {
                code = GetLastError();
                CloseHandle(file);
                file = INVALID_HANDLE_VALUE;
            }
        }
        SetLastError(code);
        return file;
    }

    static bool WriteAll(HANDLE file, const char* data, size_t size) {
        while (size > 0) {
            DWORD put = 0;
            if (!WriteFile(file, data, DWORD(size), &put, nullptr) || put == 0) return false;
            data += put;
            size -= put;
        }
        return true;
    }

    void Save(const std::string& target, const std::string& data, uint32_t dosTime, bool append) {
        if (WriteFileText(target, data, dosTime, append)) {
            ++out_.filesWritten;
            return;
        }
        const DWORD code = GetLastError();
        ++out_.writeFailures;
        if (++g_writeFailures == 1) {
            ShowSteps();
            SetLastError(code);
            MsgError(0, target + "<P><P>Unable to save Extracted File!<P><P>" + SaveErrorReport(target, data.size()));
        }
    }

    // An entry name that would land outside the target folder: nothing is
    // written for it, the user is told which one, and extraction stops.
    void Refuse(const std::string& name, const std::string& why, const std::string& where) {
        const std::string shown = PrintableName(name);
        ShowSteps();
        Fail("Unsafe file name \"" + shown + "\" (" + why + ") in " + where);
        MsgError(0, "<B>" + shown + "</B><P><P>Unsafe File Name in the Setup Package!<P><P>" + why +
                        ": the file would be written outside the target folder.<P>Extraction stopped.");
    }

    // The source's stub image and header blocks, marked as an auto-update agent.
    bool WriteAgent() {
        std::string why;
        if (!CheckEntryName(req_.agentName, why)) {
            Refuse(req_.agentName, why, "the agent name");
            return false;
        }
        PackageTrailer trailer;
        std::string image;
        if (headerEnd_ == 0 || !ReadPackageTrailer(req_.source, trailer) || trailer.magic != kPackageMagic)
            return true;
        const std::string front = ReadFilePart(req_.source, int64_t(headerEnd_), 0);
        if (front.size() != headerEnd_ || !BuildAgentImage(front, trailer, image)) return true;
        const std::string target = EntryTargetPath(req_.targetFolder, req_.agentName);
        const size_t before = size_t(out_.filesWritten);
        Save(target, image, FileDosDateTime(req_.source), false);
        if (size_t(out_.filesWritten) > before) DebugOut() << " New AU-Agent: " << target << dendl;
        return true;
    }

    // Waits for volume `volume` at `path`; false when the user cancelled.
    bool NextVolumeReady(const std::string& path, int volume) {
        ShowSteps();
        if (!req_.forcePrompt && FileExists(path)) return true;
        EjectCD(path);
        bool ok = false;
        do {
            ok = MsgConfirmOkCancel(0, ReplaceText(req_.diskPrompt, "<DISK_NUM>", IntToStr(volume)), req_.caption,
                                    req_.charset, req_.buttons);
            YieldFor(500);
        } while (ok && !FileExists(path));
        ProgressStep(true);
        return ok;
    }

    const ExtractRequest& req_;
    ExtractResult& out_;
    EntryStream entry_;  // reused from entry to entry
    int steps_ = 0;      // progress steps since the bars were set up
    int shown_ = 0;      // the steps the bars show
    DWORD lastShown_ = 0;
    bool pumped_ = false;
    DWORD lastPump_ = 0;
    uint64_t blocks_ = 0;     // blocks read over all volumes; the first ones are header blocks
    uint64_t headerEnd_ = 0;  // offset after the last header block of the first volume
    std::set<std::string> seen_;
};

}  // namespace

void ServiceMessageQueue() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT && msg.hwnd == nullptr) {
            // The quit request belongs to the message loop that runs the extraction.
            PostQuitMessage(int(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

ExtractResult ExtractPackage(const ExtractRequest& request) {
    ExtractResult result;
    try {
        Extraction(request, result).Run();
    } catch (const std::exception& e) {
        LogException(e, "ExtractPackage");
        result.checksumOk = false;
        result.mainLine.clear();
        result.error = std::string("Extraction failed: ") + e.what();
    }
    return result;
}

bool VolumeFilePasses(const std::string& path, const PackageTrailer& trailer) {
    return VolumeChecksumPasses(PackageChecksum(path, trailer.size), trailer.checksum);
}

std::string SaveErrorReport(const std::string& target, uint64_t dataSize) {
    const std::string systemError = LastErrorText();
    return SaveErrorReportText(systemError, dataSize, FileSizeOf(target), GetFreeSpace(target));
}

bool CreateFolderTree(const std::string& folder) {
    std::string f = folder;
    while (f.size() > 3 && (f.back() == '\\' || f.back() == '/')) f.pop_back();
    if (f.empty()) return false;
    if (FolderExists(f)) return true;
    if (IsDriveOrShareRoot(f)) return false;
    const size_t cut = f.find_last_of("\\/");
    if (cut != std::string::npos && cut > 0) {
        std::string parent = f.substr(0, cut);
        if (parent.size() == 2 && parent[1] == ':') parent += '\\';
        if (!CreateFolderTree(parent)) return false;
    }
    if (CreateDirectoryA(f.c_str(), nullptr)) return true;
    const DWORD code = GetLastError();
    if (FolderExists(f)) return true;
    SetLastError(code);
    return false;
}

// --- temporary folders -------------------------------------------------------------

std::string MakePrivateTempDir(const std::string& folder) {
    if (FolderExists(folder)) DeleteTree(folder, true);
    const size_t cut = folder.find_last_of('\\');
    if (cut != std::string::npos) CreateFolderTree(folder.substr(0, cut));
    std::string error;
    if (CreatePrivateFolder(folder, error)) return folder;
    DebugOut() << "Private folder " << folder << ": " << error << dendl;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const std::string other = folder + "_" + IntToStr(RandomRange(10000, 99999));
        if (CreatePrivateFolder(other, error)) return other;
    }
    // The system cannot make private folders at all: extract as before.
    DebugOut() << "Private folder refused (" << error << "): plain folder " << folder << dendl;
    CreateFolderTree(folder);
    return folder;
}

std::string SetupTempDir() {
    if (!g_setupTempDir.empty()) return g_setupTempDir;
    const std::string exe = ExePath(false);
    g_setupTempDir = SetupTempDirName(TempDir(true), FileDosDateTime(exe));
    if (UpperCase(exe).rfind(UpperCase(g_setupTempDir) + "\\", 0) == 0) {
        // The span copy runs from the folder its first process made private:
        // it empties it (its own file stays) and extracts there.
        DeleteTree(g_setupTempDir, true);
        CreateFolderTree(g_setupTempDir);
    } else {
        g_setupTempDir = MakePrivateTempDir(g_setupTempDir);
    }
    return g_setupTempDir;
}

bool FindAltTempRoot() {
    if (!g_altTempRoot.empty()) return true;
    static const char kDrives[3] = {'C', 'D', 'E'};
    double freeSpace[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        const std::string root = std::string(1, kDrives[i]) + ":\\";
        if (GetDriveTypeA(root.c_str()) != DRIVE_FIXED) continue;
        std::string candidate = root + "TEMP";
        if (FolderExists(candidate)) candidate += "\\TEMP" + IntToStr(RandomRange(10000, 100000));
        // Only a folder made here is removed again: an existing one belongs to someone else.
        if (!CreateDirectoryA(candidate.c_str(), nullptr)) continue;
        WriteFileText(candidate + "\\~aa.tmp", "aa", 0, false);
        if (FileExists(candidate + "\\~aa.tmp")) freeSpace[i] = GetFreeSpace(candidate);
        DeleteTree(candidate, false);
    }
    const std::string temp = TempDir(true);
    const char defaultDrive = temp.empty() ? 'C' : UpperCase(temp.substr(0, 1))[0];
    const char winner = ChooseAltTempDrive(defaultDrive, freeSpace);
    if (winner != defaultDrive)
        g_altTempRoot = AltTempRootOf(winner, FolderExists(std::string(1, winner) + ":\\TEMP"));
    return !g_altTempRoot.empty();
}

std::string AltTempRoot() { return g_altTempRoot; }

std::string AltTempDir() {
    if (!g_altTempDir.empty()) return g_altTempDir;
    if (g_altTempRoot.empty()) return "";
    g_altTempDir = MakePrivateTempDir(g_altTempRoot + "_" + IntToStr(RandomRange(10000, 100000)));
    g_altTempDirMade = FolderExists(g_altTempDir);
    return g_altTempDir;
}

void DeleteAltTempDir() {
    if (g_altTempDirMade) DeleteTree(g_altTempDir, false);
}

}  // namespace kx
