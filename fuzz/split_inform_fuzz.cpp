// Fuzz target for SplitInformText: an inform file as a server may send it
// (plain or scrambled, any number of "|" fields, binary data) split into its
// token and its body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "package/packx.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string token = "x", body = "y";
    kx::SplitInformText(text, token, body);
    // A body comes only from after the fourth "|" of the (unscrambled) text,
    // so it can never be longer than the text itself when that is plain.
    if (text.find("Scrambled=") == std::string::npos && body.size() > text.size()) std::abort();
    return 0;
}
