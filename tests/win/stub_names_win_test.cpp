// The stub's names, command lines, role choice and window geometry as data.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <string>

#include "stub/stub_layout.h"
#include "stub/stub_names.h"
#include "util/switches.h"

namespace kx {
namespace {

// Setup roles register the full executable path as the window class. Agent roles register
// ".AutoUpdate." plus the file name with only its last extension removed, so "agent.v2.exe" keeps
// ".v2" and a name with no extension is kept whole.
TEST(StubNames, ClassNameIsThePathForSetupsAndTheNameForAgents) {
    struct Case {
        bool agent;
        std::string path, expected;
    };
    // The path is 3 + 300 + 10 = 313 characters, which is over the limit, so only its last 255
    // characters are expected.
    const std::string longPath = "C:\\" + std::string(300, 'd') + "\\Setup.exe";
    const Case cases[] = {
        {false, "C:\\Downloads\\Setup.exe", "C:\\Downloads\\Setup.exe"},
        {true, "C:\\Program Files\\Acme\\AcmeAgent.exe", ".AutoUpdate.AcmeAgent"},
        {true, "C:\\Program Files\\Acme\\X_AcmeAgent.exe", ".AutoUpdate.X_AcmeAgent"},
        {true, "C:\\Acme\\agent.v2.exe", ".AutoUpdate.agent.v2"},
        {true, "C:\\Acme\\agent", ".AutoUpdate.agent"},
        // Too long to register whole: its last 255 characters.
        {false, longPath, longPath.substr(longPath.size() - 255)},
    };
    for (const Case& c : cases) EXPECT_EQ(StubClassNameOf(c.agent, c.path), c.expected) << c.path;
    // Ties kMaxClassNameLength to the 255 used in the expected value above.
    EXPECT_EQ(StubClassNameOf(false, longPath).size(), kMaxClassNameLength);
}

// The agent copy puts "X_" before the file name and stays in the same folder; an empty name still
// gives the bare ".AutoUpdate.X_". The span copy puts "Y_" before only the source's file name, so
// "D:\" is dropped, and goes into the given folder.
TEST(StubNames, AgentCopyAndSpanCopyNames) {
    EXPECT_EQ(XAgentClassNameOf("AcmeAgent.exe"), ".AutoUpdate.X_AcmeAgent");
    EXPECT_EQ(XAgentClassNameOf(""), ".AutoUpdate.X_");
    EXPECT_EQ(XAgentFilePathOf("C:\\Program Files\\Acme\\AcmeAgent.exe"), "C:\\Program Files\\Acme\\X_AcmeAgent.exe");
    EXPECT_EQ(XAgentFilePathOf("AcmeAgent.exe"), "X_AcmeAgent.exe");
    EXPECT_EQ(SpanCopyPathOf("C:\\Temp\\SETUP_1234", "D:\\Setup.exe"), "C:\\Temp\\SETUP_1234\\Y_Setup.exe");
}

// The restart parameters keep any existing ones and append level 2. They also carry the first
// volume (the executable path plus ".001") and the original path, both quoted so the space in
// "Disk 1" survives. With empty parameters there is no leading space.
TEST(StubNames, SpanRestartParameters) {
    EXPECT_EQ(SpanRestartParamsOf("/LANG=de", "D:\\Disk 1\\Setup.exe"),
              "/LANG=de /SpanCdLvl=2 /SpanDiskFName1=\"D:\\Disk 1\\Setup.exe.001\" /OriginExe=\"D:\\Disk 1\\Setup.exe\"");
    EXPECT_EQ(SpanRestartParamsOf("", "D:\\Setup.exe"),
              "/SpanCdLvl=2 /SpanDiskFName1=\"D:\\Setup.exe.001\" /OriginExe=\"D:\\Setup.exe\"");
    // The restarted copy reads its level and first volume from that line.
    const std::string exe = "C:\\Temp\\SETUP_1\\Y_Setup.exe";
    // Round trip: the line the restarted copy sees is its own path, one space, then the
    // parameters, read back through the same switch parsers. The values come back without their
    // quotes.
    const std::string line = exe + " " + SpanRestartParamsOf("/X", "D:\\Disk 1\\Setup.exe");
    EXPECT_EQ(SpanLevelOf(line, exe), 2);
    EXPECT_EQ(GetSwitchStrOf(line, exe, "/SpanDiskFName1=", ""), "D:\\Disk 1\\Setup.exe.001");
    EXPECT_EQ(GetSwitchStrOf(line, exe, "/OriginExe=", ""), "D:\\Disk 1\\Setup.exe");
}

// The level falls back to 1 when the switch is missing or not a number. The switch name matches
// without regard to case, other switches may follow it, and values above 2 are returned as they
// are.
TEST(StubNames, SpanLevel) {
    const std::string exe = "D:\\Setup.exe";
    struct Case {
        const char* params;
        int64_t level;
    };
    const Case cases[] = {{"", 1}, {" /SpanCdLvl=1", 1}, {" /SpanCdLvl=2", 2}, {" /SpanCdLvl=abc", 1},
                          {" /spancdlvl=2 /hide", 2}, {" /SpanCdLvl=3", 3}};
    for (const Case& c : cases) EXPECT_EQ(SpanLevelOf(exe + c.params, exe), c.level) << c.params;
}

// A positive n gives -n and 0 gives 0. No switch (the -1 default), a negative value or text all
// keep the current -3. An earlier unrelated switch does not disturb parsing. A value past the int
// range ends at -INT_MAX.
TEST(StubNames, SleepSwitchSetsTheTimerCount) {
    const std::string exe = "C:\\Acme\\X_Agent.exe";
    struct Case {
        const char* params;
        int32_t count;
    };
    const Case cases[] = {{"", -3},
                          {" /SleepX=0", 0},
                          {" /SleepX=5", -5},
                          {" /SleepX=-2", -3},
                          {" /SleepX=later", -3},
                          {" /TRANSIENTx=|1| /SleepX=30", -30},
                          {" /SleepX=99999999999", -INT_MAX}};
    for (const Case& c : cases)
        EXPECT_EQ(TimerCountAfterSleepSwitch(-3, GetSwitchIntOf(exe + c.params, exe, "/SleepX=", -1)), c.count)
            << c.params;
}

// The four flags per row are window, plain, x and span1, in the order ChooseStubRole takes them.
TEST(StubNames, RoleChoice) {
    struct Case {
        bool window, plain, x, span1;
        StubRole role;
    };
    // An existing window outranks everything. Next comes plain, then x, then span1 alone
    // (SpanRestart); all false gives Window.
    const Case cases[] = {
        {true, true, false, false, StubRole::AlreadyRunning},
        {true, false, true, false, StubRole::AlreadyRunning},
        {true, false, false, true, StubRole::AlreadyRunning},
        {false, true, false, true, StubRole::PlainAgent},
        {false, false, true, true, StubRole::XAgent},
        {false, false, false, true, StubRole::SpanRestart},
        {false, false, false, false, StubRole::Window},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseStubRole(c.window, c.plain, c.x, c.span1), c.role)
            << c.window << c.plain << c.x << c.span1;
}

// The right-to-left charsets mirror the row. The status line moves from x=70 to 122 (70 + 46 + 6)
// and the activity bar from 416 (70 + 340 + 6) to 70. Both rows end at 462, which is exactly where
// the unchanged main bar ends (70 + 392).
TEST(StubLayout, ControlsInBothReadingDirections) {
    struct Case {
        int charset;
        ControlRect status, activity;
    };
    const Case cases[] = {{0, {70, 20, 340, 18}, {416, 20, 46, 13}},
                          {162, {70, 20, 340, 18}, {416, 20, 46, 13}},
                          {177, {122, 20, 340, 18}, {70, 20, 46, 13}},
                          {178, {122, 20, 340, 18}, {70, 20, 46, 13}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        const StubWindowLayout l = StubLayoutFor(c.charset);
        EXPECT_EQ(l.status.x, c.status.x);
        EXPECT_EQ(l.status.y, c.status.y);
        EXPECT_EQ(l.status.width, c.status.width);
        EXPECT_EQ(l.status.height, c.status.height);
        EXPECT_EQ(l.activityBar.x, c.activity.x);
        EXPECT_EQ(l.activityBar.y, c.activity.y);
        EXPECT_EQ(l.activityBar.width, c.activity.width);
        EXPECT_EQ(l.activityBar.height, c.activity.height);
        EXPECT_EQ(l.mainBar.x, 70);
        EXPECT_EQ(l.mainBar.y, 38);
        EXPECT_EQ(l.mainBar.width, 392);
        EXPECT_EQ(l.mainBar.height, 13);
        const StatusStyle s = StatusStyleFor(c.charset);
        // 0x50000000 is WS_CHILD | WS_VISIBLE. Right-to-left adds SS_RIGHT (0x2) to the style and
        // WS_EX_RTLREADING (0x2000) to the extended style.
        EXPECT_EQ(s.exStyle, IsRightToLeftCharset(c.charset) ? 0x2000u : 0u);
        EXPECT_EQ(s.style, IsRightToLeftCharset(c.charset) ? 0x50000002u : 0x50000000u);
    }
}

// The height is minus size*dpi/72, with halves rounded away from zero. For example, 8 pt at 96 dpi
// is 10.67, giving -11, and 7 pt is 9.33, giving -9. Zero stays 0 and a negative size flips the
// sign.
TEST(StubLayout, FontHeightRoundsLikeMultiplyDivide) {
    struct Case {
        int size, dpi, height;
    };
    const Case cases[] = {{8, 96, -11}, {9, 96, -12}, {10, 96, -13}, {8, 120, -13}, {12, 72, -12},
                          {0, 96, 0},   {-8, 96, 11}, {7, 96, -9}};
    for (const Case& c : cases) EXPECT_EQ(StatusFontHeight(c.size, c.dpi), c.height) << c.size << "@" << c.dpi;
    // MulDivRound matches MulDiv's rules: halves round away from zero whatever the signs (5/2
    // gives 3, -5/2 and 5/-2 give -3). It returns -1 for a zero divisor or a result that overflows
    // int, as INT_MAX*4 does.
    EXPECT_EQ(MulDivRound(5, 1, 2), 3);
    EXPECT_EQ(MulDivRound(-5, 1, 2), -3);
    EXPECT_EQ(MulDivRound(5, 1, -2), -3);
    EXPECT_EQ(MulDivRound(1, 1, 0), -1);
    EXPECT_EQ(MulDivRound(INT_MAX, 4, 1), -1);
    // The same results as the system's multiply-divide.
    const int values[] = {0, 1, 5, 7, 8, 11, 36, 37, -5, -36, -37, 1000001};
    const int divisors[] = {72, 2, -2, 3, 96};
    for (int v : values)
        for (int d : divisors) EXPECT_EQ(MulDivRound(v, 96, d), MulDiv(v, 96, d)) << v << "/" << d;
}

}  // namespace
}  // namespace kx
