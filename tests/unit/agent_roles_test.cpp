// The agent roles' rules: the agent copy's parameters, when a copy is made,
// what the plain agent forwards, and every command of the agent control
// message with its result.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "agent/roles_core.h"

namespace kx {
namespace {

// XAgentArguments builds the tail of the copy's command line: each non-empty input adds a leading
// blank and its switch, the transient list before the sleep value. An empty text adds nothing, so
// two empties give an empty string, while a delay of "0" still counts as given.
TEST(AgentRoles, AgentCopyArguments) {
    struct Case {
        const char* transient;
        const char* delay;
        const char* args;
    } cases[] = {
        {"", "", ""},
        {"|1|0|255|255|255|255|255|255|", "", " /TRANSIENTx=|1|0|255|255|255|255|255|255|"},
        {"", "30", " /SleepX=30"},
        {"|1|", "0", " /TRANSIENTx=|1| /SleepX=0"},
    };
    for (const Case& c : cases) EXPECT_EQ(XAgentArguments(c.transient, c.delay), c.args) << c.args;
}

// When no copy is running, a copy is wanted whatever the text. When one is running, another is
// wanted only for the text "99".
TEST(AgentRoles, CopyMadeUnlessRunningOrAskedFor) {
    EXPECT_TRUE(XAgentCopyWanted(false, ""));
    EXPECT_TRUE(XAgentCopyWanted(false, "1"));
    EXPECT_FALSE(XAgentCopyWanted(true, ""));
    EXPECT_TRUE(XAgentCopyWanted(true, "99"));
    // Only the exact text counts.
    EXPECT_FALSE(XAgentCopyWanted(true, "099"));
    EXPECT_FALSE(XAgentCopyWanted(true, "98"));
}

// Joins the posts into runs of "offset(wParam,lParam)" with no separator between them. The message
// is shown relative to 0x400, so a post of message 0x400+99 with wParam 5 reads "99(5,0)".
std::string Describe(const std::vector<ControlPost>& posts) {
    std::string s;
    for (const ControlPost& p : posts)
        s += std::to_string(p.message - 0x400) + "(" + std::to_string(p.wParam) + "," + std::to_string(p.lParam) +
             ")";
    return s;
}

// A stop or test of -1 and an empty wmMsg mean the switch is absent. Posts follow the fixed order
// stop, message, test. Stop posts 99 with its value as wParam. wmMsg "a:b" posts 100 with a and b;
// a part that does not parse becomes 0 ("abc:7" gives 100(0,7)), and a text without a colon leaves
// lParam 0. Test posts 101 with wParam 31, the code RunAgentCommand treats as a test-run request,
// and the test value as lParam.
TEST(AgentRoles, ForwardedSwitches) {
    struct Case {
        int64_t stop;
        const char* wmMsg;
        int64_t test;
        bool xExists;
        bool wasRunning;
        const char* posts;  // message - WM_USER (wParam, lParam) ...
    } cases[] = {
        {-1, "", -1, true, true, ""},
        {0, "", -1, true, true, "99(0,0)"},
        {5, "", -1, true, false, "99(5,0)"},
        {0, "", -1, false, true, ""},  // no agent copy file: nothing
        {-1, "1234:32833", -1, true, true, "100(1234,32833)"},
        {-1, "abc:7", -1, true, true, "100(0,7)"},
        {-1, "77", -1, true, true, "100(77,0)"},
        {-1, "", 0, true, false, "101(31,0)"},
        {-1, "", 1, true, true, "101(31,1)"},
        // A test run that started the copy ends it again two ticks later.
        {-1, "", 1, true, false, "101(31,1)99(2,0)"},
        {-1, "", 2, true, false, "101(31,2)99(2,0)"},
        {3, "9:10", 2, true, true, "99(3,0)100(9,10)101(31,2)"},
    };
    for (const Case& c : cases) {
        ControlSwitches s;
        s.stop = c.stop;
        s.wmMsg = c.wmMsg;
        s.test = c.test;
        // wasRunning matters only together with a test switch of 1 or 2: when false, a 99(2,0)
        // post follows the test post. A test of 0, or a stop alone, adds no extra post.
        EXPECT_EQ(Describe(ControlPostsFor(s, c.xExists, c.wasRunning, "C:\\A\\X_Agent.exe")), c.posts)
            << c.stop << " " << c.wmMsg << " " << c.test;
    }
}

// Each post carries its own log line naming the target path. The message post appends
// ":wParam:lParam:" and the test post names the cycle with its lParam in brackets. The fourth
// post, the stop that follows a test for a copy that was not running, carries an empty log text.
TEST(AgentRoles, ForwardLogLines) {
    ControlSwitches s;
    s.stop = 0;
    s.wmMsg = "1234:5";
    s.test = 1;
    const auto posts = ControlPostsFor(s, true, false, "C:\\A\\X_Agent.exe");
    // ASSERT ends the test before posts[3] is indexed, which would be out of range with fewer
    // posts.
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_EQ(posts[0].logText, "PostProcessMessage(wm_ShutDown) to: C:\\A\\X_Agent.exe");
    EXPECT_EQ(posts[1].logText, "PostProcessMessage(wm_LocalMsg) to: C:\\A\\X_Agent.exe - :1234:5:");
    EXPECT_EQ(posts[2].logText, "PostProcessMessage(wm_AgentMsg) to: C:\\A\\X_Agent.exe - AU_PerformUpdateCycle (1)");
    EXPECT_EQ(posts[3].logText, "");
}

// Records what the commands read and write.
struct RecordingTarget : AgentCommandTarget {
    // These are the values the getters return. A getter reads through operator[], so a name
    // missing here would be inserted as 0, and every getter's key must appear. ProbeSecondsLast
    // lies above the signed 32-bit range so that truncation shows.
    std::map<std::string, int64_t> values{{"VersionOriginal", 4},         {"VersionNew", 5},
                                          {"AgentState", 2},              {"ProbeSecondsInterval", -1},
                                          {"ReAskSecondsInterval", 3600}, {"ProbeSecondsLast", 3974000000},
                                          {"ReAskSecondsLast", 12}};
    // Each setter or request appends one text entry and reads append none. This lets the command
    // test expect an empty list for a read and at most one entry otherwise.
    std::vector<std::string> calls;
    int64_t VersionOriginal() override { return values["VersionOriginal"]; }
    int64_t VersionNew() override { return values["VersionNew"]; }
    int64_t AgentState() override { return values["AgentState"]; }
    int64_t ProbeSecondsInterval() override { return values["ProbeSecondsInterval"]; }
    int64_t ReAskSecondsInterval() override { return values["ReAskSecondsInterval"]; }
    int64_t ProbeSecondsLast() override { return values["ProbeSecondsLast"]; }
    int64_t ReAskSecondsLast() override { return values["ReAskSecondsLast"]; }
    void SetProbeSecondsInterval(int64_t v) override { calls.push_back("ProbeSecondsInterval=" + std::to_string(v)); }
    void SetReAskSecondsInterval(int64_t v) override { calls.push_back("ReAskSecondsInterval=" + std::to_string(v)); }
    void SetProbeSecondsLast(int64_t v) override { calls.push_back("ProbeSecondsLast=" + std::to_string(v)); }
    void SetReAskSecondsLast(int64_t v) override { calls.push_back("ReAskSecondsLast=" + std::to_string(v)); }
    // std::to_string promotes the uint8_t to int, so the byte prints as a number such as 255, not
    // as a character.
    void SetTransient(int n, uint8_t v) override {
        calls.push_back("Transient" + std::to_string(n) + "=" + std::to_string(v));
    }
    void SetShutdownCountdown(int32_t v) override { calls.push_back("Countdown=" + std::to_string(v)); }
    void RequestTestRun(bool forced) override { calls.push_back(forced ? "TestRun(forced)" : "TestRun"); }
    void RequestJustDownloadInfo() override { calls.push_back("JustDownloadInfo"); }
};

// Codes 4, 5 and 7 to 11 are reads returning the matching getter as a 32-bit result. Codes 12 to
// 15 write the interval and last-moment values. Codes 20 to 25 set transient settings 1 to 6 from
// the argument's low byte. Code 30 sets the countdown, 31 requests a test run that is forced only
// for argument 2, and 32 requests download info. Writes return 0, and codes such as 6, 16, 26, 33
// and -1 do nothing and return 0.
TEST(AgentRoles, EveryCommandWithItsResult) {
    struct Case {
        int code;
        int32_t arg;
        int32_t result;
        const char* call;  // what the command did; empty for a read
    } cases[] = {
        {4, 0, 4, ""},
        {5, 0, 5, ""},
        {7, 0, 2, ""},
        {8, 0, -1, ""},
        {9, 0, 3600, ""},
        // A present-day moment comes back as its low 32 bits.
        {10, 0, static_cast<int32_t>(static_cast<uint32_t>(3974000000u)), ""},
        {11, 0, 12, ""},
        {12, -1, 0, "ProbeSecondsInterval=-1"},
        {13, 86400, 0, "ReAskSecondsInterval=86400"},
        // Moments are unsigned: 3974000000 arrives as a negative lParam.
        {14, static_cast<int32_t>(3974000000u), 0, "ProbeSecondsLast=3974000000"},
        {15, 5, 0, "ReAskSecondsLast=5"},
        {20, 1, 0, "Transient1=1"},
        {21, 0, 0, "Transient2=0"},
        {22, 255, 0, "Transient3=255"},
        {23, 0x101, 0, "Transient4=1"},  // the low byte
        {24, -1, 0, "Transient5=255"},
        {25, 1, 0, "Transient6=1"},
        {30, 3, 0, "Countdown=3"},
        {30, -1, 0, "Countdown=-1"},
        {31, 1, 0, "TestRun"},
        {31, 0, 0, "TestRun"},
        {31, 2, 0, "TestRun(forced)"},
        {32, 0, 0, "JustDownloadInfo"},
        {6, 9, 0, ""},
        {16, 9, 0, ""},
        {26, 1, 0, ""},
        {33, 1, 0, ""},
        {-1, 1, 0, ""},
    };
    for (const Case& c : cases) {
        // A fresh target for each case keeps entries from earlier cases out of calls and resets
        // values to their starting numbers.
        RecordingTarget t;
        EXPECT_EQ(RunAgentCommand(t, c.code, c.arg), c.result) << c.code;
        const std::string call = t.calls.empty() ? "" : t.calls[0];
        EXPECT_EQ(call, c.call) << c.code;
        // This fails a command that performs a second action, even when calls[0] matches.
        EXPECT_LE(t.calls.size(), 1u) << c.code;
    }
}

}  // namespace
}  // namespace kx
