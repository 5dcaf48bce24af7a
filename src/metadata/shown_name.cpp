/*
 * Turns text into printable ASCII for messages: a name of only letters, digits, '_' and '-' passes
 * unchanged, and any other is decoded from UTF-8 and written in quotes with JSON-style escapes.
 */
#include "metadata/shown_name.hpp"

#include <algorithm>

#include "bytes/bytes.hpp"
#include "bytes/hex.hpp"
#include "bytes/utf8.hpp"

namespace kiv {
namespace {

void append_code_unit(std::string& out, char32_t unit) {
    out += "\\u";
    // Four digits, highest first; bits above the low 16 would be dropped, so callers split larger
    // code points beforehand.
    for (int shift = 12; shift >= 0; shift -= 4) out += HEX_DIGITS[(unit >> shift) & 0xF];
}

void append_escaped(std::string& out, char32_t c) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\f': out += "\\f"; return;
        case '\r': out += "\\r"; return;
        default: break;
    }
    if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
    } else if (c > 0xFFFF) {
        // U+1F600 gives v = 0xF600, hence the surrogates 0xD83D and 0xDE00.
        const char32_t v = c - 0x10000;
        append_code_unit(out, 0xD800 + (v >> 10));
        append_code_unit(out, 0xDC00 + (v & 0x3FF));
    } else {
        append_code_unit(out, c);
    }
}

}  // namespace

std::string quoted_ascii(std::string_view text) {
    std::string out = "\"";
    decode_utf8_replacing(as_bytes(text), [&](char32_t c, std::span<const uint8_t>) { append_escaped(out, c); });
    out += '"';
    return out;
}

std::string shown_name(std::string_view name) {
    // An empty name is quoted so that it stays visible, and a name containing '.' so that it can't
    // pass for a path of two members.
    const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
    return plain ? std::string(name) : quoted_ascii(name);
}

}  // namespace kiv
