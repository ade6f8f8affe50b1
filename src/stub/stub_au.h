// The agent copy's update cycle: the one-second tick with its busy guard,
// the probe status, the check prompt, one complete check (PerformShot) and
// its decision (GetOkToPerformAU), the refresh of the information file, the
// test mode, and the requests that arrive through the agent control message.
#pragma once
#include <cstdint>
#include <string>

namespace kx {

// Reads the test-mode registry values when `force`, or when more than 30
// seconds have passed since they were last read; true while test mode is on
// (TestMode "1" and TestModeDate today's date).
bool CheckTestMode(bool force);
// The test mode and the test location as last read by CheckTestMode.
bool TestModeActive();
std::string TestBaseLocation();

// Forced-run marker (kForcedRunNone, kForcedRunRequested, kForcedRunServing):
// 1 while a tick serves a user-started run.
int32_t ForcedRunMarker();

// The agent's timer tick, once a second from the stub window.
void AgentTimerTick();

// Probe status: 0 no check due, 1 a check is due, 2 the one check of a run
// whose interval is 0. Clears the test-run request.
int ProbeStatus();
// Asks the user whether to check now; sets `status` to 0 unless the answer is Yes.
void CheckPrompt(int& status);
// One complete check: fetches the ".INFO" file, decides, and hands a worthy
// offer to the update or the announcement.
void PerformShot();
// Only fetches the ".INFO" file; true when it arrived.
bool JustDownloadInfoFile();
// The decision on the fetched offer: `code` is the number of tests passed,
// `reason` names the first that failed ("OK" for all six). True for code 6.
bool GetOkToPerformAU(bool downloaded, int& code, std::string& reason);

// Command 31: a check at the next tick whatever the intervals say; `forced`
// (argument 2) makes it a user-started run.
void RequestTestRun(bool forced);
// Command 32: the next tick only fetches the ".INFO" file.
void RequestJustDownloadInfo();

}  // namespace kx
