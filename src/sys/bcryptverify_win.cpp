// ECDSA P-256 / SHA-256 through bcrypt.dll, looked up at run time from the
// system folder like every optional library of the stub; no cryptographic
// code of our own.
#include "sys/bcryptverify.h"

#include <windows.h>
#include <bcrypt.h>

#include <cstdio>
#include <vector>

#include "agent/signature_core.h"
#include "sys/syslib.h"

namespace kx {

namespace {

// Every function is looked up by name in this system library each time Bcrypt::Load runs.
const char* const kBcrypt = "bcrypt.dll";
// bcrypt reports success as status 0.
constexpr NTSTATUS kStatusSuccess = 0;
// The one failure status mapped to Mismatch. Every other non-zero status counts as Unverifiable.
constexpr NTSTATUS kStatusInvalidSignature = static_cast<NTSTATUS>(0xC000A000L);
// The file is read in 64 KiB pieces. A 150000-byte file is read as 65536, 65536 and 18928 bytes,
// and perPiece runs three times.
constexpr DWORD kPieceSize = 64 * 1024;

// Function-pointer types matching the bcrypt exports that Load looks up.
typedef NTSTATUS(WINAPI* OpenAlgorithmProviderFn)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
typedef NTSTATUS(WINAPI* CloseAlgorithmProviderFn)(BCRYPT_ALG_HANDLE, ULONG);
typedef NTSTATUS(WINAPI* CreateHashFn)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);
typedef NTSTATUS(WINAPI* HashDataFn)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
typedef NTSTATUS(WINAPI* FinishHashFn)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
typedef NTSTATUS(WINAPI* DestroyHashFn)(BCRYPT_HASH_HANDLE);
typedef NTSTATUS(WINAPI* ImportKeyPairFn)(BCRYPT_ALG_HANDLE, BCRYPT_KEY_HANDLE, LPCWSTR, BCRYPT_KEY_HANDLE*, PUCHAR,
                                          ULONG, ULONG);
typedef NTSTATUS(WINAPI* DestroyKeyFn)(BCRYPT_KEY_HANDLE);
typedef NTSTATUS(WINAPI* VerifySignatureFn)(BCRYPT_KEY_HANDLE, VOID*, PUCHAR, ULONG, PUCHAR, ULONG, ULONG);

// The library's functions, all present or the set is unusable.
struct Bcrypt {
    // All nine pointers stay null until Load succeeds. A failed Load must not be followed by any
    // call through them.
    OpenAlgorithmProviderFn open = nullptr;
    CloseAlgorithmProviderFn close = nullptr;
    CreateHashFn createHash = nullptr;
    HashDataFn hashData = nullptr;
    FinishHashFn finishHash = nullptr;
    DestroyHashFn destroyHash = nullptr;
    ImportKeyPairFn importKeyPair = nullptr;
    DestroyKeyFn destroyKey = nullptr;
    VerifySignatureFn verify = nullptr;

    // Looks up all nine exports and accepts the set only when every one is present. A single
    // missing export gives false with one message, so no caller ever uses a partial set.
    bool Load(std::string& error) {
        open = reinterpret_cast<OpenAlgorithmProviderFn>(SystemProc(kBcrypt, "BCryptOpenAlgorithmProvider"));
        close = reinterpret_cast<CloseAlgorithmProviderFn>(SystemProc(kBcrypt, "BCryptCloseAlgorithmProvider"));
        createHash = reinterpret_cast<CreateHashFn>(SystemProc(kBcrypt, "BCryptCreateHash"));
        hashData = reinterpret_cast<HashDataFn>(SystemProc(kBcrypt, "BCryptHashData"));
        finishHash = reinterpret_cast<FinishHashFn>(SystemProc(kBcrypt, "BCryptFinishHash"));
        destroyHash = reinterpret_cast<DestroyHashFn>(SystemProc(kBcrypt, "BCryptDestroyHash"));
        importKeyPair = reinterpret_cast<ImportKeyPairFn>(SystemProc(kBcrypt, "BCryptImportKeyPair"));
        destroyKey = reinterpret_cast<DestroyKeyFn>(SystemProc(kBcrypt, "BCryptDestroyKey"));
        verify = reinterpret_cast<VerifySignatureFn>(SystemProc(kBcrypt, "BCryptVerifySignature"));
        if (open && close && createHash && hashData && finishHash && destroyHash && importKeyPair && destroyKey &&
            verify)
            return true;
        error = "the system's cryptography library (bcrypt.dll) is missing or incomplete";
        return false;
    }
};

// The status is written as eight hex digits. snprintf cuts the text at 95 characters instead of
// overflowing the buffer.
std::string StatusText(const char* what, NTSTATUS status) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s failed (status 0x%08lX)", what, static_cast<unsigned long>(status));
    return buf;
}

// An algorithm provider, closed when it goes out of scope.
struct Provider {
    // The Bcrypt it refers to must outlive this object. `handle` stays null unless `open` filled
    // it, and only a filled handle is closed.
    const Bcrypt& lib;
    BCRYPT_ALG_HANDLE handle = nullptr;
    explicit Provider(const Bcrypt& l) : lib(l) {}
    ~Provider() {
        if (handle) lib.close(handle, 0);
    }
};

}  // namespace

bool Sha256OfFile(const std::string& path, std::string& digest, std::string& error,
                  const std::function<void()>& perPiece) {
    // Both outputs are cleared first, so any failure leaves `digest` empty and `error` holding
    // only the new reason.
    digest.clear();
    error.clear();
    Bcrypt lib;
    if (!lib.Load(error)) return false;
    // FILE_SHARE_READ lets others read the file but not write to it while it is being digested.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = "cannot open " + path;
        return false;
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        error = "cannot read the size of " + path;
        return false;
    }
    Provider sha(lib);
    BCRYPT_HASH_HANDLE hash = nullptr;
    // If opening the provider fails, creating the hash is skipped. The Provider destructor closes
    // whatever was opened on every return.
    NTSTATUS status = lib.open(&sha.handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (status == kStatusSuccess) status = lib.createHash(sha.handle, &hash, nullptr, 0, nullptr, 0, 0);
    if (status != kStatusSuccess) {
        CloseHandle(file);
        error = StatusText("SHA-256", status);
        return false;
    }
    // Exactly the bytes the size promised: a file that grows or shrinks while
    // it is read is not the file that was signed.
    std::vector<unsigned char> piece(kPieceSize);
    uint64_t left = static_cast<uint64_t>(size.QuadPart);
    bool ok = true;
    while (ok && left > 0) {
        // The last piece asks for only the remaining bytes, never past the size read at the start.
        const DWORD want = left < kPieceSize ? static_cast<DWORD>(left) : kPieceSize;
        DWORD got = 0;
        // A short read counts as failure, so a file that shrank, or one that cannot be read, never
        // yields a digest.
        if (!ReadFile(file, piece.data(), want, &got, nullptr) || got != want) {
            error = "cannot read " + path + " to its end";
            ok = false;
            break;
        }
        // A hash failure sets `ok`, which ends the loop at its next test. This piece is still
        // subtracted and perPiece still runs once more.
        status = lib.hashData(hash, piece.data(), got, 0);
        if (status != kStatusSuccess) {
            error = StatusText("SHA-256", status);
            ok = false;
        }
        left -= got;
        if (perPiece) perPiece();
    }
    CloseHandle(file);
    unsigned char out[32];
    if (ok) {
        status = lib.finishHash(hash, out, sizeof out, 0);
        if (status != kStatusSuccess) {
            error = StatusText("SHA-256", status);
            ok = false;
        }
    }
    // The hash object is destroyed on every path after it was created, whether or not the digest
    // was finished.
    lib.destroyHash(hash);
    // The digest is the 32 raw bytes, not hex text.
    if (ok) digest.assign(reinterpret_cast<char*>(out), sizeof out);
    return ok;
}

SignatureCheck VerifyFileSignature(const std::string& path, const std::string& publicKeyXY,
                                   const std::string& signatureRS, std::string& error,
                                   const std::function<void()>& perPiece) {
    error.clear();
    // Sizes are checked before any file work, so malformed input costs no read of the file.
    if (publicKeyXY.size() != kEcP256PairSize || signatureRS.size() != kEcP256PairSize) {
        error = "public key and signature must hold 64 bytes each";
        return SignatureCheck::Unverifiable;
    }
    std::string digest;
    // The file is hashed first; this is the long step that runs perPiece. Its failure reason is
    // passed through unchanged.
    if (!Sha256OfFile(path, digest, error, perPiece)) return SignatureCheck::Unverifiable;
    Bcrypt lib;
    if (!lib.Load(error)) return SignatureCheck::Unverifiable;

    // BCRYPT_ECCPUBLIC_BLOB: magic, key size, then X and Y as they stand.
    std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB) + kEcP256PairSize);
    BCRYPT_ECCKEY_BLOB header;
    header.dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
    // cbKey is the size of one coordinate, so the blob is the header followed by the X bytes and
    // then the Y bytes.
    header.cbKey = kEcP256NumberSize;
    memcpy(blob.data(), &header, sizeof header);
    memcpy(blob.data() + sizeof header, publicKeyXY.data(), kEcP256PairSize);

    Provider ecdsa(lib);
    NTSTATUS status = lib.open(&ecdsa.handle, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
    if (status != kStatusSuccess) {
        error = StatusText("ECDSA P-256", status);
        return SignatureCheck::Unverifiable;
    }
    BCRYPT_KEY_HANDLE key = nullptr;
    // If the import fails there is no key to destroy, and the provider is closed by its
    // destructor.
    status = lib.importKeyPair(ecdsa.handle, nullptr, BCRYPT_ECCPUBLIC_BLOB, &key, blob.data(),
                               static_cast<ULONG>(blob.size()), 0);
    if (status != kStatusSuccess) {
        error = StatusText("importing the public key", status);
        return SignatureCheck::Unverifiable;
    }
    // Copied into a writable buffer because the verify function takes a non-const byte pointer.
    std::vector<unsigned char> rs(signatureRS.begin(), signatureRS.end());
    // What is verified is the 32-byte digest, not the file. The digest is always 32 bytes here, so
    // `&digest[0]` is valid.
    status = lib.verify(key, nullptr, reinterpret_cast<PUCHAR>(&digest[0]), static_cast<ULONG>(digest.size()),
                        rs.data(), static_cast<ULONG>(rs.size()), 0);
    // The key is destroyed before the status is examined, so every branch below has already
    // released it.
    lib.destroyKey(key);
    if (status == kStatusSuccess) return SignatureCheck::Verified;
    if (status == kStatusInvalidSignature) {
        error = "the signature does not match the file and the public key";
        return SignatureCheck::Mismatch;
    }
    error = StatusText("signature verification", status);
    return SignatureCheck::Unverifiable;
}

SignatureCheck VerifyFileSignatureLines(const std::string& path, const std::string& publicKeyLine,
                                        const std::string& signatureLine, std::string& error,
                                        const std::function<void()>& perPiece) {
    std::string xy, rs;
    // The key line is parsed before the signature line. The first parse failure returns with the
    // parser's reason, and the file is never read.
    if (!ParsePublicKeyLine(publicKeyLine, xy, error)) return SignatureCheck::Unverifiable;
    if (!ParseSignatureLine(signatureLine, rs, error)) return SignatureCheck::Unverifiable;
    return VerifyFileSignature(path, xy, rs, error, perPiece);
}

}  // namespace kx
