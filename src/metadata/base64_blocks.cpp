// The vector forms of base64 (after Muła and Lemire): symbols are classified
// and translated with byte shuffles over 16-entry tables, and 6-bit values
// are packed or spread with multiplies and one more shuffle. Elsewhere the
// functions do nothing and the scalar code does everything.
#include "base64_blocks.hpp"

#include "cpu_features.hpp"

#if KIV_X86_64_VECTORS
#include <immintrin.h>
#endif

namespace kiv::base64_blocks {

#if KIV_X86_64_VECTORS
namespace {

// Per 128-bit lane: the 12 input bytes b0..b11 as four 32-bit groups
// [b1 b0 b2 b1], ..., then each group's four 6-bit values moved to the low
// bits of its four bytes.
__attribute__((target("avx2"))) __m256i spread_6_bits(__m256i in) {
    const __m256i groups = _mm256_shuffle_epi8(
        in, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                             1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    // Values 1 and 3 of each group (bits 10-15 and 22-27) down by 10 and 6;
    // values 2 and 4 (bits 4-9 and 16-21) up by 4 and 8.
    const __m256i odd = _mm256_mulhi_epu16(_mm256_and_si256(groups, _mm256_set1_epi32(0x0FC0FC00)),
                                           _mm256_set1_epi32(0x04000040));
    const __m256i even = _mm256_mullo_epi16(_mm256_and_si256(groups, _mm256_set1_epi32(0x003F03F0)),
                                            _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(odd, even);
}

// Values 0..63 to symbols, by adding the offset of each value's range:
// A-Z +65, a-z +71, 0-9 -4, '+' -19, '/' -16.
__attribute__((target("avx2"))) __m256i to_symbols(__m256i values) {
    const __m256i offsets = _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0,  //
                                             65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    // 0 for A-Z, 1 for a-z, 2..11 for the digits, 12 for '+', 13 for '/'.
    __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    range = _mm256_sub_epi8(range, _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
    return _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range));
}

__attribute__((target("avx2"))) size_t encode_avx2(const uint8_t* in, size_t size, char* out) {
    size_t done = 0;
    // Each lane reads 16 bytes to use 12: the last block needs 4 to spare.
    for (; size - done >= ENCODE_READ; done += BLOCK_BYTES, out += BLOCK_SYMBOLS) {
        const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + done + 12),
                                                  reinterpret_cast<const __m128i*>(in + done));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), to_symbols(spread_6_bits(bytes)));
    }
    return done;
}

// The symbols' values in the low 6 bits of each byte, or false when any
// byte is no symbol. A byte is a symbol when the classes of its high and low
// nibbles (bit sets looked up in two tables) share no bit.
__attribute__((target("avx2"))) bool to_values(__m256i& symbols) {
    const __m256i low_classes = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,  //
                                                 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A,  //
                                                 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,  //
                                                 0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i high_classes = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,  //
                                                  0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,  //
                                                  0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,  //
                                                  0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    // Offsets by high nibble; '/' shares its high nibble with '+' and is told
    // apart by moving it one entry down.
    const __m256i offsets = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                             0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    // 0x2F keeps the nibble (the shuffles ignore bit 5) and is also '/'.
    const __m256i mask_2f = _mm256_set1_epi8(0x2F);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(symbols, 4), mask_2f);
    const __m256i low = _mm256_and_si256(symbols, mask_2f);
    if (!_mm256_testz_si256(_mm256_shuffle_epi8(low_classes, low), _mm256_shuffle_epi8(high_classes, high)))
        return false;
    const __m256i slash = _mm256_cmpeq_epi8(symbols, mask_2f);
    symbols = _mm256_add_epi8(symbols, _mm256_shuffle_epi8(offsets, _mm256_add_epi8(slash, high)));
    return true;
}

// Four 6-bit values per 32-bit group to three bytes, the 24 bytes of the
// block first in the register.
__attribute__((target("avx2"))) __m256i pack_6_bits(__m256i values) {
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i lanes = _mm256_shuffle_epi8(
        groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    return _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

__attribute__((target("avx2"))) size_t decode_avx2(const char* text, size_t symbols, uint8_t* out,
                                                   size_t out_room) {
    size_t done = 0;
    for (; symbols - done >= BLOCK_SYMBOLS && out_room >= DECODE_WRITE;
         done += BLOCK_SYMBOLS, out += BLOCK_BYTES, out_room -= BLOCK_BYTES) {
        __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + done));
        if (!to_values(block)) break;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), pack_6_bits(block));
    }
    return done;
}

}  // namespace

size_t encode_blocks(const uint8_t* in, size_t size, char* out) {
    return cpu_has_avx2() ? encode_avx2(in, size, out) : 0;
}

size_t decode_blocks(const char* text, size_t symbols, uint8_t* out, size_t out_room) {
    return cpu_has_avx2() ? decode_avx2(text, symbols, out, out_room) : 0;
}

#else

size_t encode_blocks(const uint8_t*, size_t, char*) { return 0; }
size_t decode_blocks(const char*, size_t, uint8_t*, size_t) { return 0; }

#endif

}  // namespace kiv::base64_blocks
