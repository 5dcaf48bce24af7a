#include "canonical_reader.hpp"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "canonical_layout.hpp"
#include "metadata/base64.hpp"

namespace kiv {
namespace {

uint64_t word_at(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// Whether `text` starts with `piece`, compared a word at a time (the last
// word overlapping the one before). The pieces are constants, so in line
// this comes out as a few compares, where memcmp would be a call.
[[gnu::always_inline]] inline bool same_text(const char* text, std::string_view piece) {
    const size_t n = piece.size();
    if (n < sizeof(uint64_t)) {
        for (size_t i = 0; i < n; ++i)
            if (text[i] != piece[i]) return false;
        return true;
    }
    for (size_t i = 0; i + sizeof(uint64_t) < n; i += sizeof(uint64_t))
        if (word_at(text + i) != word_at(piece.data() + i)) return false;
    return word_at(text + n - sizeof(uint64_t)) == word_at(piece.data() + n - sizeof(uint64_t));
}

class CanonicalText {
public:
    explicit CanonicalText(std::span<const uint8_t> text)
        : p_(reinterpret_cast<const char*>(text.data())), end_(p_ + text.size()) {}

    // Takes `piece` if the text goes on with it.
    [[gnu::always_inline]] bool take(std::string_view piece) {
        if (static_cast<size_t>(end_ - p_) < piece.size() || !same_text(p_, piece)) return false;
        p_ += piece.size();
        return true;
    }

    bool take(char c) {
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        return true;
    }

    // A quoted base64 text, decoded into `out`. The closing quote is the
    // next one: whatever lies before it must be base64, which leaves no room
    // for escapes, control characters or anything but ASCII.
    bool base64_string(Bytes& out) {
        if (!take('"')) return false;
        const char* q = next_quote();
        if (q == nullptr) return false;
        if (!base64_decode_canonical(std::string_view(p_, static_cast<size_t>(q - p_)), out)) return false;
        p_ = q + 1;
        return true;
    }

    bool at_end() const { return p_ == end_; }

private:
    // The next quote from p_ on, or null. Short texts (IVs, tags) end within
    // 16 bytes, which one look settles in line; memchr does the long ones.
    const char* next_quote() const {
#if defined(__SSE2__)
        if (end_ - p_ >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
            const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8('"'))));
            if (mask != 0) return p_ + __builtin_ctz(mask);
            return static_cast<const char*>(std::memchr(p_ + 16, '"', static_cast<size_t>(end_ - p_ - 16)));
        }
#endif
        return static_cast<const char*>(std::memchr(p_, '"', static_cast<size_t>(end_ - p_)));
    }

    const char* p_;
    const char* const end_;
};

}  // namespace

bool read_canonical_metadata(std::span<const uint8_t> text, KivMetadata& out) {
    using namespace canonical;
    CanonicalText t(text);
    EncParameters& enc = out.enc_params;
    if (!(t.take('{') && t.take(ENCRYPTION) && t.base64_string(enc.iv) && t.take(PARAMS) && t.take(EMPTY_MAP) &&
          t.take(TAG) && t.base64_string(enc.tag) && t.take('}')))
        return false;
    if (t.take(KEM)) {
        KemParameters& kem = out.kem_params.emplace();
        if (!(t.base64_string(kem.ciphertext) && t.take(PARAMS) && t.take(EMPTY_MAP) && t.take(PUBLIC_KEY) &&
              t.base64_string(kem.public_key) && t.take('}')))
            return false;
    }
    if (t.take(SIGNATURE)) {
        SigParameters& sig = out.sig_params.emplace();
        if (!(t.take(EMPTY_MAP) && t.take(PUBLIC_KEY) && t.base64_string(sig.public_key) && t.take(SIGNATURE_VALUE) &&
              t.base64_string(sig.signature) && t.take('}')))
            return false;
    }
    return t.take('}') && t.at_end();
}

}  // namespace kiv
