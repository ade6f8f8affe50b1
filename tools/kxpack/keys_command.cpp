// kxpack keygen / kxpack sign: the publisher's key pair and signatures of
// update files, made with OpenSSL's libcrypto. The text forms are those the
// stub reads (agent/signature_core.h): base64 of X||Y and of r||s.
#include <cstdio>
#include <string>
#include <vector>

#include "agent/signature_core.h"
#include "kxpack.h"

#ifdef KX_WITH_OPENSSL
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#endif

namespace kx {

void PrintKeygenHelp() {
    std::printf(
        "kxpack keygen --out NAME\n"
        "  Makes an ECDSA P-256 key pair for signing update files. Writes the private key\n"
        "  to NAME (PEM, readable by its owner only; an existing file is not replaced) and\n"
        "  prints the public key as one base64 line (the 64 bytes X||Y): the line that the\n"
        "  installation writes as UpdatePublicKey in section [Security] of the .original\n"
        "  file, or gives to kxpack build --setup-public-key.\n");
}

void PrintSignHelp() {
    std::printf(
        "kxpack sign --key KEY FILE\n"
        "  Prints the ECDSA P-256 signature of the SHA-256 of the whole FILE as one base64\n"
        "  line (the 64 bytes r||s), made with the private key KEY (PEM) of kxpack keygen:\n"
        "  the value of SignatureOfUpdateFile or SignatureOfInformFile in the .INFO file,\n"
        "  or the content of the \".sig\" file beside an internet setup's setup file.\n");
}

#ifdef KX_WITH_OPENSSL

namespace {

// Pops only the earliest error on OpenSSL's per-thread queue; code zero means the queue was empty.
std::string OpenSslError() {
    const unsigned long code = ERR_get_error();
    if (!code) return "unknown OpenSSL failure";
    char buf[256];
    ERR_error_string_n(code, buf, sizeof buf);
    return buf;
}

// Owns one key and frees it when it leaves scope, so every early return in Keygen and Sign
// releases the key; EVP_PKEY_free accepts null.
struct KeyHolder {
    EVP_PKEY* key = nullptr;
    ~KeyHolder() { EVP_PKEY_free(key); }
};

// The two coordinates of the key's public point, 32 bytes each, big-endian.
bool PublicPair(EVP_PKEY* key, std::string& xy, std::string& error) {
    // Both start as null so the BN_free calls below are harmless when a parameter could not be
    // read.
    BIGNUM* x = nullptr;
    BIGNUM* y = nullptr;
    bool ok = EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_X, &x) == 1 &&
              EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_EC_PUB_Y, &y) == 1;
    unsigned char buf[kEcP256PairSize];
    // Short-circuiting skips the conversion when either coordinate was not read. BN_bn2binpad
    // left-pads with zeros, so a coordinate whose top byte is zero still fills exactly 32 bytes; a
    // number too large for 32 bytes returns -1 and fails the comparison.
    ok = ok && BN_bn2binpad(x, buf, kEcP256NumberSize) == int(kEcP256NumberSize) &&
         BN_bn2binpad(y, buf + kEcP256NumberSize, kEcP256NumberSize) == int(kEcP256NumberSize);
    if (ok) xy.assign(reinterpret_cast<char*>(buf), sizeof buf);
    else error = "cannot read the public point: " + OpenSslError();
    BN_free(x);
    BN_free(y);
    return ok;
}

// A private key of the curve P-256, read from a PEM file.
bool ReadP256Key(const std::string& path, KeyHolder& holder, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = "cannot open the key file " + path;
        return false;
    }
    // No passphrase callback or user data is passed, only the file.
    holder.key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (!holder.key) {
        error = path + " holds no private key in PEM form (" + OpenSslError() + ")";
        return false;
    }
    char group[64] = {0};
    size_t len = 0;
    // The curve is checked because the r||s and X||Y forms assume 32-byte numbers. OpenSSL names
    // P-256 "prime256v1". If either test before the name fails, the name comparison is skipped.
    if (!EVP_PKEY_is_a(holder.key, "EC") ||
        EVP_PKEY_get_utf8_string_param(holder.key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &len) != 1 ||
        std::string(group) != "prime256v1") {
        error = path + " is not an ECDSA key of the curve P-256";
        return false;
    }
    return true;
}

int Keygen(const std::string& out) {
    // Reports an existing file before any key is made. An existing file that cannot be opened for
    // reading passes this check but is still refused by the "wx" open below.
    if (FILE* existing = std::fopen(out.c_str(), "rb")) {
        std::fclose(existing);
        PrintError(out + " exists already; a private key is never overwritten");
        return kExitFailed;
    }
    KeyHolder holder;
    holder.key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    std::string xy, error;
    if (!holder.key) {
        PrintError("key generation failed: " + OpenSslError());
        return kExitFailed;
    }
    if (!PublicPair(holder.key, xy, error)) {
        PrintError(error);
        return kExitFailed;
    }
    // Owner-only from the start: the file never exists with wider rights.
    const mode_t old = umask(077);
    // The "x" flag makes the open fail when the file exists, so a file created after the check
    // above is still never overwritten.
    FILE* f = std::fopen(out.c_str(), "wx");
    umask(old);
    if (!f) {
        PrintError("cannot create " + out);
        return kExitFailed;
    }
    const bool written = PEM_write_PrivateKey(f, holder.key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        // A partial key file is removed so that a retry is not refused by the existence check.
        std::remove(out.c_str());
        PrintError("cannot write " + out);
        return kExitFailed;
    }
    // The public key is printed only after its private key is safely on disk.
    std::printf("%s\n", EncodeBase64(xy).c_str());
    return kExitOk;
}

int Sign(const std::string& keyPath, const std::string& file) {
    KeyHolder holder;
    std::string error;
    if (!ReadP256Key(keyPath, holder, error)) {
        PrintError(error);
        return kExitFailed;
    }
    FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) {
        PrintError("cannot open " + file);
        return kExitFailed;
    }
    // The file is hashed in 64 KiB pieces, so a large update file is never held whole in memory;
    // the loop ends at end of file, on a read error, or when an update fails.
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, holder.key) == 1;
    std::vector<unsigned char> buf(1 << 16);
    size_t n = 0;
    while (ok && (n = std::fread(buf.data(), 1, buf.size(), f)) > 0) ok = EVP_DigestSignUpdate(ctx, buf.data(), n) == 1;
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);
    // A read error is checked on its own so that a file read only in part is never signed.
    if (readError) {
        EVP_MD_CTX_free(ctx);
        PrintError("cannot read " + file);
        return kExitFailed;
    }
    size_t derSize = 0;
    // The first call gives the largest possible DER size, and the second fills the buffer and sets
    // derSize to the real length, which may be smaller.
    ok = ok && EVP_DigestSignFinal(ctx, nullptr, &derSize) == 1;
    std::vector<unsigned char> der(derSize);
    ok = ok && EVP_DigestSignFinal(ctx, der.data(), &derSize) == 1;
    EVP_MD_CTX_free(ctx);
    // The DER sequence of the two numbers becomes r||s, each in 32 bytes.
    const unsigned char* p = der.data();
    // The DER integers vary in length (a leading zero byte is dropped or a sign byte added), so
    // they are parsed and each padded to a fixed 32 bytes, giving 64 bytes in all.
    ECDSA_SIG* sig = ok ? d2i_ECDSA_SIG(nullptr, &p, long(derSize)) : nullptr;
    unsigned char rs[kEcP256PairSize];
    ok = sig && BN_bn2binpad(ECDSA_SIG_get0_r(sig), rs, kEcP256NumberSize) == int(kEcP256NumberSize) &&
         BN_bn2binpad(ECDSA_SIG_get0_s(sig), rs + kEcP256NumberSize, kEcP256NumberSize) == int(kEcP256NumberSize);
    ECDSA_SIG_free(sig);
    if (!ok) {
        PrintError("signing failed: " + OpenSslError());
        return kExitFailed;
    }
    std::printf("%s\n", EncodeBase64(std::string(reinterpret_cast<char*>(rs), sizeof rs)).c_str());
    return kExitOk;
}

}  // namespace

#endif  // KX_WITH_OPENSSL

// Only "--out NAME" is accepted; "--out" given last, with no name, falls into the error branch as
// an unexpected argument.
int RunKeygenCommand(const std::vector<std::string>& args) {
    std::string out;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            PrintKeygenHelp();
            return kExitOk;
        }
        if (args[i] == "--out" && i + 1 < args.size()) out = args[++i];
        else {
            PrintError("unexpected argument \"" + args[i] + "\" (see kxpack keygen --help)");
            return kExitUsage;
        }
    }
    if (out.empty()) {
        PrintError("keygen needs --out NAME (see kxpack keygen --help)");
        return kExitUsage;
    }
#ifdef KX_WITH_OPENSSL
    // Arguments are checked even without OpenSSL, so a bad command line still exits with 2 rather
    // than 1.
    return Keygen(out);
#else
    PrintError("this kxpack was built without OpenSSL: use the Linux kxpack to make keys");
    return kExitFailed;
#endif
}

int RunSignCommand(const std::vector<std::string>& args) {
    std::string key, file;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--help" || args[i] == "-h") {
            PrintSignHelp();
            return kExitOk;
        }
        if (args[i] == "--key" && i + 1 < args.size()) key = args[++i];
        else if (file.empty() && args[i].rfind("--", 0) != 0) file = args[i];
        else {
            PrintError("unexpected argument \"" + args[i] + "\" (see kxpack sign --help)");
            return kExitUsage;
        }
    }
    if (key.empty() || file.empty()) {
        PrintError("sign needs --key KEY and a FILE (see kxpack sign --help)");
        return kExitUsage;
    }
#ifdef KX_WITH_OPENSSL
    return Sign(key, file);
#else
    PrintError("this kxpack was built without OpenSSL: use the Linux kxpack to sign");
    return kExitFailed;
#endif
}

}  // namespace kx
