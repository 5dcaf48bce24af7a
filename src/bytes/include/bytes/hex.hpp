// Hexadecimal digits, written and read: error texts ("0x1f"), escapes in the
// metadata text ("\u001f") and byte strings typed on a command line.
#pragma once

#include <cstdint>
#include <string>

namespace kiv {

inline constexpr char HEX_DIGITS[] = "0123456789abcdef";

// The value of one hexadecimal digit in either case, or -1.
constexpr int hex_digit_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "0x" and `value` in lower-case digits, at least `min_digits` of them
// (zeros in front) and no other leading zeros: hex_number(0x701) is "0x701",
// hex_number(5, 2) is "0x05".
inline std::string hex_number(uint64_t value, int min_digits = 1) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = HEX_DIGITS[value & 0xF];
        value >>= 4;
    } while (value != 0);
    std::string out = "0x";
    for (int i = n; i < min_digits; ++i) out.push_back('0');
    while (n > 0) out.push_back(digits[--n]);
    return out;
}

}  // namespace kiv
