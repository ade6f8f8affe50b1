// The role of this process and its single-instance key: the setup stub, the
// temporary span copy, the plain agent, the agent copy, or none when another
// process already plays the role.
#pragma once
#include <string>

namespace kx {

// The stub window's class name, which is also the single-instance key: the
// full path of the running executable in setup roles, ".AutoUpdate." + its
// name without extension in agent roles.
const std::string& StubClassName();

// A window of the agent copy's class exists.
bool X_ExeIsRunning();
// A spanned setup started from its disk ("/SpanCdLvl=" absent, 1 or no number).
bool IsSpanCdLvl1();
// The temporary span copy ("/SpanCdLvl=2").
bool IsSpanCdLvl2();

// Copies the running spanned setup into the setup's temporary folder as
// "Y_" + its name and starts the copy hidden with the span switches.
void RestartFromTempCopy();

// Chooses the role of this process and runs it.
void DoRunStubWin();

}  // namespace kx
