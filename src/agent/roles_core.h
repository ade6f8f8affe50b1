// Portable rules of the agent roles: the command line of the agent copy, the
// control messages the plain agent forwards to it, and the commands of the
// agent control message. Plain functions of their inputs; the Win32 side
// (stub/stub_plainagent, stub/stub_agentmsg) reads the switches, calls these
// and acts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace kx {

// Message numbers of the three control messages (WM_USER + 99 .. 101).
constexpr uint32_t kMsgShutDown = 0x0400 + 99;
constexpr uint32_t kMsgLocal = 0x0400 + 100;
constexpr uint32_t kMsgAgent = 0x0400 + 101;

// The agent copy's parameters: " /TRANSIENTx=" + the value of "/TRANSIENT="
// when it is not empty, then " /SleepX=" + the value of "/DELAY=" when it is
// not empty.
std::string XAgentArguments(const std::string& transient, const std::string& delay);

// An agent copy is made unless one is already active; "/_ZZ=99" (exactly
// "99") asks for a new one anyway: an agent about to end starts its successor.
bool XAgentCopyWanted(bool wasRunning, const std::string& zzValue);

// One control message the plain agent posts to the agent copy, with its
// agent-log line.
struct ControlPost {
    uint32_t message = 0;
    int64_t wParam = 0;
    int64_t lParam = 0;
    std::string logText;
};

// The switches the plain agent forwards, as read from its command line.
struct ControlSwitches {
    int64_t stop = -1;      // "/STOP=", -1 when absent or not a number
    std::string wmMsg;      // "/WM_MSG=" value "window:message"
    int64_t test = -1;      // "/TEST=", -1 when absent or not a number
};

// What the plain agent posts to the agent copy `xPath` (in order): "/STOP="
// n >= 0 gives wm_ShutDown n; a non-empty "/WM_MSG=" gives wm_LocalMsg with
// its two numbers (0 where not a number); "/TEST=" n >= 0 gives wm_AgentMsg
// command 31 with n, followed by wm_ShutDown 2 when no agent copy was running
// before and n > 0 (a test run started this way ends the new copy again).
// Nothing is posted when the agent copy's file does not exist.
std::vector<ControlPost> ControlPostsFor(const ControlSwitches& s, bool xFileExists, bool wasRunning,
                                         const std::string& xPath);

// --- commands of the agent control message ---------------------------------

constexpr int kCmdVersionOriginal = 4;
constexpr int kCmdVersionNew = 5;
constexpr int kCmdAgentState = 7;
constexpr int kCmdGetProbeInterval = 8;
constexpr int kCmdGetReAskInterval = 9;
constexpr int kCmdGetProbeLast = 10;
constexpr int kCmdGetReAskLast = 11;
constexpr int kCmdSetProbeInterval = 12;
constexpr int kCmdSetReAskInterval = 13;
constexpr int kCmdSetProbeLast = 14;
constexpr int kCmdSetReAskLast = 15;
constexpr int kCmdFirstTransient = 20;  // 20..25: transient settings 1..6
constexpr int kCmdLastTransient = 25;
constexpr int kCmdShutdownCountdown = 30;
constexpr int kCmdTestRun = 31;
constexpr int kCmdJustDownloadInfo = 32;

// What the agent reads, writes and requests through the commands. The
// Win32 side binds each to the settings files and the agent's own state.
struct AgentCommandTarget {
    virtual ~AgentCommandTarget() = default;
    virtual int64_t VersionOriginal() = 0;
    virtual int64_t VersionNew() = 0;
    virtual int64_t AgentState() = 0;
    virtual int64_t ProbeSecondsInterval() = 0;
    virtual int64_t ReAskSecondsInterval() = 0;
    virtual int64_t ProbeSecondsLast() = 0;
    virtual int64_t ReAskSecondsLast() = 0;
    virtual void SetProbeSecondsInterval(int64_t v) = 0;
    virtual void SetReAskSecondsInterval(int64_t v) = 0;
    virtual void SetProbeSecondsLast(int64_t v) = 0;
    virtual void SetReAskSecondsLast(int64_t v) = 0;
    virtual void SetTransient(int number, uint8_t value) = 0;
    virtual void SetShutdownCountdown(int32_t v) = 0;
    // Command 31: a check at once; with `forced` a user-started run.
    virtual void RequestTestRun(bool forced) = 0;
    // Command 32: only refresh the information file at the next tick.
    virtual void RequestJustDownloadInfo() = 0;
};

// Runs command `code` with the message's argument `arg` (the 32-bit lParam)
// and returns the message result (the low 32 bits of a value read).
// Intervals are signed (-1 means never); the two moments (seconds since 30
// December 1899, today above 2^31) are taken as unsigned 32-bit numbers, so a
// present-day moment written through the message is not turned negative.
// Transient settings take the argument's low byte. Unknown codes do nothing
// and give 0.
int32_t RunAgentCommand(AgentCommandTarget& target, int code, int32_t arg);

}  // namespace kx
