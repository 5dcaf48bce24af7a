// Finding the end of the plain part of a JSON string: the first byte that is
// a quote, a backslash, a control character or not ASCII. Strings are most
// of a metadata text (base64 of keys, ciphertexts and signatures), so this
// is the reader's inner loop.
#pragma once

#include <cstdint>

namespace kiv {

// A byte that stands for itself inside a string and needs no further look.
inline bool is_plain_string_byte(uint8_t c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// The first byte in [p, end) that is not plain, or `end`.
const uint8_t* skip_plain_string_bytes(const uint8_t* p, const uint8_t* end);

}  // namespace kiv
