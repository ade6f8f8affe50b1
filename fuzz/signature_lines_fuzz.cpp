// Fuzz target for the key and signature lines of signed updates: the strict
// base64 reader, the two line parsers and the trust mode of a configured key.
// Checks that what decodes re-encodes to the same text (one text, one value),
// that encoding always decodes back, and that accepted lines hold 64 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "agent/signature_core.h"

namespace {

std::string Trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (a < b && blank(s[a])) ++a;
    while (b > a && blank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::string bytes;
    if (kx::DecodeBase64(text, bytes)) {
        if (kx::EncodeBase64(bytes) != Trimmed(text)) std::abort();
    } else if (!bytes.empty()) {
        std::abort();
    }
    std::string back;
    if (!kx::DecodeBase64(kx::EncodeBase64(text), back) || back != text) std::abort();

    std::string pair, error;
    if (kx::ParsePublicKeyLine(text, pair, error)) {
        if (pair.size() != kx::kEcP256PairSize || !error.empty()) std::abort();
    } else if (!pair.empty() || error.empty()) {
        std::abort();
    }
    error.clear();
    if (kx::ParseSignatureLine(text, pair, error)) {
        if (pair.size() != kx::kEcP256PairSize) std::abort();
    } else if (!pair.empty() || error.empty()) {
        std::abort();
    }
    std::string xy;
    const kx::UpdateTrust mode = kx::TrustModeOfKey(text, xy, error);
    if ((mode == kx::UpdateTrust::Signed) != (xy.size() == kx::kEcP256PairSize)) std::abort();
    if (mode == kx::UpdateTrust::BadKey && error.empty()) std::abort();
    if (kx::AcceptDownloadedFile(kx::UpdateTrust::BadKey, true, true)) std::abort();
    return 0;
}
