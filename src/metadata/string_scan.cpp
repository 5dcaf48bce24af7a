/*
 * Steps over plain string bytes with AVX2 where the processor has it, 64 and then 32 at a time,
 * leaving tails and other processors to a byte loop.
 */
#include "string_scan.hpp"

#include "cpu_features.hpp"

#if KIV_X86_64_VECTORS
#include <immintrin.h>
#endif

namespace kiv {
namespace {

const uint8_t* skip_one_by_one(const uint8_t* p, const uint8_t* end) {
    while (p != end && is_plain_string_byte(*p)) ++p;
    return p;
}

#if KIV_X86_64_VECTORS

// As in skip_plain_string_bytes, 32 bytes at a time.
__attribute__((target("avx2"))) __m256i stops_avx2(const uint8_t* at) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    // AVX2 has no byte less-than, so the operands are swapped: 0x20 > v.
    return _mm256_or_si256(
        _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('"')), _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'))),
        _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), v));
}

__attribute__((target("avx2"))) const uint8_t* skip_avx2(const uint8_t* p, const uint8_t* end) {
    while (end - p >= 64) {
        // A stop in either half leaves p unmoved; the next loop locates it.
        if (!_mm256_testz_si256(_mm256_or_si256(stops_avx2(p), stops_avx2(p + 32)), _mm256_set1_epi8(-1))) break;
        p += 64;
    }
    while (end - p >= 32) {
        const auto mask = static_cast<uint32_t>(_mm256_movemask_epi8(stops_avx2(p)));
        // Bit i stands for p[i]: a lone quote at p[5] gives mask 0x20, hence p + 5. The count is
        // undefined for zero.
        if (mask != 0) return p + __builtin_ctz(mask);
        p += 32;
    }
    return skip_one_by_one(p, end);
}

#endif

}  // namespace

const uint8_t* skip_long_plain_string_bytes(const uint8_t* p, const uint8_t* end) {
#if KIV_X86_64_VECTORS
    if (end - p >= 32 && cpu_has_avx2()) return skip_avx2(p, end);
#endif
    return skip_one_by_one(p, end);
}

}  // namespace kiv
