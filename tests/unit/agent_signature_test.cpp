// Key and signature lines of signed updates, and the acceptance rule.
#include <gtest/gtest.h>

#include <string>

#include "agent/signature_core.h"

using namespace kx;

namespace {

// The bytes run from first in steps of step, wrapping modulo 256 through the char conversion.
// Bytes(256, 0, 1) holds every byte value once, and Bytes(64, 1, 3) holds no zero byte.
std::string Bytes(size_t n, unsigned char first, unsigned char step) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += char(first + step * i);
    return s;
}

}  // namespace

// This uses the standard alphabet with '=' padding. The 256-byte run checks that every byte value
// survives a round trip.
TEST(Base64, Rfc4648VectorsBothWays) {
    const struct {
        const char* plain;
        const char* coded;
    } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& c : cases) {
        EXPECT_EQ(EncodeBase64(c.plain), c.coded) << c.plain;
        std::string back;
        ASSERT_TRUE(DecodeBase64(c.coded, back)) << c.coded;
        EXPECT_EQ(back, c.plain);
    }
    const std::string all = Bytes(256, 0, 1);
    std::string back;
    ASSERT_TRUE(DecodeBase64(EncodeBase64(all), back));
    EXPECT_EQ(back, all);
}

// Besides each listed fault, a refusal must leave the output empty, which is why bytes starts
// non-empty. Blanks and line ends around otherwise valid text are trimmed, as the final check
// shows.
TEST(Base64, GarbledTextIsRefused) {
    const char* bad[] = {
        "Zm9",        // not a multiple of 4
        "Zm9v!mFy",   // a character outside the alphabet
        "Zg==Zm9v",   // padding before the end
        "Z===",       // three padding characters
        "Zm=v",       // a character after "="
        "Zh==",       // bits after the last byte are not zero
        "Zm9=",       // same with one padding character
        "Zm9v Ym Fy", // a blank inside
        "Zm9v-_Fy",   // the URL alphabet
    };
    for (const char* text : bad) {
        std::string bytes = "left over";
        EXPECT_FALSE(DecodeBase64(text, bytes)) << text;
        EXPECT_TRUE(bytes.empty()) << text;
    }
    std::string bytes;
    EXPECT_TRUE(DecodeBase64("  Zm9v\r\n", bytes));
    EXPECT_EQ(bytes, "foo");
}

// A 64-byte value is accepted as both a key and a signature, with blanks and CRLF around the line
// tolerated.
TEST(KeyAndSignatureLines, SixtyFourBytesParse) {
    const std::string pair = Bytes(64, 1, 3);
    std::string out, error;
    ASSERT_TRUE(ParsePublicKeyLine(" " + EncodeBase64(pair) + "\r\n", out, error)) << error;
    EXPECT_EQ(out, pair);
    ASSERT_TRUE(ParseSignatureLine(EncodeBase64(pair), out, error)) << error;
    EXPECT_EQ(out, pair);
}

// Each refusal empties the output and puts a reason in error that must contain the case's
// fragment: empty, not base64, the wrong byte count, or zero. A key is refused only when all 64
// bytes are zero. A signature is also refused when either 32-byte half is zero. The last case
// keeps 87 of the 88 characters and appends '!'.
TEST(KeyAndSignatureLines, FaultsNameTheirReason) {
    std::string zeroR = Bytes(64, 1, 3);
    zeroR.replace(0, 32, std::string(32, '\0'));
    std::string zeroS = Bytes(64, 1, 3);
    zeroS.replace(32, 32, std::string(32, '\0'));
    const struct {
        std::string line;
        bool keyOk;
        bool sigOk;
        const char* reasonPart;
    } cases[] = {
        {"", false, false, "empty"},
        {"   \t", false, false, "empty"},
        {"not base64 at all", false, false, "not base64"},
        {EncodeBase64(Bytes(63, 1, 1)), false, false, "63 bytes"},
        {EncodeBase64(Bytes(65, 1, 1)), false, false, "65 bytes"},
        {EncodeBase64(Bytes(32, 1, 1)), false, false, "32 bytes"},
        {EncodeBase64(std::string(64, '\0')), false, false, "zero"},
        {EncodeBase64(zeroR), true, false, "zero number"},
        {EncodeBase64(zeroS), true, false, "zero number"},
        {EncodeBase64(Bytes(64, 1, 3)).substr(0, 87) + "!", false, false, "not base64"},
    };
    for (const auto& c : cases) {
        // out starts as "x" to prove that a failing parse empties it.
        std::string out = "x", error;
        EXPECT_EQ(ParsePublicKeyLine(c.line, out, error), c.keyOk) << c.line;
        if (!c.keyOk) {
            EXPECT_TRUE(out.empty());
            EXPECT_NE(error.find(c.reasonPart), std::string::npos) << c.line << ": " << error;
        }
        error.clear();
        out = "x";
        EXPECT_EQ(ParseSignatureLine(c.line, out, error), c.sigOk) << c.line;
        if (!c.sigOk) {
            EXPECT_TRUE(out.empty());
            EXPECT_NE(error.find(c.reasonPart), std::string::npos) << c.line << ": " << error;
        }
    }
}

// An empty or blank key selects token-only trust with no error. A valid 64-byte key selects signed
// mode and returns the key bytes. A key that does not parse as 64 bytes gives BadKey, an empty xy
// and an error text.
TEST(UpdateTrustRule, ModeFromTheConfiguredKey) {
    std::string xy, error;
    EXPECT_EQ(TrustModeOfKey("", xy, error), UpdateTrust::TokenOnly);
    EXPECT_EQ(TrustModeOfKey("  ", xy, error), UpdateTrust::TokenOnly);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(TrustModeOfKey(EncodeBase64(Bytes(64, 9, 1)), xy, error), UpdateTrust::Signed);
    EXPECT_EQ(xy, Bytes(64, 9, 1));
    EXPECT_EQ(TrustModeOfKey("AAAA", xy, error), UpdateTrust::BadKey);
    EXPECT_TRUE(xy.empty());
    EXPECT_FALSE(error.empty());
}

// Token-only mode follows the token flag alone and ignores the signature. Signed mode needs both
// flags true. A bad key refuses every file.
TEST(UpdateTrustRule, AcceptanceTable) {
    const struct {
        UpdateTrust mode;
        bool token, signature, accepted;
    } cases[] = {
        {UpdateTrust::TokenOnly, true, false, true},  {UpdateTrust::TokenOnly, false, true, false},
        {UpdateTrust::Signed, true, true, true},      {UpdateTrust::Signed, true, false, false},
        {UpdateTrust::Signed, false, true, false},    {UpdateTrust::BadKey, true, true, false},
        {UpdateTrust::BadKey, true, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AcceptDownloadedFile(c.mode, c.token, c.signature), c.accepted)
            << int(c.mode) << c.token << c.signature;
}
