// Finding the end of the plain part of a JSON string: the first byte that is
// a quote, a backslash, a control character or not ASCII. Strings are most
// of a metadata text (base64 of keys, ciphertexts and signatures), so this
// is the reader's inner loop.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kiv {

// A byte that stands for itself inside a string and needs no further look.
inline bool is_plain_string_byte(uint8_t c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// The first byte in [p, end) that is not plain, or `end`; for long runs.
const uint8_t* skip_long_plain_string_bytes(const uint8_t* p, const uint8_t* end);

// The same, for any run. Most strings (names, IVs, tags) end within 16
// bytes, which one look settles here, without a call.
inline const uint8_t* skip_plain_string_bytes(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
    if (end - p >= 16) {
        // Compared as signed bytes, everything from 0x80 up is negative, so
        // one "less than 0x20" finds both the controls and non-ASCII bytes.
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i stop = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
            _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(stop));
        if (mask != 0) return p + __builtin_ctz(mask);
        return skip_long_plain_string_bytes(p + 16, end);
    }
#endif
    while (p != end && is_plain_string_byte(*p)) ++p;
    return p;
}

}  // namespace kiv
