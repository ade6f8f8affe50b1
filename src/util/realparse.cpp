// Reading a real number from text. Kept apart from the other text helpers so
// that a program that never reads one does not link the C library's
// conversion.
#include <cstdlib>
#include <string>

#include "util/utils.h"

namespace kx {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

double ParseReal(const std::string& text, double def) {
    std::string t = Trim(text);
    if (t.find('.') == std::string::npos) t = ReplaceChar(t, ',', '.');
    t = ReplaceText(t, ",", "");
    // Accept only [sign] digits [. digits] [e [sign] digits] with at least one digit.
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t digits = 0;
    while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
    }
    if (digits == 0) return def;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < t.size() && IsDigit(t[i])) ++i, ++expDigits;
        if (expDigits == 0) return def;
    }
    if (i != t.size()) return def;
    // The text is checked above; strtod reads it with "." as decimal point
    // (the C locale: the program never changes it).
    char* end = nullptr;
    const double v = std::strtod(t.c_str(), &end);
    if (end != t.c_str() + t.size()) return def;
    return v;
}

}  // namespace kx
