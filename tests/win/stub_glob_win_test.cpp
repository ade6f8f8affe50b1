// The agent's settings against real ini files, the registry of the test
// prefix and a real process that holds a settings file locked: every
// accessor's section, key and default, hostile files, refused writes and the
// shadow keys.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "stub/stub_glob.h"
#include "sys/files.h"
#include "sys/registry.h"
#include "util/utils.h"
#include "util/winutils.h"

namespace kx {
namespace {

// kTransientBool marks the seven info booleans that a transient setting of the process can
// replace. kBool booleans come only from the file.
enum Kind { kString, kInt, kBool, kTransientBool };
// kOriginal is the ".original" file beside the info file, and kInfo is the info file itself.
enum File { kOriginal, kInfo };

// One read accessor: where its key lies, what kind of value it has, its
// default as text, and the accessor as a function giving text.
struct Accessor {
    File file;
    const char* section;
    const char* key;
    Kind kind;
    std::string def;
    // Every accessor returns text, so one loop can compare ints, strings and booleans against def.
    std::function<std::string()> get;
};

template <class F>
std::function<std::string()> Text(F f) {
    // This wraps an accessor returning a C string or std::string.
    return [f] { return std::string(f()); };
}
template <class F>
std::function<std::string()> Number(F f) {
    // IntToStr turns the accessor's number into the same text form used in def.
    return [f] { return IntToStr(f()); };
}
template <class F>
std::function<std::string()> Truth(F f) {
    // BoolText gives the text that defaults such as "FALSE" are written in.
    return [f] { return BoolText(f()); };
}

// The table is built once per process. An entry's index is its identity: the value callbacks of
// IniText get that index, and tests derive values such as 100 + i from it.
const std::vector<Accessor>& Accessors() {
    static const std::vector<Accessor> all = {
        {kOriginal, "OriginalSetup", "ProbeSecondsInterval", kInt, "0", Number(GetProbeSecondsInterval)},
        {kOriginal, "OriginalSetup", "ProbeSecondsLast", kInt, "0", Number(GetProbeSecondsLast)},
        {kOriginal, "OriginalSetup", "ReAskSecondsInterval", kInt, "0", Number(GetReAskSecondsInterval)},
        {kOriginal, "OriginalSetup", "ReAskSecondsLast", kInt, "0", Number(GetReAskSecondsLast)},
        {kOriginal, "OriginalSetup", "VersionOriginal", kInt, "0", Number(GetVersionOriginal)},
        {kOriginal, "OriginalSetup", "Stamp", kInt, "0", Number(GetOrigStamp)},
        {kOriginal, "OriginalSetup", "ProgramName", kString, "", Text(GetOrigProgramName)},
        {kOriginal, "Directories", "TargetDir", kString, "", Text(GetTargetDir)},
        {kOriginal, "Directories", "SharedDir", kString, "", Text(GetSharedDir)},
        {kOriginal, "Directories", "AuxiliaryDir", kString, "", Text(GetAuxiliaryDir)},
        {kOriginal, "UnInstall", "StartUpLink", kString, "", Text(GetStartUpLink)},
        {kOriginal, "UnInstall", "CheckforNewUpdateLink", kString, "", Text(GetCheckforNewUpdateLink)},
        {kOriginal, "MsgBox", "BtnText", kString, "|&OK|&Cancel|&Yes|&No|&Abort|&Retry|&Ignore|", Text(GetBtnText)},
        {kOriginal, "MsgBox", "Error", kString, "Error", Text(GetError)},
        {kOriginal, "MsgBox", "Confirm", kString, "Confirm", Text(GetConfirm)},
        {kOriginal, "MsgBox", "Attention", kString, "Attention", Text(GetAttention)},
        {kOriginal, "MsgBox", "CharSet", kInt, "0", Number(GetCharSet)},
        {kOriginal, "MsgBox", "FontName", kString, "Tahoma", Text(GetFontName)},
        {kOriginal, "MsgBox", "FontSize", kInt, "8", Number(GetFontSize)},
        {kOriginal, "AutoUpdate", "s3", kString, "File Download Aborted!", [] { return GetAUMsg("s3"); }},
        {kOriginal, "AutoUpdate", "s35", kString, "Download", [] { return GetAUMsg("s35"); }},
        {kOriginal, "AutoUpdate", "s22", kString, "", [] { return GetAUMsg("s22"); }},
        {kInfo, "NewSetup", "DownloadURL_UPDATE", kString, "", Text(GetDownloadURL_UPDATE)},
        {kInfo, "NewSetup", "NameOfUpdateFile", kString, "", Text(GetNameOfUpdateFile)},
        {kInfo, "NewSetup", "SizeOfUpdateFile", kInt, "0", Number(GetSizeOfUpdateFile)},
        {kInfo, "NewSetup", "RequestConfirmationBeforeDownload", kTransientBool, "FALSE",
         Truth(GetRequestConfirmationBeforeDownload)},
        {kInfo, "NewSetup", "RequestConfirmationBeforeDownloadForce", kTransientBool, "FALSE",
         Truth(GetRequestConfirmationBeforeDownloadForce)},
        {kInfo, "NewSetup", "RequestConfirmationBeforeInstall", kTransientBool, "FALSE",
         Truth(GetRequestConfirmationBeforeInstall)},
        {kInfo, "NewSetup", "RequestConfirmationBeforeInstallForce", kTransientBool, "FALSE",
         Truth(GetRequestConfirmationBeforeInstallForce)},
        {kInfo, "NewSetup", "BackgroundUpdate", kTransientBool, "FALSE", Truth(GetBackgroundUpdate)},
        {kInfo, "NewSetup", "ShutDownMethod", kString, "", Text(GetShutDownMethod)},
        {kInfo, "NewSetup", "RestartProcess", kTransientBool, "FALSE", Truth(GetRestartProcess)},
        {kInfo, "NewSetup", "InformFinish", kTransientBool, "FALSE", Truth(GetInformFinish)},
        {kInfo, "NewSetup", "RunningProcess", kString, "", Text(GetRunningProcess)},
        {kInfo, "NewSetup", "ProgramName", kString, "", Text(GetInfoProgramName)},
        {kInfo, "NewSetup", "VersionNew", kInt, "0", Number(GetVersionNew)},
        {kInfo, "NewSetup", "Stamp", kInt, "0", Number(GetInfoStamp)},
        {kInfo, "NewSetup", "ValidVersions", kString, "", Text(GetValidVersions)},
        {kInfo, "NewSetup", "RemoveStartUpShortcut", kBool, "FALSE", Truth(GetRemoveStartUpShortcut)},
        {kInfo, "NewSetup", "RemoveCheckForNewUpdateShortcut", kBool, "FALSE",
         Truth(GetRemoveCheckForNewUpdateShortcut)},
        {kInfo, "General", "AutoInform", kInt, "0", Number(GetAutoInform)},
        {kInfo, "AutoInform", "DownloadURL_INFORM", kString, "", Text(GetDownloadURL_INFORM)},
        {kInfo, "AutoInform", "NameOfInformFile", kString, "", Text(GetNameOfInformFile)},
        {kInfo, "AutoInform", "SizeOfInformFile", kInt, "0", Number(GetSizeOfInformFile)},
        {kInfo, "AutoInform", "AutoInformW", kInt, "360", Number(GetAutoInformW)},
        {kInfo, "AutoInform", "AutoInformH", kInt, "360", Number(GetAutoInformH)},
    };
    // Order matters here: IniText writes sections in the order they first appear and keys in table
    // order.
    return all;
}

// Ini text holding `value(accessor)` for every accessor of `file`, grouped
// by section in the order of the table.
std::string IniText(File file, const std::function<std::string(size_t)>& value) {
    // For kInfo the sections come out as NewSetup, General and AutoInform. Each section is
    // followed by a blank line.
    std::string text;
    std::vector<std::string> sections;
    for (const Accessor& a : Accessors())
        if (a.file == file && std::find(sections.begin(), sections.end(), a.section) == sections.end())
            sections.push_back(a.section);
    for (const std::string& section : sections) {
        text += "[" + section + "]\r\n";
        for (size_t i = 0; i < Accessors().size(); ++i) {
            const Accessor& a = Accessors()[i];
            if (a.file == file && section == a.section) text += std::string(a.key) + "=" + value(i) + "\r\n";
        }
        text += "\r\n";
    }
    return text;
}

std::string FileText(const std::string& path) { return ReadFilePart(path); }

// A fixture program of the Win32 build, as a Windows path.
std::string FixturePath(const std::string& name) {
    // KX_BIN_DIR is a slash-separated path. Prefixing "Z:" and turning the slashes into
    // backslashes gives the Windows form that CreateProcessA and the file reads need.
    std::string p = std::string("Z:") + KX_BIN_DIR + "/fixtures/" + name;
    for (char& c : p)
        if (c == '/') c = '\\';
    return p;
}

// A folder of its own per test, and the settings files named by item 1
// "Product.Setup.info" in it.
class StubGlob : public ::testing::Test {
protected:
    void SetUp() override {
        // The blanks in the folder name put spaces into every settings path. The process id and
        // the test name give each test its own folder.
        dir_ = TempDir(true) + "kx glob " + IntToStr(GetCurrentProcessId()) + " " +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // A folder left by an earlier run is accepted.
        ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        Use("Product.Setup.info");
        // The transient settings belong to the process, so they are reset here so that no earlier
        // test's values leak in.
        ResetTransientSettings();
    }
    void TearDown() override {
        // The location is cleared before the folder is deleted, so no later test reads files from
        // here.
        ClearSettingsLocation();
        ResetTransientSettings();
        // The read-only attribute set by one test would stop DeleteTree, so both files are made
        // normal first.
        for (const std::string& f : {InfoPath(), OriginalPath()}) SetFileAttributesA(f.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteTree(dir_, true);
    }

    void Use(const std::string& item1) {
        item1_ = item1;
        // InfoPath and OriginalPath are derived from item1_, so every Use also changes where Write
        // puts its files.
        SetSettingsLocation(dir_, item1);
    }
    std::string InfoPath() const { return dir_ + "\\" + InfoFileNameOf(item1_); }
    std::string OriginalPath() const { return dir_ + "\\" + OriginalFileNameOf(item1_); }
    std::string PathOf(File f) const { return f == kInfo ? InfoPath() : OriginalPath(); }
    void Write(File f, const std::string& text) { ASSERT_TRUE(WriteFileText(PathOf(f), text)) << PathOf(f); }
    void WriteBoth(const std::function<std::string(size_t)>& value) {
        Write(kOriginal, IniText(kOriginal, value));
        Write(kInfo, IniText(kInfo, value));
    }

    // Every accessor gives its default.
    void ExpectAllDefaults(const std::string& what) {
        for (const Accessor& a : Accessors()) EXPECT_EQ(a.get(), a.def) << what << ": " << a.section << "/" << a.key;
    }

    std::string dir_;
    std::string item1_;
};

TEST_F(StubGlob, BothPathsForAnItemWithSeveralDots) {
    // The info file keeps the whole name, while the original file keeps only the part before the
    // first dot.
    EXPECT_EQ(InfoFilePath(), dir_ + "\\Product.Setup.info");
    EXPECT_EQ(OriginalFilePath(), dir_ + "\\Product.original");
    // Only the last URL segment counts: "My App.v2.0.INFO" gives "My App.v2.0.INFO" and "My
    // App.original".
    Use("http://example.invalid/upd/My App.v2.0.INFO");
    EXPECT_EQ(InfoFilePath(), dir_ + "\\My App.v2.0.INFO");
    EXPECT_EQ(OriginalFilePath(), dir_ + "\\My App.original");
}

TEST_F(StubGlob, EveryAccessorReadsItsOwnSectionAndKey) {
    // A value of its own per key: a wrong section or key shows as a wrong value.
    WriteBoth([](size_t i) {
        const Accessor& a = Accessors()[i];
        // String values carry <P> and quotes, so any rewriting of the text would show. Ints get
        // 100 + index, so a read of the wrong key shows up as a wrong number.
        if (a.kind == kString) return "value of " + std::string(a.key) + " <P> \"x\"";
        if (a.kind == kInt) return IntToStr(100 + i);
        return std::string("0");
    });
    for (size_t i = 0; i < Accessors().size(); ++i) {
        const Accessor& a = Accessors()[i];
        const std::string expected = a.kind == kString ? "value of " + std::string(a.key) + " <P> \"x\""
                                     : a.kind == kInt  ? IntToStr(100 + i)
                                                       : "FALSE";
        EXPECT_EQ(a.get(), expected) << a.section << "/" << a.key;
    }
    // Booleans one at a time, each in a file of its own: only its own
    // accessor turns true.
    for (size_t i = 0; i < Accessors().size(); ++i) {
        if (Accessors()[i].kind != kBool && Accessors()[i].kind != kTransientBool) continue;
        // Each round uses a new item name, so it writes a fresh info file and leaves earlier
        // rounds' files untouched.
        Use("bool" + IntToStr(i) + ".info");
        // Only boolean i is written as "1", and every other key as "0".
        Write(kInfo, IniText(kInfo, [i](size_t j) { return std::string(i == j ? "1" : "0"); }));
        for (size_t j = 0; j < Accessors().size(); ++j) {
            const Accessor& b = Accessors()[j];
            if (b.kind == kBool || b.kind == kTransientBool) {
                EXPECT_EQ(b.get(), BoolText(i == j)) << Accessors()[i].key << " set, reading " << b.key;
            }
        }
    }
}

TEST_F(StubGlob, DefaultsForMissingFilesKeysAndEmptyValues) {
    ExpectAllDefaults("no files");
    WriteBoth([](size_t) { return std::string(); });
    ExpectAllDefaults("empty values");
    Use("keys.info");
    // The keys that are present are near misses, such as s99 or VersionNewer, and must not be
    // taken for the real ones.
    Write(kOriginal, "[OriginalSetup]\r\nOther=1\r\n[MsgBox]\r\n[AutoUpdate]\r\ns99=x\r\n");
    Write(kInfo, "[NewSetup]\r\nVersionNewer=9\r\n[General]\r\n");
    ExpectAllDefaults("missing keys");
    // No file name in the package: no file is read and nothing is written.
    Use("");
    // With an empty item name both paths are empty.
    EXPECT_EQ(InfoFilePath(), "");
    EXPECT_EQ(OriginalFilePath(), "");
    ExpectAllDefaults("no file name");
    // The setters report failure when there is no file to write.
    EXPECT_FALSE(SetVersionOriginal(3));
    EXPECT_FALSE(SetProbeSecondsLast(3974000000LL));
}

TEST_F(StubGlob, GarbageValues) {
    const struct {
        const char* value;
        bool numberParses;
        int64_t number;
    } cases[] = {
        {"abc", false, 0}, {"01", true, 1},    {"12x", false, 0},
        {"yes", false, 0}, {"-1", true, -1},   {"0x10", false, 0},
        {"1.5", false, 0}, {"\"7\"", true, 7}, {"9223372036854775808", false, 0},
    };
    int n = 0;
    for (const auto& c : cases) {
        Use("garbage" + IntToStr(n++) + ".info");
        WriteBoth([&](size_t) { return std::string(c.value); });
        for (const Accessor& a : Accessors()) {
            std::string expected;
            if (a.kind == kString) {
                // Strings come as the file has them (the system drops one pair of quotes).
                expected = std::string(c.value) == "\"7\"" ? "7" : c.value;
            } else if (a.kind == kInt) {
                expected = c.numberParses ? IntToStr(c.number) : a.def;
            } else {
                // No case is exactly "1", so no boolean turns true; even "01", which parses as the
                // number 1, stays false.
                expected = "FALSE";  // never "1"
            }
            EXPECT_EQ(a.get(), expected) << c.value << ": " << a.section << "/" << a.key;
        }
    }
}

TEST_F(StubGlob, WideNumbers) {
    Write(kOriginal,
          "[OriginalSetup]\r\nProbeSecondsLast=9223372036854775807\r\nReAskSecondsLast=-9223372036854775808\r\n"
          "VersionOriginal=4294967297\r\n[MsgBox]\r\nCharSet=4294967297\r\nFontSize=-2147483648\r\n");
    Write(kInfo, "[NewSetup]\r\nSizeOfUpdateFile=5000000000\r\n[AutoInform]\r\nAutoInformW=2147483648\r\n");
    // The 64-bit accessors take the full int64 range, INT64_MIN included.
    EXPECT_EQ(GetProbeSecondsLast(), INT64_MAX);
    EXPECT_EQ(GetReAskSecondsLast(), INT64_MIN);
    // The whole number: 4294967297 is no version, not version 1.
    EXPECT_EQ(GetVersionOriginal(), 4294967297LL);
    EXPECT_EQ(GetSizeOfUpdateFile(), 5000000000LL);
    // CharSet, FontSize and AutoInformW are 32-bit. 4294967297 and 2147483648 lie outside int32
    // and give the defaults 0 and 360, while INT32_MIN is accepted.
    EXPECT_EQ(GetCharSet(), 0);
    EXPECT_EQ(GetFontSize(), INT32_MIN);
    EXPECT_EQ(GetAutoInformW(), 360);
}

TEST_F(StubGlob, LongValues) {
    const std::string tenKb(10240, 'v');
    const std::string twentyKb(20000, 'w');
    const std::string longDigits(10240, '7');
    // Ten thousand zeros and a letter: cut at the buffer's end it would read as 0.
    const std::string cutNumber = std::string(10240, '0') + "x";
    Write(kOriginal, "[OriginalSetup]\r\nProgramName=" + tenKb + "\r\nVersionOriginal=" + longDigits +
                         "\r\nStamp=5\r\n[Directories]\r\nTargetDir=" + twentyKb +
                         "\r\nSharedDir=C:\\S\r\n[MsgBox]\r\nFontSize=" + cutNumber + "\r\nCharSet=" + cutNumber +
                         "1\r\n");
    Write(kInfo,
          "[NewSetup]\r\nSizeOfUpdateFile=" + cutNumber + "\r\n[AutoInform]\r\nAutoInformW=" + cutNumber + "\r\n");
    // A value of exactly 10,240 characters comes back whole.
    EXPECT_EQ(GetOrigProgramName(), tenKb);
    // Longer values are cut at the buffer's 10,240 characters.
    EXPECT_EQ(GetTargetDir(), twentyKb.substr(0, 10240));
    // 10,240 sevens are too large for a number and give the default 0.
    EXPECT_EQ(GetVersionOriginal(), 0);
    // The keys after them are read as usual.
    EXPECT_EQ(GetOrigStamp(), 5);
    EXPECT_EQ(GetSharedDir(), "C:\\S");
    // The number is not accepted as its cut prefix, which would be zeros: FontSize keeps its
    // default 8 and AutoInformW its default 360.
    EXPECT_EQ(GetFontSize(), 8);
    EXPECT_EQ(GetCharSet(), 0);
    EXPECT_EQ(GetSizeOfUpdateFile(), 0);
    EXPECT_EQ(GetAutoInformW(), 360);
}

TEST_F(StubGlob, FileNameAndFolderWithBlanks) {
    // Blanks in both the folder and the file name still allow a read, a write and a read-back.
    Use("My Product.v2.info");
    Write(kOriginal, "[OriginalSetup]\r\nVersionOriginal=12\r\n");
    Write(kInfo, "[NewSetup]\r\nVersionNew=13\r\n");
    EXPECT_EQ(OriginalFilePath(), dir_ + "\\My Product.original");
    EXPECT_EQ(GetVersionOriginal(), 12);
    EXPECT_EQ(GetVersionNew(), 13);
    EXPECT_TRUE(SetVersionOriginal(13));
    EXPECT_EQ(GetVersionOriginal(), 13);
}

TEST_F(StubGlob, BinaryFileAndHtmlPageAsInfo) {
    // Real binary files: a small program (one that holds no settings texts).
    const std::string bytes = ReadFilePart(FixturePath("file_lock.exe"));
    ASSERT_GT(bytes.size(), 4096u);
    Write(kInfo, bytes);
    Write(kOriginal, bytes.substr(1000));
    ExpectAllDefaults("binary files");
    Use("page.info");
    // "[NewSetup]" stands inside a link, not at the start of a line, so none of the key lines
    // below it count.
    Write(kInfo,
          "<!DOCTYPE html>\r\n<html><head><title>404 Not Found</title></head>\r\n<body>\r\n"
          "<h1>Not Found</h1>\r\n<p>VersionNew=9</p>\r\nStamp=4\r\n<a href=\"/x?a=1&b=2\">[NewSetup]</a>\r\n"
          "</body></html>\r\n");
    ExpectAllDefaults("HTML page");
}

TEST_F(StubGlob, WritesWithShadowKeys) {
    const std::string original = "[OriginalSetup]\r\nVersionOriginal=4\r\n[UnInstall]\r\nStartUpLink=C:\\s.lnk\r\n";
    Write(kOriginal, original);
    // The two "Last" setters also write a shadow key, "__" plus the key name, holding the moment
    // as readable text.
    EXPECT_TRUE(SetProbeSecondsLast(3974000000LL));
    // That is 3974000000 plus one day and 61 seconds, which is 3974086461. The shadow text moves
    // on by one day, one minute and one second.
    EXPECT_TRUE(SetReAskSecondsLast(3974000000LL + 86400 + 61));
    EXPECT_EQ(GetProbeSecondsLast(), 3974000000LL);
    EXPECT_EQ(GetReAskSecondsLast(), 3974086461LL);
    EXPECT_EQ(ReadIniString(OriginalPath(), "OriginalSetup", "__ProbeSecondsLast", ""), "04-DEC-2025 08:53:20");
    EXPECT_EQ(ReadIniString(OriginalPath(), "OriginalSetup", "__ReAskSecondsLast", ""), "05-DEC-2025 08:54:21");
    const std::string text = FileText(OriginalPath());
    EXPECT_NE(text.find("ProbeSecondsLast=3974000000"), std::string::npos) << text;
    EXPECT_NE(text.find("__ProbeSecondsLast=04-DEC-2025 08:53:20"), std::string::npos) << text;
    // The rest of the file is kept.
    EXPECT_EQ(GetVersionOriginal(), 4);
    EXPECT_EQ(GetStartUpLink(), "C:\\s.lnk");

    // A moment without a readable text leaves no stale text behind.
    EXPECT_TRUE(SetProbeSecondsLast(INT64_MAX));
    EXPECT_EQ(GetProbeSecondsLast(), INT64_MAX);
    EXPECT_EQ(ReadIniString(OriginalPath(), "OriginalSetup", "__ProbeSecondsLast", "none"), "none");

    // The other four writes: their own key each, no shadow key.
    const struct {
        bool (*set)(int64_t);
        int64_t (*get)();
        const char* key;
    } writes[] = {
        {SetProbeSecondsInterval, GetProbeSecondsInterval, "ProbeSecondsInterval"},
        {SetReAskSecondsInterval, GetReAskSecondsInterval, "ReAskSecondsInterval"},
        {SetVersionOriginal, GetVersionOriginal, "VersionOriginal"},
        {SetOrigStamp, GetOrigStamp, "Stamp"},
    };
    // value runs −1, −1007, −1007007, −1007007007: each write gets a different negative number, so
    // a setter hitting another's key would show.
    int64_t value = -1;
    for (const auto& w : writes) {
        EXPECT_TRUE(w.set(value)) << w.key;
        EXPECT_EQ(w.get(), value) << w.key;
        EXPECT_EQ(ReadIniString(OriginalPath(), "OriginalSetup", w.key, ""), IntToStr(value)) << w.key;
        EXPECT_EQ(ReadIniString(OriginalPath(), "OriginalSetup", "__" + std::string(w.key), "none"), "none");
        value = value * 1000 - 7;
    }
    // These values are read again after all four writes, so a later write must not have changed an
    // earlier key.
    EXPECT_EQ(GetProbeSecondsInterval(), -1);
    EXPECT_EQ(GetVersionOriginal(), -1007007);
}

TEST_F(StubGlob, ReadOnlyOriginalRefusesWrites) {
    const std::string original = "[OriginalSetup]\r\nVersionOriginal=4\r\nProbeSecondsLast=100\r\n";
    Write(kOriginal, original);
    // While the file is read-only, every setter must report failure.
    ASSERT_TRUE(SetFileAttributesA(OriginalPath().c_str(), FILE_ATTRIBUTE_READONLY));
    const struct {
        const char* what;
        bool (*set)(int64_t);
    } writes[] = {
        {"ProbeSecondsInterval", SetProbeSecondsInterval}, {"ProbeSecondsLast", SetProbeSecondsLast},
        {"ReAskSecondsInterval", SetReAskSecondsInterval}, {"ReAskSecondsLast", SetReAskSecondsLast},
        {"VersionOriginal", SetVersionOriginal},           {"Stamp", SetOrigStamp},
    };
    for (const auto& w : writes) EXPECT_FALSE(w.set(3974000000LL)) << w.what;
    // The file must be byte for byte as written.
    EXPECT_EQ(FileText(OriginalPath()), original);
    // Reads see the file as it is.
    EXPECT_EQ(GetVersionOriginal(), 4);
    EXPECT_EQ(GetProbeSecondsLast(), 100);
}

// Runs the lock fixture on `path` and waits until it holds the file.
class FileLock {
public:
    // The fixture is started with the file path and 60. The file path plus ".held" marks that the
    // fixture holds the file.
    explicit FileLock(const std::string& path) : held_(path + ".held") {
        std::string line = "\"" + FixturePath("file_lock.exe") + "\" \"" + path + "\" 60";
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        started_ = CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_) != 0;
        // The loop waits up to 500 × 20 ms, that is 10 s, for the marker. It stops early if the
        // fixture exits first.
        for (int i = 0; started_ && i < 500 && !FileExists(held_); ++i) {
            if (WaitForSingleObject(pi_.hProcess, 20) != WAIT_TIMEOUT) break;
        }
    }
    bool Holding() const { return started_ && FileExists(held_); }
    // Lets the file go; the fixture's exit code (0: released as asked).
    DWORD Release() {
        // 99 means the fixture never started, and 98 that it did not exit within 10 s. Deleting
        // the marker is the signal to let go.
        if (!started_) return 99;
        DeleteFileA(held_.c_str());
        DWORD code = 98;
        if (WaitForSingleObject(pi_.hProcess, 10000) == WAIT_OBJECT_0) GetExitCodeProcess(pi_.hProcess, &code);
        return code;
    }
    ~FileLock() {
        if (!started_) return;
        // If the fixture still runs, the destructor asks it to let go and waits up to 5 s. If it
        // still runs after that, it is killed with exit code 97.
        if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
            DeleteFileA(held_.c_str());
            if (WaitForSingleObject(pi_.hProcess, 5000) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 97);
        }
        CloseHandle(pi_.hThread);
        CloseHandle(pi_.hProcess);
    }

private:
    std::string held_;
    bool started_ = false;
    PROCESS_INFORMATION pi_ = {};
};

TEST_F(StubGlob, FileLockedByAnotherProcess) {
    const std::string original = "[OriginalSetup]\r\nVersionOriginal=4\r\n[MsgBox]\r\nError=Fehler\r\n";
    Write(kOriginal, original);
    Write(kInfo, "[NewSetup]\r\nVersionNew=5\r\nRequestConfirmationBeforeInstall=1\r\n");
    // Read once, so that nothing the system may keep of the file stands in for it.
    ASSERT_EQ(GetVersionOriginal(), 4);
    ASSERT_EQ(GetVersionNew(), 5);
    {
        FileLock lockOriginal(OriginalPath());
        FileLock lockInfo(InfoPath());
        ASSERT_TRUE(lockOriginal.Holding());
        ASSERT_TRUE(lockInfo.Holding());
        // Nothing can be read: every key gives its default; writes are refused.
        ExpectAllDefaults("locked files");
        EXPECT_FALSE(SetVersionOriginal(5));
        EXPECT_FALSE(SetProbeSecondsLast(3974000000LL));
        EXPECT_EQ(lockOriginal.Release(), 0u);
        EXPECT_EQ(lockInfo.Release(), 0u);
    }
    // After the release the file is unchanged, and reads give the file's values again.
    EXPECT_EQ(FileText(OriginalPath()), original);
    EXPECT_EQ(GetVersionOriginal(), 4);
    EXPECT_EQ(GetError(), "Fehler");
    EXPECT_TRUE(GetRequestConfirmationBeforeInstall());
}

TEST_F(StubGlob, TransientSettingsReplaceInfoBooleans) {
    const struct {
        int setting;
        bool (*get)();
        const char* key;
    } overridable[] = {
        {2, GetRequestConfirmationBeforeDownload, "RequestConfirmationBeforeDownload"},
        {3, GetRequestConfirmationBeforeInstall, "RequestConfirmationBeforeInstall"},
        {4, GetBackgroundUpdate, "BackgroundUpdate"},
        {5, GetInformFinish, "InformFinish"},
        {6, GetRestartProcess, "RestartProcess"},
        {7, GetRequestConfirmationBeforeDownloadForce, "RequestConfirmationBeforeDownloadForce"},
        {8, GetRequestConfirmationBeforeInstallForce, "RequestConfirmationBeforeInstallForce"},
    };
    const struct {
        const char* fileValue;
        int setting;
        bool expected;
    } cases[] = {
        {"1", 255, true}, {"01", 255, false}, {"0", 255, false}, {"1", 0, false},
        {"0", 1, true},   {"1", 1, true},     {"1", 2, false},   {"", 1, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        Use("transient" + IntToStr(n++) + ".info");
        std::string text = "[NewSetup]\r\n";
        for (const auto& o : overridable) text += std::string(o.key) + "=" + c.fileValue + "\r\n";
        Write(kInfo, text);
        for (const auto& o : overridable) {
            // The reset before each round ensures that only one slot is set at a time.
            ResetTransientSettings();
            ASSERT_TRUE(SetTransientSetting(o.setting, c.setting));
            EXPECT_EQ(o.get(), c.expected) << o.key << " file=" << c.fileValue << " setting=" << c.setting;
            // Only its own setting counts for it.
            for (const auto& other : overridable) {
                if (other.setting != o.setting) {
                    // The other booleans keep the file's value, true only for an exact "1".
                    EXPECT_EQ(other.get(), std::string(c.fileValue) == "1") << other.key << " with " << o.key;
                }
            }
        }
    }
}

TEST_F(StubGlob, TransientSettingsOfTheProcess) {
    // There are eight slots, and 255 in each means no transient setting.
    EXPECT_EQ(GetTransientList(), "|255|255|255|255|255|255|255|255|");
    EXPECT_FALSE(GetAskBeforeCheck());
    // SetTransientList returns how many slots it filled. "|1|0|" fills slots 1 and 2 and leaves
    // the rest at 255.
    EXPECT_EQ(SetTransientList("|1|0|"), 2);
    EXPECT_TRUE(GetAskBeforeCheck());
    EXPECT_EQ(GetTransientSetting(2), 0);
    EXPECT_EQ(GetTransientList(), "|1|0|255|255|255|255|255|255|");
    // 257 is accepted and listed as 1, while slot 9 is refused because only slots 1 to 8 exist.
    EXPECT_TRUE(SetTransientSetting(6, 257));
    EXPECT_FALSE(SetTransientSetting(9, 1));
    EXPECT_EQ(GetTransientList(), "|1|0|255|255|255|1|255|255|");
    EXPECT_TRUE(SetTransientSetting(1, 2));
    EXPECT_FALSE(GetAskBeforeCheck());  // only 1 asks
    ResetTransientSettings();
    EXPECT_EQ(GetTransientList(), "|255|255|255|255|255|255|255|255|");
}

TEST_F(StubGlob, MessageTexts) {
    Write(kOriginal, "[AutoUpdate]\r\ns3=Abgebrochen!\r\ns22=Check <B>PROG_NAME</B>?\r\ns31=\r\nMine=own\r\n");
    EXPECT_EQ(GetAUMsg("s3"), "Abgebrochen!");
    // Keys are matched without regard to case.
    EXPECT_EQ(GetAUMsg("S3"), "Abgebrochen!");  // keys without regard to case
    EXPECT_EQ(GetAUMsg("s22"), "Check <B>PROG_NAME</B>?");
    // Keys missing from the file fall back to built-in texts, as does s31, whose value is empty.
    EXPECT_EQ(GetAUMsg("s4"), "File not Found!");
    EXPECT_EQ(GetAUMsg(std::string("s4")), "File not Found!");
    EXPECT_EQ(GetAUMsg("s31"), "Downloading INFO File...");  // empty in the file
    // s23 has no built-in text, so it gives an empty string.
    EXPECT_EQ(GetAUMsg("s23"), "");
    EXPECT_EQ(GetAUMsg("Mine"), "own");
    // The caller's default is used only when the file lacks the key.
    EXPECT_EQ(GetAUMsg("s5", "caller's"), "caller's");
    EXPECT_EQ(GetAUMsg("Mine", "caller's"), "own");
    // A null key gives an empty string.
    EXPECT_EQ(GetAUMsg(nullptr), "");
}

TEST(StubGlobState, AgentStateSetAndRead) {
    EXPECT_EQ(GetAgentState(), kAgentIdle);
    // The state is kept as given, any int including −5. The loop ends with idle, so later tests
    // start from idle.
    for (int s : {kAgentChecking, kAgentDownloading, kAgentUpdating, -5, kAgentIdle}) {
        SetAgentState(s);
        EXPECT_EQ(GetAgentState(), s);
    }
}

TEST(StubGlobLocation, DefaultIsTheExecutablesPackage) {
    // After clearing, the location falls back to the running executable's package.
    ClearSettingsLocation();
    // This test program carries no package, so it names no settings file.
    EXPECT_EQ(InfoFilePath(), "");
    EXPECT_EQ(OriginalFilePath(), "");
    EXPECT_EQ(GetVersionOriginal(), 0);
    EXPECT_FALSE(SetVersionOriginal(1));
}

// Sets the registry values of the system for one test and puts back what
// was there.
class StubGlobRegistry : public ::testing::Test {
protected:
    // Saved holds a value as it was before the test, or that it did not exist, so TearDown can
    // restore it.
    struct Saved {
        std::string key, name;
        bool existed = false;
        DWORD type = 0;
        std::string data;
    };
    void TearDown() override {
        // TearDown writes each old value back with its old type, and deletes values that did not
        // exist before.
        for (const Saved& s : saved_) {
            HKEY k = nullptr;
            if (RegCreateKeyExA(HKEY_CURRENT_USER, s.key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                nullptr) != ERROR_SUCCESS)
                continue;
            if (s.existed)
                RegSetValueExA(k, s.name.c_str(), 0, s.type, reinterpret_cast<const BYTE*>(s.data.data()),
                               static_cast<DWORD>(s.data.size()));
            else
                RegDeleteValueA(k, s.name.c_str());
            RegCloseKey(k);
        }
    }
    void Set(const std::string& key, const std::string& name, DWORD type, const std::string& data) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        Saved s;
        s.key = key;
        s.name = name;
        char buffer[4096];
        DWORD size = sizeof buffer;
        if (RegQueryValueExA(k, name.c_str(), nullptr, &s.type, reinterpret_cast<BYTE*>(buffer), &size) ==
            ERROR_SUCCESS) {
            s.existed = true;
            s.data.assign(buffer, size);
        }
        bool known = false;
        // Only the first Set of a key and name records the value from before the test, so repeated
        // Sets still restore the original.
        for (const Saved& o : saved_) known = known || (o.key == key && o.name == name);
        if (!known) saved_.push_back(s);
        // REG_NONE with empty data deletes the value, which is what Remove uses.
        if (data.empty() && type == REG_NONE)
            RegDeleteValueA(k, name.c_str());
        else
            ASSERT_EQ(RegSetValueExA(k, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                                     static_cast<DWORD>(data.size())),
                      ERROR_SUCCESS);
        RegCloseKey(k);
    }
    // REG_SZ data includes its terminating NUL.
    static std::string Sz(const std::string& s) { return s + '\0'; }
    // These are the four bytes of the DWORD in memory order, as REG_DWORD stores them.
    static std::string Dword(DWORD v) { return std::string(reinterpret_cast<const char*>(&v), 4); }
    void Remove(const std::string& key, const std::string& name) { Set(key, name, REG_NONE, ""); }

    std::vector<Saved> saved_;
};

const char* const kAu = "Software\\Brenholt\\Korvex\\AutoUpdate";
const char* const kSpan = "Software\\Brenholt\\Korvex\\SpanDisk";

TEST_F(StubGlobRegistry, TestModeValues) {
    Remove(kAu, "TestMode");
    Remove(kAu, "TestModeDate");
    Remove(kAu, "TestModeURL");
    // With the values absent, TestMode reads "0" and the date and URL read empty.
    EXPECT_EQ(GetTestMode(), "0");
    EXPECT_EQ(GetTestModeDate(), "");
    EXPECT_EQ(GetTestModeURL(), "");
    Set(kAu, "TestMode", REG_SZ, Sz("1"));
    Set(kAu, "TestModeDate", REG_SZ, Sz("04-DEC-2025"));
    Set(kAu, "TestModeURL", REG_SZ, Sz("http://127.0.0.1:8080/test"));
    EXPECT_EQ(GetTestMode(), "1");
    EXPECT_EQ(GetTestModeDate(), "04-DEC-2025");
    EXPECT_EQ(GetTestModeURL(), "http://127.0.0.1:8080/test");
    // A REG_DWORD 1 reads as the text "1", just like the string.
    Set(kAu, "TestMode", REG_DWORD, Dword(1));
    EXPECT_EQ(GetTestMode(), "1");
}

TEST_F(StubGlobRegistry, ForcePrompt) {
    const struct {
        DWORD type;
        std::string data;
        bool expected;
    } cases[] = {
        {REG_SZ, Sz("1"), true},   {REG_DWORD, Dword(1), true},  {REG_SZ, Sz("0"), false},
        {REG_SZ, Sz("01"), false}, {REG_DWORD, Dword(2), false}, {REG_NONE, "", false},
    };
    for (const auto& c : cases) {
        Set(kSpan, "ForcePrompt", c.type, c.data);
        EXPECT_EQ(GetForcePrompt(), c.expected) << c.type << " " << c.data;
    }
}

}  // namespace
}  // namespace kx
