// An announcement instead of an update: the agent fetches the inform file of
// the offer, shows its text in the inform dialog (with a button that opens
// the offer's web address) and records the announced version as seen.
#pragma once

namespace kx {

// True when the announcement was shown or its address opened; VersionOriginal
// is then set to VersionNew, so the same announcement is not shown again.
bool PerformAutoInform();

}  // namespace kx
