/*
 * Decodes a text one code point at a time and rebuilds it with control and reordering characters
 * spelled in hexadecimal. shown_text() walks the bytes, escaped() picks what is spelled out, and
 * append_hex() writes the digits.
 */
#include "shown_text.hpp"

#include "bytes/bytes.hpp"
#include "bytes/hex.hpp"
#include "bytes/utf8.hpp"

namespace kiv::cli {
namespace {

bool escaped(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void append_hex(std::string& out, const char* prefix, uint32_t value, int digits) {
    out += prefix;
    // Highest digit first: 0x202e with 4 digits shifts by 12, 8, 4 and 0.
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += HEX_DIGITS[(value >> shift) & 0xF];
}

}  // namespace

std::string shown_text(std::string_view text) {
    std::string out;
    size_t characters = 0;
    std::span<const uint8_t> rest = as_bytes(text);
    while (!rest.empty()) {
        const Utf8Step step = next_code_point(rest);
        // An ill-formed sequence is shown byte by byte, each a character.
        const size_t length = step.ok ? step.length : 1;
        // Past the limit the loop still decodes to the end, so that the closing note can give the
        // full count: 1001 characters show 1000 and "(1001 characters)".
        if (++characters <= SHOWN_TEXT_LIMIT) {
            if (!step.ok) {
                append_hex(out, "\\x", rest[0], 2);
            } else if (!escaped(step.code_point)) {
                out.append(as_text(rest.first(length)));
            } else if (step.code_point < 0x80) {
                append_hex(out, "\\x", step.code_point, 2);
            } else {
                append_hex(out, "\\u", step.code_point, 4);
            }
        }
        rest = rest.subspan(length);
    }
    if (characters > SHOWN_TEXT_LIMIT) out += "\u2026 (" + std::to_string(characters) + " characters)";
    return out;
}

}  // namespace kiv::cli
