// Bounds-checked UTF-8 decoding for text that arrives from users.
#pragma once

#include <string>
#include <string_view>

namespace kiv::unicode {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// Decodes `text` into code points. Ill-formed input never fails: each maximal
// ill-formed subpart (an invalid lead byte, a truncated sequence, an overlong
// form, a surrogate or a value above U+10FFFF) becomes one U+FFFD, and decoding
// resumes at the first byte that was not part of it.
std::u32string decode_utf8(std::string_view text);

}  // namespace kiv::unicode
