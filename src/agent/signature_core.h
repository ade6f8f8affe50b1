// Signed updates: the text forms of a public key and of a signature, and the
// rule that decides whether a downloaded file is accepted.
//
// A public key line is base64 of the 64 bytes X||Y of an ECDSA P-256 point
// (the uncompressed point without its 0x04 prefix); a signature line is
// base64 of the 64 bytes r||s. Each number is big-endian in 32 bytes, the
// form the system's cryptography library takes as it stands. The signature
// covers the SHA-256 digest of the whole file.
#pragma once
#include <string>

namespace kx {

constexpr size_t kEcP256NumberSize = 32;
constexpr size_t kEcP256PairSize = 2 * kEcP256NumberSize;

// Standard base64 (RFC 4648, "+" and "/", "=" padding) of `bytes`.
std::string EncodeBase64(const std::string& bytes);
// Strict standard base64: length a multiple of 4, padding only at the end,
// the bits after the last byte zero. Blanks, tabs, CR and LF before and after
// the text are ignored; anywhere else they are an error. False on any fault.
bool DecodeBase64(const std::string& text, std::string& bytes);

// Parses a public-key line into the 64 bytes X||Y. False with a short reason
// in `error` for an empty line, bad base64, a wrong length, or X and Y both
// zero (no point).
bool ParsePublicKeyLine(const std::string& line, std::string& xy, std::string& error);
// Parses a signature line into the 64 bytes r||s. False with a short reason
// for an empty line, bad base64, a wrong length, or r or s zero (never valid).
bool ParseSignatureLine(const std::string& line, std::string& rs, std::string& error);

// How an installation treats downloaded update files.
enum class UpdateTrust {
    TokenOnly,  // no public key configured: the package token alone decides
    Signed,     // a public key is configured: token and signature must pass
    BadKey,     // a public key is configured but does not parse: refuse everything
};

// The mode for the configured key text (empty or blanks only: TokenOnly);
// `xy` receives the key when Signed, `error` the reason when BadKey.
UpdateTrust TrustModeOfKey(const std::string& keyLine, std::string& xy, std::string& error);

// Whether a downloaded file is accepted: the token test must pass, and in
// Signed mode the signature must verify too; BadKey accepts nothing.
bool AcceptDownloadedFile(UpdateTrust mode, bool tokenPassed, bool signatureVerified);

// The agent's log line for a check without a public key.
constexpr const char* kTokenOnlyLogLine =
    "Security: no UpdatePublicKey in the .original file: updates are accepted on the package token alone";
// The message of a refused signature (message key s36 of section AutoUpdate).
constexpr const char* kBadSignature = "Bad Signature!";

}  // namespace kx
