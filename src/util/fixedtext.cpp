// Exact fixed-point writing of a double, without the C library's printf: the
// digits are those of the binary value itself, rounded half to even at the
// last decimal, as a correctly rounding "%.*f" writes them.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "util/utils.h"

namespace kx {

namespace {

// Unsigned integer of any size, 32-bit words, least significant first.
using Big = std::vector<uint32_t>;

// Dropping high zero words makes an empty vector mean zero, which DecimalDigits and the odd test
// in ShiftRightRounded rely on.
void Trim(Big& a) {
    while (!a.empty() && a.back() == 0) a.pop_back();
}

void MulSmall(Big& a, uint32_t factor) {
    uint64_t carry = 0;
    for (uint32_t& w : a) {
        // (2^32-1)^2 plus a carry below 2^32 still fits in 64 bits.
        const uint64_t v = static_cast<uint64_t>(w) * factor + carry;
        w = static_cast<uint32_t>(v);
        carry = v >> 32;
    }
    if (carry) a.push_back(static_cast<uint32_t>(carry));
}

void ShiftLeft(Big& a, unsigned bits) {
    if (a.empty()) return;
    const unsigned words = bits / 32, rest = bits % 32;
    // The whole-word part is skipped here because shifting a 32-bit value by 32 is undefined;
    // whole zero words are inserted at the low end afterwards.
    if (rest) {
        uint32_t carry = 0;
        for (uint32_t& w : a) {
            const uint32_t next = w >> (32 - rest);
            w = (w << rest) | carry;
            carry = next;
        }
        if (carry) a.push_back(carry);
    }
    a.insert(a.begin(), words, 0u);
}

bool Bit(const Big& a, unsigned index) {
    const unsigned word = index / 32;
    // Bits beyond the stored words read as 0.
    return word < a.size() && ((a[word] >> (index % 32)) & 1u);
}

// True when any bit below `index` is set.
bool AnyBitBelow(const Big& a, unsigned index) {
    const unsigned words = index / 32;
    for (unsigned i = 0; i < words && i < a.size(); ++i)
        if (a[i]) return true;
    const unsigned rest = index % 32;
    return rest && words < a.size() && (a[words] & ((1u << rest) - 1u));
}

// a >> bits, rounded half to even.
void ShiftRightRounded(Big& a, unsigned bits) {
    if (bits == 0 || a.empty()) return;
    // `half` is the highest dropped bit and `sticky` is any lower one; rounding up needs half and
    // either sticky or an odd result. For example, 5 >> 1 (2.5) stays 2 and 7 >> 1 (3.5) becomes
    // 4.
    const bool half = Bit(a, bits - 1);
    const bool sticky = AnyBitBelow(a, bits - 1);
    const unsigned words = bits / 32, rest = bits % 32;
    if (words >= a.size()) {
        // When every word is shifted out, the result is zero, but half and sticky can still round
        // it up to 1 through the push_back below.
        a.clear();
    } else {
        a.erase(a.begin(), a.begin() + words);
        if (rest) {
            for (size_t i = 0; i < a.size(); ++i) {
                // The low `rest` bits of the next word move into the top of this one.
                const uint32_t high = i + 1 < a.size() ? a[i + 1] << (32 - rest) : 0u;
                a[i] = (a[i] >> rest) | high;
            }
        }
        Trim(a);
    }
    const bool odd = !a.empty() && (a[0] & 1u);
    if (half && (sticky || odd)) {
        // Increments with carry and stops at the first word that does not wrap to 0; when all
        // words wrap, a new top word 1 is added.
        for (uint32_t& w : a)
            if (++w != 0) return;
        a.push_back(1u);
    }
}

// Decimal digits of `a` ("0" for zero); `a` is used up.
std::string DecimalDigits(Big& a) {
    Trim(a);
    if (a.empty()) return "0";
    std::string digits;
    while (!a.empty()) {
        uint64_t rem = 0;
        // Long division by 10^9 from the top word; rem stays below 2^30, so (rem << 32) | a[i]
        // fits in 64 bits.
        for (size_t i = a.size(); i-- > 0;) {
            const uint64_t v = (rem << 32) | a[i];
            a[i] = static_cast<uint32_t>(v / 1000000000u);
            rem = v % 1000000000u;
        }
        Trim(a);
        // Digits come least significant first and are reversed at the end. Lower chunks always
        // give 9 digits, zeros included, and only the top chunk stops early so no leading zeros
        // appear.
        for (int k = 0; k < 9; ++k) {
            digits.push_back(static_cast<char>('0' + rem % 10));
            rem /= 10;
            if (a.empty() && rem == 0) break;
        }
    }
    return std::string(digits.rbegin(), digits.rend());
}

}  // namespace

std::string FixedText(double value, int decimals) {
    if (decimals < 0) decimals = 0;
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = (bits >> 63) != 0;
    const int exponentField = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
    // These texts ignore `decimals`.
    if (exponentField == 0x7FF) return mantissa ? (negative ? "-nan" : "nan") : (negative ? "-inf" : "inf");
    // value = mantissa * 2^exponent
    int exponent;
    // Subnormals have no implicit bit. Normal values add bit 52 and subtract 1075, which is the
    // bias 1023 plus 52 fraction bits; 1.0 gives mantissa 2^52 and exponent -52.
    if (exponentField == 0) {
        exponent = -1074;
    } else {
        mantissa |= uint64_t(1) << 52;
        exponent = exponentField - 1075;
    }
    // value * 10^decimals = mantissa * 5^decimals * 2^(exponent + decimals)
    Big n = {static_cast<uint32_t>(mantissa), static_cast<uint32_t>(mantissa >> 32)};
    Trim(n);
    // For 0.5 with 1 decimal: mantissa 2^52, exponent -53, so n = 5 * 2^52 and shift -52, which
    // gives 5, then "05" and "0.5".
    for (int i = 0; i < decimals; ++i) MulSmall(n, 5);
    const int shift = exponent + decimals;
    // A left shift is exact, so the right shift is the only place where rounding happens.
    if (shift >= 0)
        ShiftLeft(n, static_cast<unsigned>(shift));
    else
        ShiftRightRounded(n, static_cast<unsigned>(-shift));

    std::string digits = DecimalDigits(n);
    // Leading zeros keep at least one digit before the point: "5" with 2 decimals becomes "005"
    // and then "0.05".
    if (digits.size() < static_cast<size_t>(decimals) + 1)
        digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
    if (decimals > 0) digits.insert(digits.size() - static_cast<size_t>(decimals), 1, '.');
    // The sign comes from the bit alone, so -0.0, or -0.001 with 2 decimals, gives "-0.00".
    return negative ? "-" + digits : digits;
}

}  // namespace kx
