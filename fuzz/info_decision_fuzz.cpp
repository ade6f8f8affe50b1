// Fuzz target for the agent's decision on a downloaded information file:
// settings text in, decision out. The input is the .INFO text, a NUL, the
// .original text, a NUL and up to 17 bytes of state (the clock, the
// forced-run marker, test mode, the actual file size). The values are read
// from the texts the way the agent reads its settings files, the file is
// diagnosed, the size test planned and the six tests run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "agent/decision.h"
#include "agent/settings_core.h"

namespace {

std::string Value(const std::string& text, const char* section, const char* key) {
    bool found = false;
    return kx::IniTextValue(text, section, key, found);
}

int64_t Int(const std::string& text, const char* section, const char* key) {
    return kx::SettingInt(Value(text, section, key), 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string all(reinterpret_cast<const char*>(data), size);
    const size_t a = all.find('\0');
    const std::string info = all.substr(0, a);
    const size_t b = a == std::string::npos ? std::string::npos : all.find('\0', a + 1);
    const std::string original = a == std::string::npos ? std::string() : all.substr(a + 1, b - a - 1);
    unsigned char state[17] = {0};
    if (b != std::string::npos) std::memcpy(state, all.data() + b + 1, std::min<size_t>(17, all.size() - b - 1));
    int64_t now = 0, actualSize = 0;
    std::memcpy(&now, state, 8);
    std::memcpy(&actualSize, state + 8, 8);

    for (const std::string& line : kx::InfoTextProblems(info))
        if (line.rfind(".INFO: ", 0) != 0) std::abort();

    kx::DecisionInput in;
    in.infoDownloaded = !info.empty();
    in.versionOriginal = Int(original, "OriginalSetup", "VersionOriginal");
    in.originalStamp = kx::SettingLow32(Int(original, "OriginalSetup", "Stamp"));
    in.infoStamp = kx::SettingLow32(Int(info, "NewSetup", "Stamp"));
    in.reAskInterval = Int(original, "OriginalSetup", "ReAskSecondsInterval");
    in.reAskLast = Int(original, "OriginalSetup", "ReAskSecondsLast");
    in.now = now;
    in.forcedRunMarker = state[16] % 3;
    in.versionNew = Int(info, "NewSetup", "VersionNew");
    in.validVersions = Value(info, "NewSetup", "ValidVersions");

    const bool autoInform = Int(info, "General", "AutoInform") == 1;
    const kx::SizeTestPlan plan = kx::PlanSizeTest(
        autoInform, Int(info, "NewSetup", "SizeOfUpdateFile"), Value(info, "NewSetup", "NameOfUpdateFile"),
        Int(info, "AutoInform", "SizeOfInformFile"), Value(info, "AutoInform", "NameOfInformFile"),
        Value(info, "NewSetup", "DownloadURL_UPDATE"), (state[16] & 4) != 0, "C:\\test");
    bool sizeAsked = false;
    const kx::UpdateDecision d = kx::DecideUpdate(in, [&] {
        sizeAsked = true;
        return kx::SizeMatches(actualSize, plan.expected);
    });
    if (d.code < kx::kDecisionDownloadFailed || d.code > kx::kDecisionOk) std::abort();
    if (d.reason != kx::DecisionReason(d.code) || d.reason.empty()) std::abort();
    // The size is asked for only when every other test passed.
    if (sizeAsked != (d.code >= kx::kDecisionSizeMismatch)) std::abort();
    if (d.ok() && (!in.infoDownloaded || in.versionOriginal <= 0)) std::abort();
    if (kx::DecisionLogText(d).find(d.reason) == std::string::npos) std::abort();
    kx::SizeFailureLines(plan.expected, actualSize, plan.httpUrl);
    return 0;
}
