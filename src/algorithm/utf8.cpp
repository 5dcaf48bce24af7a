#include "algorithm/utf8.hpp"

namespace kiv::unicode {

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            out.push_back(lead);
            ++i;
            continue;
        }
        // Well-formed sequences: the lead byte fixes the number of trailing
        // bytes and narrows the range allowed for the first of them, which is
        // what excludes overlong forms, surrogates and values above U+10FFFF.
        int trailing = 0;
        char32_t value = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            trailing = 1;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            trailing = 2;
            value = lead & 0x0F;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            trailing = 3;
            value = lead & 0x07;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            out.push_back(kReplacementCharacter);
            ++i;
            continue;
        }
        std::size_t next = i + 1;
        bool complete = true;
        for (int k = 0; k < trailing; ++k, ++next) {
            if (next >= text.size()) {
                complete = false;
                break;
            }
            const auto byte = static_cast<unsigned char>(text[next]);
            if (byte < low || byte > high) {
                complete = false;  // this byte is not consumed: it may start the next character
                break;
            }
            value = (value << 6) | (byte & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        out.push_back(complete ? value : kReplacementCharacter);
        i = next;
    }
    return out;
}

}  // namespace kiv::unicode
