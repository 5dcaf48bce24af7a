// Hexadecimal byte strings as typed on a command line.
#pragma once

#include <optional>
#include <string_view>

#include "bytes/bytes.hpp"
#include "bytes/hex.hpp"

namespace kiv::cli {

// Two digits per byte, either case, nothing else; "" is the empty string.
inline std::optional<Bytes> parse_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = hex_digit_value(text[i]);
        const int low = hex_digit_value(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return out;
}

}  // namespace kiv::cli
