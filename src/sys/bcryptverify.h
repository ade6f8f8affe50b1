// Verification of file signatures with the system's own cryptography library
// (bcrypt.dll, loaded at run time from the system folder): ECDSA P-256 over
// the SHA-256 digest of the whole file. The key and signature come as the
// 64-byte forms of agent/signature_core.h (X||Y and r||s).
#pragma once
#ifdef _WIN32
#include <functional>
#include <string>

namespace kx {

enum class SignatureCheck {
    Verified,      // the signature is the key holder's signature of this file
    Mismatch,      // a well-formed signature that does not belong to this file and key
    Unverifiable,  // the file, the key or the library failed: nothing was verified
};

// SHA-256 of the file at `path`, read in pieces (never held whole); `perPiece`
// (may be empty) runs after each piece, so that a caller can service its
// message queue while a large file is digested. The 32 bytes go to `digest`.
// False with a reason in `error` when the file cannot be read to its end or
// the library is missing.
bool Sha256OfFile(const std::string& path, std::string& digest, std::string& error,
                  const std::function<void()>& perPiece = {});

// Checks `signatureRS` (64 bytes r||s) of the file at `path` against the
// public key `publicKeyXY` (64 bytes X||Y). `error` names the reason for every
// result but Verified.
SignatureCheck VerifyFileSignature(const std::string& path, const std::string& publicKeyXY,
                                   const std::string& signatureRS, std::string& error,
                                   const std::function<void()>& perPiece = {});

// The same from the text lines (base64), as they stand in settings files:
// a line that does not parse gives Unverifiable with the parser's reason.
SignatureCheck VerifyFileSignatureLines(const std::string& path, const std::string& publicKeyLine,
                                        const std::string& signatureLine, std::string& error,
                                        const std::function<void()>& perPiece = {});

}  // namespace kx
#endif
