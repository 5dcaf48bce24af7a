#include "bytes/utf8.hpp"

namespace kiv {

Utf8Step next_code_point(std::span<const uint8_t> text) noexcept {
    const uint8_t lead = text[0];
    if (lead < 0x80) return {true, lead, 1};
    // The lead byte fixes the number of continuation bytes and narrows the
    // range allowed for the first of them, which is what excludes overlong
    // forms, surrogates and values above U+10FFFF.
    size_t continuation = 0;
    char32_t value = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // overlong
        if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation = 3;
        value = lead & 0x07;
        if (lead == 0xF0) low = 0x90;   // overlong
        if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
        return {false, 0, 0};
    }
    for (size_t i = 1; i <= continuation; ++i) {
        if (i == text.size()) return {false, 0, i};
        const uint8_t byte = text[i];
        if (byte < low || byte > high) return {false, 0, i};
        value = (value << 6) | (byte & 0x3F);
        low = 0x80;
        high = 0xBF;
    }
    return {true, value, continuation + 1};
}

}  // namespace kiv
