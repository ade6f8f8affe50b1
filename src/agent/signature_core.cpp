// Base64 key and signature lines and the acceptance rule of signed updates.
#include "agent/signature_core.h"

#include <cstdint>

namespace kx {

namespace {

// Maps a 6-bit value 0..63 to its character. Base64Value is its inverse.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Returns -1 for "=" as well, so DecodeBase64 must handle padding before calling this.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Only these four count as blanks. A vertical tab or form feed stays in the text and fails
// decoding.
bool IsOuterBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string TrimBlanks(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && IsOuterBlank(s[a])) ++a;
    while (b > a && IsOuterBlank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

// The caller must ensure that from + count does not exceed the size. Both callers check this after
// the 64-byte length test.
bool AllZero(const std::string& bytes, size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// Decodes a line that must hold exactly kEcP256PairSize bytes.
bool ParsePairLine(const std::string& line, const char* what, std::string& pair, std::string& error) {
    // Cleared first so that every failure leaves `pair` empty.
    pair.clear();
    const std::string text = TrimBlanks(line);
    if (text.empty()) {
        error = std::string("empty ") + what;
        return false;
    }
    std::string bytes;
    if (!DecodeBase64(text, bytes)) {
        error = std::string(what) + " is not base64";
        return false;
    }
    // The length is checked on the decoded bytes. 64 bytes take 88 base64 characters, ending in
    // "==".
    if (bytes.size() != kEcP256PairSize) {
        error = std::string(what) + " holds " + std::to_string(bytes.size()) + " bytes instead of 64";
        return false;
    }
    pair = bytes;
    return true;
}

}  // namespace

std::string EncodeBase64(const std::string& bytes) {
    std::string out;
    // Every started 3-byte group takes four characters: 64 bytes need (64 + 2) / 3 * 4 = 88.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Each whole 3-byte group packs into 24 bits, which are split into four 6-bit indexes.
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                           uint32_t(uint8_t(bytes[i + 2]));
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const size_t rest = bytes.size() - i;
    if (rest) {
        // One leftover byte gives two characters and "==", two give three characters and "=". For
        // example, "M" gives "TQ==".
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

bool DecodeBase64(const std::string& input, std::string& bytes) {
    bytes.clear();
    const std::string text = TrimBlanks(input);
    // Unpadded input is refused: every group must have four characters.
    if (text.size() % 4 != 0) return false;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + k];
            if (c == '=') {
                // Padding only in the last group, in its last one or two places.
                if (!last || k < 2) return false;
                ++pad;
                v[k] = 0;
                continue;
            }
            // A character after "=", as in "AB=C", is refused.
            if (pad) return false;  // a character after "="
            v[k] = Base64Value(static_cast<unsigned char>(c));
            if (v[k] < 0) return false;
        }
        // Padded places contribute zero bits to the group.
        const uint32_t n = uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
        out += char(n >> 16);
        if (pad < 2) out += char((n >> 8) & 0xFF);
        if (pad < 1) out += char(n & 0xFF);
        // The unused bits of a padded group must be zero: one text, one value.
        if (pad == 1 && (n & 0xFF) != 0) return false;
        if (pad == 2 && (n & 0xFFFF) != 0) return false;
    }
    // The result is moved out only on success; any earlier return leaves `bytes` empty from the
    // clear above.
    bytes.swap(out);
    return true;
}

bool ParsePublicKeyLine(const std::string& line, std::string& xy, std::string& error) {
    if (!ParsePairLine(line, "public key", xy, error)) return false;
    // A point with X and Y both zero is refused, and `xy` is cleared so no partial key remains.
    if (AllZero(xy, 0, kEcP256PairSize)) {
        xy.clear();
        error = "public key is all zero";
        return false;
    }
    return true;
}

bool ParseSignatureLine(const std::string& line, std::string& rs, std::string& error) {
    if (!ParsePairLine(line, "signature", rs, error)) return false;
    // r is bytes 0..31 and s is bytes 32..63. Either one all zero refuses the line.
    if (AllZero(rs, 0, kEcP256NumberSize) || AllZero(rs, kEcP256NumberSize, kEcP256NumberSize)) {
        rs.clear();
        error = "signature has a zero number";
        return false;
    }
    return true;
}

UpdateTrust TrustModeOfKey(const std::string& keyLine, std::string& xy, std::string& error) {
    xy.clear();
    error.clear();
    // Outputs are cleared first, so TokenOnly leaves `xy` and `error` empty. A line of blanks
    // counts as no key.
    if (TrimBlanks(keyLine).empty()) return UpdateTrust::TokenOnly;
    // A non-empty line that fails to parse gives BadKey with its reason and never falls back to
    // TokenOnly.
    return ParsePublicKeyLine(keyLine, xy, error) ? UpdateTrust::Signed : UpdateTrust::BadKey;
}

bool AcceptDownloadedFile(UpdateTrust mode, bool tokenPassed, bool signatureVerified) {
    switch (mode) {
    case UpdateTrust::TokenOnly: return tokenPassed;
    case UpdateTrust::Signed: return tokenPassed && signatureVerified;
    case UpdateTrust::BadKey: return false;
    }
    // Reached only for a value outside the three enumerators, which is refused.
    return false;
}

}  // namespace kx
