// Fuzz target for the transient-settings list as it arrives on a command
// line. The first eight bytes are the settings before the list is loaded;
// the rest is the list. Checks: at most eight settings change and only
// those the decoder counts; the encoded settings decode back to themselves;
// loading the same list twice changes nothing more; setting one by number
// stores its low byte and refuses numbers outside 1..8.
#include <cstddef>
#include <cstdint>
#include <string>

#include "agent/settings_core.h"

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    kx::TransientSettings before;
    const size_t head = size < 8 ? size : 8;
    for (size_t i = 0; i < head; ++i) before.values[i] = data[i];
    const std::string list(reinterpret_cast<const char*>(data) + head, size - head);

    kx::TransientSettings s = before;
    const int set = kx::DecodeTransientList(list, s);
    Check(set >= 0 && set <= kx::kTransientCount);
    int changed = 0;
    for (int n = 0; n < kx::kTransientCount; ++n) changed += s.values[n] != before.values[n];
    Check(changed <= set);

    // Decoding is idempotent.
    kx::TransientSettings again = s;
    Check(kx::DecodeTransientList(list, again) == set);
    Check(again.values == s.values);

    // The encoded form: "|" + eight numbers each closed by "|", and back.
    const std::string encoded = kx::EncodeTransientList(s);
    Check(encoded.front() == '|' && encoded.back() == '|');
    int separators = 0;
    for (char c : encoded) separators += c == '|';
    Check(separators == kx::kTransientCount + 1);
    kx::TransientSettings decoded;
    Check(kx::DecodeTransientList(encoded, decoded) == kx::kTransientCount);
    Check(decoded.values == s.values);

    // One by number: the number and value from the input.
    const int n = size > 0 ? static_cast<int8_t>(data[0]) : 0;
    const int64_t value = static_cast<int64_t>(size) * 977 - 300000;
    kx::TransientSettings one = s;
    const bool accepted = one.Set(n, value);
    Check(accepted == (n >= 1 && n <= kx::kTransientCount));
    if (accepted) Check(one.Get(n) == static_cast<uint8_t>(value & 0xFF));
    else Check(one.values == s.values);
    return 0;
}
