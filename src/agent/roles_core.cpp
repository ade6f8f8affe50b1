// Portable rules of the agent roles.
#include "agent/roles_core.h"

#include "util/ksub.h"
#include "util/utils.h"

namespace kx {

// Each part begins with a blank so the result can be appended directly to a command line. For
// example, transient "1" with an empty delay gives " /TRANSIENTx=1", and two empty values give "".
std::string XAgentArguments(const std::string& transient, const std::string& delay) {
    std::string args;
    if (!transient.empty()) args += " /TRANSIENTx=" + transient;
    if (!delay.empty()) args += " /SleepX=" + delay;
    return args;
}

// A running copy blocks a new one unless the value is exactly "99". " 99" or "099" do not count.
bool XAgentCopyWanted(bool wasRunning, const std::string& zzValue) { return !wasRunning || zzValue == "99"; }

std::vector<ControlPost> ControlPostsFor(const ControlSwitches& s, bool xFileExists, bool wasRunning,
                                         const std::string& xPath) {
    std::vector<ControlPost> posts;
    // An absent agent-copy file yields an empty list before any switch is looked at.
    if (!xFileExists) return posts;
    if (s.stop >= 0) posts.push_back({kMsgShutDown, s.stop, 0, "PostProcessMessage(wm_ShutDown) to: " + xPath});
    if (!s.wmMsg.empty()) {
        // Wrapping in colons turns "3:7" into the list ":3:7:". Its items 0 and 1 become wParam
        // and lParam, each 0 when it is not a number.
        const std::string list = ":" + s.wmMsg + ":";
        posts.push_back({kMsgLocal, SUB::ItemInt(list, 0, 0), SUB::ItemInt(list, 1, 0),
                         "PostProcessMessage(wm_LocalMsg) to: " + xPath + " - " + list});
    }
    if (s.test >= 0) {
        posts.push_back({kMsgAgent, kCmdTestRun, s.test,
                         "PostProcessMessage(wm_AgentMsg) to: " + xPath + " - AU_PerformUpdateCycle (" +
                             IntToStr(s.test) + ")"});
        // The shutdown is pushed after the test post, so it is sent after it. Its empty log text
        // marks it as a post with no log line of its own.
        if (!wasRunning && s.test > 0) posts.push_back({kMsgShutDown, 2, 0, ""});
    }
    return posts;
}

int32_t RunAgentCommand(AgentCommandTarget& t, int code, int32_t arg) {
    // Going through uint32_t zero-extends, so an argument of -1 (0xFFFFFFFF) becomes 4294967295
    // for the two moment setters, not -1.
    const int64_t moment = static_cast<uint32_t>(arg);
    switch (code) {
        case kCmdVersionOriginal: return static_cast<int32_t>(t.VersionOriginal());
        case kCmdVersionNew: return static_cast<int32_t>(t.VersionNew());
        case kCmdAgentState: return static_cast<int32_t>(t.AgentState());
        case kCmdGetProbeInterval: return static_cast<int32_t>(t.ProbeSecondsInterval());
        case kCmdGetReAskInterval: return static_cast<int32_t>(t.ReAskSecondsInterval());
        case kCmdGetProbeLast: return static_cast<int32_t>(t.ProbeSecondsLast());
        case kCmdGetReAskLast: return static_cast<int32_t>(t.ReAskSecondsLast());
        case kCmdSetProbeInterval: t.SetProbeSecondsInterval(arg); return 0;
        case kCmdSetReAskInterval: t.SetReAskSecondsInterval(arg); return 0;
        case kCmdSetProbeLast: t.SetProbeSecondsLast(moment); return 0;
        case kCmdSetReAskLast: t.SetReAskSecondsLast(moment); return 0;
        case kCmdShutdownCountdown: t.SetShutdownCountdown(arg); return 0;
        // Only an argument of exactly 2 marks the test run as forced. Any other value asks for a
        // plain run.
        case kCmdTestRun: t.RequestTestRun(arg == 2); return 0;
        case kCmdJustDownloadInfo: t.RequestJustDownloadInfo(); return 0;
        default:
            if (code >= kCmdFirstTransient && code <= kCmdLastTransient) {
                // Codes 20..25 map to transient settings 1..6. Code 22 with argument 257 sets
                // setting 3 to 1.
                t.SetTransient(code - kCmdFirstTransient + 1, static_cast<uint8_t>(arg & 0xFF));
                return 0;
            }
            return 0;
    }
}

}  // namespace kx
