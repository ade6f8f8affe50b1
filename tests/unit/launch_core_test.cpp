// The rules of a setup run: the engine's command line, megabyte texts, the
// temp-space and download questions, where the setup file comes from and the
// agent executable of an internet stub.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "package/launch_core.h"
#include "package/packx.h"

namespace kx {
namespace {

// Built-in texts only.
std::string Defaults(const std::string&, const std::string& def) { return def; }

// Bytes are divided by 1048576. Results above 10 get one decimal, 1 to 10 get two, and smaller
// ones three; negatives and NaN count as 0. For example, 10949323 gives 10.44..., shown as "10.4",
// while 1048575 gives 0.999999 and keeps three decimals before rounding to "1.000".
TEST(LaunchFormatMB, DecimalsFollowTheSize) {
    struct Case {
        double bytes;
        const char* text;
    } cases[] = {
        {10949323, "10.4"},     // above 10 MB: one decimal
        {1048576, "1.00"},      // 1 to 10 MB: two decimals
        {524288, "0.500"},      // below 1 MB: three decimals
        {0, "0.000"},
        {-5, "0.000"},          // negative counts as 0
        {10485760, "10.00"},    // exactly 10 is not above 10
        {10485761, "10.0"},
        {1048575, "1.000"},     // just below 1 MB, rounded up in its three decimals
        {5368709120.0, "5120.0"},
        {std::numeric_limits<double>::quiet_NaN(), "0.000"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatMB(c.bytes), c.text) << c.bytes;
}

TEST(LaunchNames, TagAtomAndDialogClass) {
    // The tag is the unsigned decimal value with a leading underscore, so 0xFFFFFFFF stays
    // positive. The atom and dialog-class names append the tag to fixed prefixes.
    EXPECT_EQ(RunTagOf(1234), "_1234");
    EXPECT_EQ(RunTagOf(0xFFFFFFFFu), "_4294967295");
    EXPECT_EQ(EngineAtomNameOf("_1234"), "AutoUpdateAtomTokenByKorvex_1234");
    EXPECT_EQ(EngineDialogClassOf("_1234"), ".SDialog_Class_Name._1234");
}

TEST(LaunchEngineCommand, StubParametersThenMainLineParametersThenTagAndOrigin) {
    // The main line splits at its first '*': the left part is the program under the folder, and
    // the right part is the program's own parameters. The command is the program, then the stub
    // parameters "/Y", the main-line parameters "/X", /TH_ID and the quoted /OriginExe.
    const EngineCommand c = BuildEngineCommand("C:\\Temp\\SETUP_123", "Engine.exe*/X", "/Y", "_77",
                                               "C:\\Down loads\\Setup.exe", false);
    EXPECT_EQ(c.program, "C:\\Temp\\SETUP_123\\Engine.exe");
    EXPECT_EQ(c.commandLine,
              "C:\\Temp\\SETUP_123\\Engine.exe /Y /X /TH_ID=_77 /OriginExe=\"C:\\Down loads\\Setup.exe\"");
}

// A trailing backslash on the folder is not doubled. /AutoUpdateProg is appended last for an agent
// package. Span switches are cut out of the parameters, and an /OriginExe already among them
// (exact case only) stops a second one from being added.
TEST(LaunchEngineCommand, Table) {
    struct Case {
        const char* name;
        const char* folder;
        const char* mainLine;
        const char* params;
        bool agent;
        const char* program;
        const char* command;
    } cases[] = {
        {"no parameters at all", "C:\\T\\", "Engine.exe*", "", false, "C:\\T\\Engine.exe",
         "C:\\T\\Engine.exe /TH_ID=_5 /OriginExe=\"C:\\S\\Setup.exe\""},
        {"main line without a star is the program", "C:\\T", "Engine.exe", "/Q", false, "C:\\T\\Engine.exe",
         "C:\\T\\Engine.exe /Q /TH_ID=_5 /OriginExe=\"C:\\S\\Setup.exe\""},
        {"blanks around the star are trimmed", "C:\\T", " bin\\Engine.exe * /S  ", "", false,
         "C:\\T\\bin\\Engine.exe", "C:\\T\\bin\\Engine.exe /S /TH_ID=_5 /OriginExe=\"C:\\S\\Setup.exe\""},
        {"only the first star splits", "C:\\T", "Engine.exe*/A=*x", "/B", false, "C:\\T\\Engine.exe",
         "C:\\T\\Engine.exe /B /A=*x /TH_ID=_5 /OriginExe=\"C:\\S\\Setup.exe\""},
        {"a given origin is passed on, none added", "C:\\T", "Engine.exe*", "/OriginExe=\"D:\\Disk\\Setup.exe\"",
         false, "C:\\T\\Engine.exe", "C:\\T\\Engine.exe /OriginExe=\"D:\\Disk\\Setup.exe\" /TH_ID=_5"},
        {"the origin test is case-sensitive", "C:\\T", "Engine.exe*", "/originexe=x", false, "C:\\T\\Engine.exe",
         "C:\\T\\Engine.exe /originexe=x /TH_ID=_5 /OriginExe=\"C:\\S\\Setup.exe\""},
        {"agent package", "C:\\T", "Engine.exe*/U", "", true, "C:\\T\\Engine.exe",
         "C:\\T\\Engine.exe /U /TH_ID=_5 /OriginExe=\"C:\\S\\Setup.exe\" /AutoUpdateProg"},
        {"span switches never reach the engine", "C:\\T", "Engine.exe*/X",
         "/Y /SpanCdLvl=2 /SpanDiskFName1=\"D:\\Disk 1\\Setup.exe.001\" /OriginExe=\"D:\\Disk 1\\Setup.exe\"", false,
         "C:\\T\\Engine.exe",
         "C:\\T\\Engine.exe /Y /OriginExe=\"D:\\Disk 1\\Setup.exe\" /X /TH_ID=_5"},
    };
    for (const Case& c : cases) {
        const EngineCommand e = BuildEngineCommand(c.folder, c.mainLine, c.params, "_5", "C:\\S\\Setup.exe", c.agent);
        EXPECT_EQ(e.program, c.program) << c.name;
        EXPECT_EQ(e.commandLine, c.command) << c.name;
    }
}

// The removal runs from the switch up to the next '/', so the blank before it stays and the blank
// after it goes. Matching is case-sensitive and removes only the first occurrence.
TEST(LaunchEngineCommand, SwitchRemovalKeepsTheBlankBeforeAndStopsAtTheNextSwitch) {
    EXPECT_EQ(RemoveSwitchText("a /SpanCdLvl=2 /b", "/SpanCdLvl="), "a /b");
    EXPECT_EQ(RemoveSwitchText("a /SpanCdLvl=2", "/SpanCdLvl="), "a ");
    EXPECT_EQ(RemoveSwitchText("a /spancdlvl=2 /b", "/SpanCdLvl="), "a /spancdlvl=2 /b");  // exact case
    EXPECT_EQ(RemoveSwitchText("a /b", "/SpanCdLvl="), "a /b");
    // Only the first occurrence goes.
    EXPECT_EQ(RemoveSwitchText("/SpanCdLvl=1 /SpanCdLvl=2", "/SpanCdLvl="), "/SpanCdLvl=2");
}

TEST(LaunchTempSpace, NoQuestionWithRoomAndWithoutNotice) {
    // With no notice requested and room to spare, the question text is empty.
    EXPECT_EQ(TempSpaceQuestionText(Defaults, "C:\\T", false, 1000, 2000), "");
    EXPECT_FALSE(TempSpaceShort(1000, 2000));
    // Short means free space is at most the required space. A free value of -1 from a failed query
    // is therefore always short.
    EXPECT_TRUE(TempSpaceShort(2000, 2000));  // equal is short
    EXPECT_TRUE(TempSpaceShort(1, -1));        // a failed free-space query
}

TEST(LaunchTempSpace, NoticeAndWarningTextsWithTheirSizes) {
    // The text is s2 with <DRIVE> replaced by the upper-cased drive and colon, then the required
    // and free sizes, then s6. When space is short, the limited-space warning replaces s2 whether
    // or not the notice was asked for.
    EXPECT_EQ(TempSpaceQuestionText(Defaults, "c:\\users\\x\\Temp\\SETUP_1", true, 524288, 10949323),
              "Korvex will extract files to your Temp Drive (C:)<P>"
              "<P>Estimated space required on your Temp drive is: <T>  0.500 MB<P>"
              "Free space available on your Temp drive is: <T>  10.4 MB<P>"
              "<P>Continue with Setup?<P>");
    // Short of space: the warning replaces the notice, with or without it.
    for (bool notice : {false, true}) {
        EXPECT_EQ(TempSpaceQuestionText(Defaults, "d:\\x", notice, 1048576, 1048576),
                  "Limited Free Space on your Temp Drive! (D:)<P>"
                  "<P>Estimated space required on your Temp drive is: <T>  1.00 MB<P>"
                  "Free space available on your Temp drive is: <T>  1.00 MB<P>"
                  "<P>Continue with Setup?<P>")
            << notice;
    }
    EXPECT_EQ(TempDriveOf(""), "");
}

TEST(LaunchTempSpace, LanguageTextsReplaceTheDefaults) {
    const std::map<std::string, std::string> texts = {
        {"s2", "Entpacken nach <DRIVE><P>"}, {"s4", "Bedarf <SPACE_REQ>/"}, {"s5", "frei <SPACE_AVAIL> "},
        {"s6", "Weiter?"}};
    const LangLookup lang = [&](const std::string& key, const std::string& def) {
        auto it = texts.find(key);
        return it == texts.end() ? def : it->second;
    };
    // Language texts replace the defaults, along with their <SPACE_REQ> and <SPACE_AVAIL>
    // placeholders. The "<T>  " padding appears only in the built-in texts, and 20 MB prints as
    // "20.0".
    EXPECT_EQ(TempSpaceQuestionText(lang, "e:\\t", true, 0, 1048576 * 20.0),
              "Entpacken nach E:<P>Bedarf 0.000/frei 20.0 Weiter?");
}

TEST(LaunchDownload, QuestionAndConnectionTexts) {
    EXPECT_EQ(DownloadQuestionText(Defaults, 10949323),
              "<b>INTERNET DOWNLOAD</b><p><p>Korvex will download the Setup File from the Internet...<p>Please make "
              "sure your Internet connection is properly set.<p><p>Continue with Setup?<p><P>Size: 10.4 MB<P>");
    const LangLookup lang = [](const std::string& key, const std::string& def) {
        return key == "s11" ? std::string("<SIZE> MB / <SIZE> MB") : def;
    };
    // Every <SIZE> in s11 is replaced, not just the first. The connection text adds "<P><P>" and
    // the message only when the message is non-empty.
    EXPECT_EQ(DownloadQuestionText(lang, 0), "0.000 MB / 0.000 MB");
    EXPECT_EQ(NoConnectionText(Defaults, ""), "No valid Internet Connection.<p>Can not Download File!");
    EXPECT_EQ(NoConnectionText(Defaults, "The network is down."),
              "No valid Internet Connection.<p>Can not Download File!<P><P>The network is down.");
}

TEST(LaunchDownload, SetupFileBesideTheStubIsUsedUnlessAlwaysDownloaded) {
    const std::string url = "http://downloads.acme.example/setup";
    // The local folder is used only when the third argument is false and the fourth is true;
    // otherwise the URL is returned. A trailing backslash is dropped except on a drive root.
    EXPECT_EQ(SetupBaseLocation(url, "C:\\Down\\", false, true), "C:\\Down");
    EXPECT_EQ(SetupBaseLocation(url, "C:\\Down", false, true), "C:\\Down");
    EXPECT_EQ(SetupBaseLocation(url, "C:\\", false, true), "C:\\");
    EXPECT_EQ(SetupBaseLocation(url, "C:\\Down", true, true), url);
    EXPECT_EQ(SetupBaseLocation(url, "C:\\Down", false, false), url);
    EXPECT_EQ(LocalSetupFilePath("C:\\Down", "Full.exe"), "C:\\Down\\Full.exe");
    EXPECT_EQ(LocalSetupFilePath("C:\\", "Full.exe"), "C:\\Full.exe");
    EXPECT_EQ(SetupFileUrl(url, "Full.exe"), url + "/Full.exe");
}

// A PE-looking image with its package end at 248..255 and `excess` bytes after it.
std::string ImageWithExcess(uint32_t packageEnd, size_t excess) {
    // The filler is 'x', with "MZ" at 0 and "PE" at 256. Bytes 248..251 are zero and 252..255 hold
    // packageEnd little-endian, so packageEnd must exceed 257.
    std::string bytes(packageEnd + excess, 'x');
    bytes[0] = 'M';
    bytes[1] = 'Z';
    bytes[256] = 'P';
    bytes[257] = 'E';
    for (int i = 0; i < 4; ++i) {
        bytes[248 + i] = 0;
        bytes[252 + i] = static_cast<char>(packageEnd >> (8 * i));
    }
    // This byte is cleared so the tests can see the agent conversion set it to 1.
    bytes[packageEnd - 5] = 0;  // the agent flag of the trailer
    return bytes;
}

// An excess of 9999 bytes is cut back to the package end, while 10000 stays (see the next test).
// Only the byte at end - 5 changes, and the package-end fields still read 4000.
TEST(LaunchAgentExe, SmallExcessIsCutAndTheTrailerFlagSet) {
    const std::string image = ImageWithExcess(4000, 9999);
    const std::string agent = AgentExeFromRunningFile(image);
    ASSERT_EQ(agent.size(), 4000u);
    EXPECT_EQ(agent[4000 - 5], 1);
    EXPECT_EQ(agent.substr(0, 3995), image.substr(0, 3995));
    EXPECT_EQ(GetPackageEnd(agent), 4000u);
}

TEST(LaunchAgentExe, LargeExcessStaysAndTheFlagGoesIntoTheTrailerNotTheExcess) {
    const std::string image = ImageWithExcess(4000, 10000);
    const std::string agent = AgentExeFromRunningFile(image);
    ASSERT_EQ(agent.size(), image.size());
    EXPECT_EQ(agent[4000 - 5], 1);
    EXPECT_EQ(agent.substr(4000), image.substr(4000));  // the excess is left as it was
}

// Without package-end fields, the flag goes at size - 5, which is index 95 of 100 bytes. A 5-byte
// file and an empty one come back as they are.
TEST(LaunchAgentExe, FileWithoutPackageEndAndTinyFiles) {
    std::string plain(100, 'a');
    std::string agent = AgentExeFromRunningFile(plain);
    EXPECT_EQ(agent.size(), 100u);
    EXPECT_EQ(agent[95], 1);
    EXPECT_EQ(AgentExeFromRunningFile("abcde"), "abcde");
    EXPECT_EQ(AgentExeFromRunningFile(""), "");
}

}  // namespace
}  // namespace kx
