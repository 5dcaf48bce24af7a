// One step of UTF-8 decoding, shared by every reader of text. What to do with
// ill-formed input is the caller's policy: the JSON reader refuses it, the
// algorithm-name reader replaces it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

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

// What stands in for ill-formed input, and its UTF-8 form.
inline constexpr char32_t REPLACEMENT_CHARACTER = U'\uFFFD';
inline constexpr std::string_view REPLACEMENT_CHARACTER_UTF8 = "\xEF\xBF\xBD";

// Decodes all of `text` without ever failing: calls on_code_point(c, bytes)
// for each code point c with the bytes it was read from, in order. Each
// maximal ill-formed subpart (an invalid lead byte, a truncated sequence, an
// overlong form, a surrogate or a value above U+10FFFF) comes as one
// REPLACEMENT_CHARACTER with empty `bytes`, and decoding resumes at the first
// byte that was not part of it.
template <class OnCodePoint>
void decode_utf8_replacing(std::span<const uint8_t> text, OnCodePoint&& on_code_point) {
    while (!text.empty()) {
        const Utf8Step step = next_code_point(text);
        if (step.ok) {
            on_code_point(step.code_point, text.first(step.length));
        } else {
            on_code_point(REPLACEMENT_CHARACTER, std::span<const uint8_t>());
        }
        // A byte that broke a sequence is not consumed: it may start the next one.
        text = text.subspan(step.length == 0 ? 1 : step.length);
    }
}

}  // namespace kiv
