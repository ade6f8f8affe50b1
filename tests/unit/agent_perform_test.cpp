// Performing an update and the inform dialog, the rules without a system:
// download kinds and failure texts, acceptance by token (with real packages
// and inform files from the builder), every confirmation variant, the
// shut-down methods, the command lines of restarted programs, the
// web-address check, the inform dialog's geometry and fonts.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "agent/perform_core.h"
#include "package/pack_writer.h"
#include "package/packx.h"
#include "sys/files_core.h"
#include "util/ksub.h"

namespace kx {
namespace {

// The agent's texts: each key gives "<key>" with a PROG_NAME in s11..s20.
std::string FakeMsg(const char* key) { return std::string("[") + key + ":PROG_NAME]"; }

// Each download kind has its own caption key, s31 to s33, and a built-in default caption for when
// no text is configured.
TEST(PerformDownload, CaptionsOfTheThreeKinds) {
    EXPECT_STREQ("s31", DownloadCaptionKey(DownloadKind::Info));
    EXPECT_STREQ("s32", DownloadCaptionKey(DownloadKind::Update));
    EXPECT_STREQ("s33", DownloadCaptionKey(DownloadKind::Inform));
    EXPECT_STREQ("Downloading INFO File...", DownloadCaptionDefault(DownloadKind::Info));
    EXPECT_STREQ("Downloading UPDATE File...", DownloadCaptionDefault(DownloadKind::Update));
    EXPECT_STREQ("Downloading INFORM File...", DownloadCaptionDefault(DownloadKind::Inform));
}

// Folder and share sources are joined with a backslash and web sources with a slash, exactly once
// in each case.
TEST(PerformDownload, SourcesOfFolderAndHttpLocations) {
    EXPECT_EQ("C:\\upd\\Setup2.exe", DownloadLocalSource("C:\\upd", "Setup2.exe"));
    EXPECT_EQ("\\\\srv\\share\\Setup2.exe", DownloadLocalSource("\\\\srv\\share", "Setup2.exe"));
    EXPECT_EQ("http://127.0.0.1:8080/app/Setup2.exe", DownloadHttpSource("http://127.0.0.1:8080/app", "Setup2.exe"));
}

// A letter followed by a colon counts as a drive path even without a backslash, as in "c:a.exe",
// and two leading backslashes count as a network path. A single backslash, a web address, an empty
// text or a lone letter do not.
TEST(PerformDownload, DriveAndNetworkPaths) {
    struct Case {
        const char* source;
        bool local;
    } cases[] = {
        {"C:\\upd\\a.exe", true}, {"c:a.exe", true},         {"\\\\srv\\share\\a.exe", true},
        {"http://h/a.exe", false}, {"\\single\\a.exe", false}, {"", false}, {"C", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.local, IsDriveOrNetworkPath(c.source)) << c.source;
}

// Only an update download with the second argument true shows a window, and even then not when the
// third argument is 1. Info and inform downloads never show one.
TEST(PerformDownload, WindowShownOnlyForAConfirmedUpdateDownload) {
    EXPECT_TRUE(ShowWindowForDownload(DownloadKind::Update, true, 0));
    EXPECT_TRUE(ShowWindowForDownload(DownloadKind::Update, true, 2));
    EXPECT_FALSE(ShowWindowForDownload(DownloadKind::Update, true, 1));  // user-started run
    EXPECT_FALSE(ShowWindowForDownload(DownloadKind::Update, false, 0));
    EXPECT_FALSE(ShowWindowForDownload(DownloadKind::Info, true, 0));
    EXPECT_FALSE(ShowWindowForDownload(DownloadKind::Inform, true, 0));
}

// No text results when nobody confirmed, and a two-character source gives none either. An abort
// shows s3 alone. Otherwise the source is followed by "<P><P>" and s4 for drive or network paths,
// or s5 for anything else.
TEST(PerformDownload, FailureTexts) {
    const std::string s3 = "Aborted", s4 = "Not found", s5 = "Unable";
    struct Case {
        const char* source;
        bool confirm;
        bool aborted;
        std::string expected;
    } cases[] = {
        {"http://h/Setup2.exe", true, false, "http://h/Setup2.exe<P><P>Unable"},
        {"C:\\upd\\Setup2.exe", true, false, "C:\\upd\\Setup2.exe<P><P>Not found"},
        {"\\\\srv\\s\\Setup2.exe", true, false, "\\\\srv\\s\\Setup2.exe<P><P>Not found"},
        {"http://h/Setup2.exe", true, true, "Aborted"},
        {"http://h/Setup2.exe", false, false, ""},  // nobody was asked: only logged
        {"C:\\upd\\Setup2.exe", false, true, ""},
        {"ab", true, false, ""},                   // too short to name a source
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, DownloadFailureText(c.source, c.confirm, c.aborted, s3, s4, s5)) << c.source;
}

// Packages and inform files as the builder writes them, read back the way
// the agent reads them.
std::string AgentPackageToken(const std::string& token) {
    // Builds the agent's item list with the builder's BuildAgentList, then descrambles its item 3.
    // The next test asserts that this gives back the token that went in.
    AgentListItems items;
    items.updateBaseUrl = "http://127.0.0.1/app";
    items.infoFileName = "App.info";
    items.agentExeName = "AppAgent.exe";
    items.packageToken = token;
    const std::string list = BuildAgentList(items);
    return DescrambleItem(SUB::Item(list, 3));
}

// Tokens are compared exactly and case-sensitively, so "Acme-secret" is refused. A token from
// BuildInformText is accepted only when it equals the agent's own, and an empty token is never
// accepted.
TEST(PerformAcceptance, TokensOfPackagesAndInformFiles) {
    const std::string own = AgentPackageToken("acme-secret");
    ASSERT_EQ("acme-secret", own);

    std::string token, body;
    SplitInformText(BuildInformText("acme-secret", "Version 2 is out.", 7), token, body);
    EXPECT_EQ("Version 2 is out.", body);
    EXPECT_TRUE(TokenAccepted(token, own));

    SplitInformText(BuildInformText("other-secret", "Version 2 is out.", 7), token, body);
    EXPECT_FALSE(TokenAccepted(token, own));

    // A text that is no inform file: its token is a random number.
    SplitInformText("<html><title>404</title></html>", token, body);
    EXPECT_FALSE(TokenAccepted(token, own));

    EXPECT_TRUE(TokenAccepted(AgentPackageToken("acme-secret"), own));
    EXPECT_FALSE(TokenAccepted(AgentPackageToken("Acme-secret"), own));
    // An agent without a token accepts nothing, not even another empty token.
    EXPECT_FALSE(TokenAccepted("", ""));
}

// After ScrambleTextWithKey with key 77, SplitInformText recovers the same token and body as from
// the plain text. Scrambled and plain inform files are therefore read alike.
TEST(PerformAcceptance, ScrambledInformFileReadsTheSame) {
    const std::string plain = BuildInformText("acme-secret", "Body<P>line", 3);
    std::string token, body;
    SplitInformText(ScrambleTextWithKey(plain, 77, false), token, body);
    EXPECT_EQ("acme-secret", token);
    EXPECT_EQ("Body<P>line", body);
}

// Without beforeDownload nothing is asked. Together with force it becomes a notice, and alone it
// becomes a yes/no question, except that marker 1 suppresses the question and marker 2 does not.
// The text is always s11 followed by s19 (force and install), s18 (force only), s13 (install only)
// or s12, whether or not anyone is asked.
TEST(PerformConfirm, DownloadVariants) {
    struct Case {
        bool before, force, install;
        int32_t marker;
        AskKind ask;
        const char* second;
    } cases[] = {
        {false, false, false, 0, AskKind::None, "s12"},  {false, true, true, 0, AskKind::None, "s19"},
        {true, false, false, 0, AskKind::YesNo, "s12"},  {true, false, true, 0, AskKind::YesNo, "s13"},
        {true, true, false, 0, AskKind::Notice, "s18"},  {true, true, true, 0, AskKind::Notice, "s19"},
        {true, false, true, 1, AskKind::None, "s13"},    {true, true, true, 1, AskKind::None, "s19"},
        {true, false, false, 2, AskKind::YesNo, "s12"},
    };
    for (const Case& c : cases) {
        ConfirmSettings s;
        s.beforeDownload = c.before;
        s.beforeDownloadForce = c.force;
        s.beforeInstall = c.install;
        s.forcedRunMarker = c.marker;
        EXPECT_EQ(c.ask, DownloadAsk(s)) << c.before << c.force << c.install << c.marker;
        EXPECT_EQ(std::string("[s11:App][") + c.second + ":App]", DownloadAskText(s, FakeMsg, "App"));
    }
}

// Asking follows the same pattern as for the download. The text is s20 whenever force is set and
// s14 otherwise.
TEST(PerformConfirm, InstallVariants) {
    struct Case {
        bool before, force;
        int32_t marker;
        AskKind ask;
        const char* key;
    } cases[] = {
        {false, false, 0, AskKind::None, "s14"}, {false, true, 0, AskKind::None, "s20"},
        {true, false, 0, AskKind::YesNo, "s14"}, {true, true, 0, AskKind::Notice, "s20"},
        {true, false, 1, AskKind::None, "s14"},  {true, true, 1, AskKind::None, "s20"},
    };
    for (const Case& c : cases) {
        ConfirmSettings s;
        s.beforeInstall = c.before;
        s.beforeInstallForce = c.force;
        s.forcedRunMarker = c.marker;
        EXPECT_EQ(c.ask, InstallAsk(s)) << c.before << c.force << c.marker;
        EXPECT_EQ(std::string("[") + c.key + ":My App]", InstallAskText(s, FakeMsg, "My App"));
    }
}

// An update that did not complete never asks, and marker 2 never asks. With informFinish or marker
// 1, the user gets a yes/no question when a restart follows and a notice otherwise, and any other
// case asks nothing. In the finish text only the s16 part gets the program's name, while the
// appended s17 part keeps PROG_NAME.
TEST(PerformConfirm, FinishVariants) {
    struct Case {
        bool completed, informFinish;
        int32_t marker;
        bool restart;
        AskKind ask;
    } cases[] = {
        {false, true, 1, true, AskKind::None},    {true, false, 0, true, AskKind::None},
        {true, true, 0, false, AskKind::Notice},  {true, true, 0, true, AskKind::YesNo},
        {true, false, 1, false, AskKind::Notice}, {true, false, 1, true, AskKind::YesNo},
        {true, false, 2, true, AskKind::None},
    };
    for (const Case& c : cases) {
        ConfirmSettings s;
        s.informFinish = c.informFinish;
        s.forcedRunMarker = c.marker;
        EXPECT_EQ(c.ask, FinishAsk(s, c.completed, c.restart)) << c.completed << c.informFinish << c.marker;
    }
    EXPECT_EQ("[s16:App]", FinishAskText(FakeMsg, "App", false));
    EXPECT_EQ("[s16:App][s17:PROG_NAME]", FinishAskText(FakeMsg, "App", true));
}

TEST(PerformConfirm, EveryProgNameReplacedCaseSensitively) {
    EXPECT_EQ("Close Acme and Acme; prog_name stays", WithProgramName("Close PROG_NAME and PROG_NAME; prog_name stays", "Acme"));
}

// Only these five exact texts name a method, and any other text, including a changed case or a
// trailing blank, gives None. Every method except DontShutDown, None included, waits afterwards.
TEST(PerformShutDown, MethodsByExactText) {
    struct Case {
        const char* text;
        ShutDownMethod method;
    } cases[] = {
        {"Issue a Message Box", ShutDownMethod::AskToClose},
        {"Using WM_CLOSE", ShutDownMethod::WmClose},
        {"Using WM_QUIT", ShutDownMethod::WmQuit},
        {"Using Terminate Process", ShutDownMethod::Terminate},
        {"Don't Shut Down", ShutDownMethod::DontShutDown},
        {"using wm_close", ShutDownMethod::None},
        {"Using WM_CLOSE ", ShutDownMethod::None},
        {"2", ShutDownMethod::None},
        {"", ShutDownMethod::None},
    };
    for (const Case& c : cases) EXPECT_EQ(c.method, ParseShutDownMethod(c.text)) << c.text;
    EXPECT_FALSE(WaitAfterShutDown(ShutDownMethod::DontShutDown));
    for (ShutDownMethod m : {ShutDownMethod::AskToClose, ShutDownMethod::WmClose, ShutDownMethod::WmQuit,
                             ShutDownMethod::Terminate, ShutDownMethod::None})
        EXPECT_TRUE(WaitAfterShutDown(m));
}

// ShutState is 0 whenever the first argument is false, 2 for true and false, and 1 for true and
// true. A restart follows only when the first argument is true and the state is 2.
TEST(PerformShutDown, ShutStateAndRestart) {
    EXPECT_EQ(0, ShutState(false, false));
    EXPECT_EQ(0, ShutState(false, true));
    EXPECT_EQ(2, ShutState(true, false));
    EXPECT_EQ(1, ShutState(true, true));
    EXPECT_TRUE(RestartAfterUpdate(true, 2));
    EXPECT_FALSE(RestartAfterUpdate(true, 1));  // it ignored the request: not started twice
    EXPECT_FALSE(RestartAfterUpdate(true, 0));  // it was not running: not started at all
    EXPECT_FALSE(RestartAfterUpdate(false, 2));
}

// PROG_NAME is replaced by the file name alone, with folders and surrounding quotes removed.
TEST(PerformShutDown, PleaseCloseNamesTheProgramFile) {
    EXPECT_EQ("Please close App.exe", PleaseCloseText("Please close PROG_NAME", "C:\\Program Files\\Acme\\App.exe"));
    EXPECT_EQ("Please close App.exe", PleaseCloseText("Please close PROG_NAME", "\"C:\\Acme\\App.exe\""));
}

TEST(PerformCommands, OriginalInfoFileArgument) {
    EXPECT_EQ("/OriginalInfoFile=\"C:\\Program Files\\Acme\\App.info\"",
              OriginalInfoFileArg("C:\\Program Files\\Acme\\App.info"));
}

// A backslash is added between folder and name only when the folder lacks one. The command line
// quotes the program and appends the fixed switches, with the given text placed after /TRANSIENT=
// unchanged.
TEST(PerformCommands, AgentRestartNamesTheProgramApart) {
    const StartCommand c = AgentRestartCommand("C:\\Program Files\\Acme\\", "AppAgent.exe", "|255|1|255|255|255|255|255|255|");
    EXPECT_EQ("C:\\Program Files\\Acme\\AppAgent.exe", c.program);
    EXPECT_EQ("\"C:\\Program Files\\Acme\\AppAgent.exe\" /_ZZ=99 /WAIT=10 /TRANSIENT=|255|1|255|255|255|255|255|255|",
              c.commandLine);
    EXPECT_EQ("C:\\Acme\\AppAgent.exe", AgentRestartCommand("C:\\Acme", "AppAgent.exe", "").program);
}

// Surrounding blanks and quotes are removed from the path, and the command line is the program
// name in quotes with nothing after it.
TEST(PerformCommands, ProgramRestart) {
    struct Case {
        const char* path;
        const char* program;
    } cases[] = {
        {"C:\\Program Files\\Acme\\App.exe", "C:\\Program Files\\Acme\\App.exe"},
        {"\"C:\\Program Files\\Acme\\App.exe\"", "C:\\Program Files\\Acme\\App.exe"},
        {"  C:\\Acme\\App.exe ", "C:\\Acme\\App.exe"},
    };
    for (const Case& c : cases) {
        const StartCommand s = ProgramRestartCommand(c.path);
        EXPECT_EQ(c.program, s.program);
        EXPECT_EQ(std::string("\"") + c.program + "\"", s.commandLine);
    }
    // The two flags are written as TRUE or FALSE words, and the path is placed between > and <.
    EXPECT_EQ("TRUE FALSE >C:\\A\\App.exe<", RestartDecisionLine(true, false, "C:\\A\\App.exe"));
}

TEST(PerformWebAddress, OnlyHttpAndHttpsAreOpened) {
    struct Case {
        const char* address;
        bool ok;
    } cases[] = {
        {"http://127.0.0.1/news.html", true},
        {"https://acme.example/download", true},
        {"HTTP://ACME.EXAMPLE/", true},
        {"http://", false},
        {"https://", false},
        {"file:///C:/Windows/system32/calc.exe", false},
        {"C:\\Windows\\system32\\cmd.exe", false},
        {"cmd /c del C:\\*", false},
        {"calc.exe", false},
        {"javascript:alert(1)", false},
        {" http://acme.example/", false},  // the caller trims; anything else in front is refused
        {"mailto:someone@acme.example", false},
        {"http://acme.example/\r\nC:\\evil.exe", false},
        {"http://acme.example/\" C:\\evil.exe", false},
        {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.ok, IsWebAddress(c.address)) << c.address;
}

// Centred as (screen - size) / 2, for example (1024 - 360) / 2 = 332 and (768 - 300) / 2 = 234.
// (1024 - 1031) / 2 = -3.5 becomes -3, while (1024 - 1032) / 2 = -4 exactly.
TEST(PerformInform, WindowCentredRoundingTowardZero) {
    const InformRect r = InformWindowRect(1024, 768, 360, 300);
    EXPECT_EQ(332, r.left);
    EXPECT_EQ(234, r.top);
    EXPECT_EQ(360, r.width);
    EXPECT_EQ(300, r.height);
    // Wider than the screen: half the excess, rounded toward zero.
    EXPECT_EQ(-3, InformWindowRect(1024, 768, 1031, 360).left);
    EXPECT_EQ(-4, InformWindowRect(1024, 768, 1032, 360).left);
}

// At 400 by 300 with an address, the text starts at 3 and is 397 wide, leaving 43 at the bottom
// for a line at 257 and a band from 258. The 160 by 25 button is centred at (400 - 160) / 2 = 120.
// Without an address the text fills the whole height. At width 201, (201 - 160) / 2 = 20.5 becomes
// 20.
TEST(PerformInform, LayoutWithAndWithoutAddress) {
    const InformLayout with = InformLayoutFor(400, 300, true);
    EXPECT_EQ(3, with.text.left);
    EXPECT_EQ(0, with.text.top);
    EXPECT_EQ(397, with.text.width);
    EXPECT_EQ(257, with.text.height);
    EXPECT_EQ(120, with.button.left);
    EXPECT_EQ(267, with.button.top);
    EXPECT_EQ(160, with.button.width);
    EXPECT_EQ(25, with.button.height);
    EXPECT_EQ(257, with.lineY);
    EXPECT_EQ(258, with.bandTop);
    const InformLayout without = InformLayoutFor(400, 300, false);
    EXPECT_EQ(300, without.text.height);
    // An odd width: the button's left edge rounds toward zero.
    EXPECT_EQ(20, InformLayoutFor(201, 100, true).button.left);
}

// The "Tahoma" face and an empty face become "Verdana", and any other face is kept. The button
// font height is the negative of points × dpi / 72, rounded to the nearest whole number: 10 × 96 /
// 72 = 13.33 gives -13, and 12 gives exactly -16.
TEST(PerformInform, Fonts) {
    EXPECT_EQ("Verdana", InformTextFace("Tahoma"));
    EXPECT_EQ("Verdana", InformTextFace(""));
    EXPECT_EQ("Arial", InformTextFace("Arial"));
    EXPECT_EQ(-11, InformButtonFontHeight(8, 96));   // 768 / 72 = 10.67, rounded as MulDiv does
    EXPECT_EQ(-13, InformButtonFontHeight(10, 96));
    EXPECT_EQ(-16, InformButtonFontHeight(12, 96));
    EXPECT_EQ(-12, InformButtonFontHeight(9, 96));
}

}  // namespace
}  // namespace kx
