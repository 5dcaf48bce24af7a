// One step of UTF-8 decoding, shared by every reader of text. What to do with
// ill-formed input is the caller's policy: the JSON reader refuses it, the
// algorithm-name reader replaces it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace kiv {

struct Utf8Step {
    bool ok;
    // ok: the code point; otherwise 0.
    char32_t code_point;
    // ok: the length of the sequence (1 to 4). Otherwise the offset of the
    // first byte that cannot belong to a well-formed sequence starting here:
    // 0 for a byte that cannot lead one, the offset of a bad continuation
    // byte, or text.size() when the text ends inside the sequence. The bytes
    // before that offset form the maximal ill-formed subpart.
    size_t length;
};

// Decodes the sequence at the front of `text`, which must not be empty.
// Well-formed means the shortest form, no surrogates, nothing above U+10FFFF.
Utf8Step next_code_point(std::span<const uint8_t> text) noexcept;

}  // namespace kiv
