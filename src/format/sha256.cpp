// libcrypto's low-level SHA-256 functions, kept on the object itself. The EVP
// interface would need a heap context per digest (or one kept per thread,
// state the core must not have), and its set-up costs about as much as
// hashing a small container; the low-level functions use the same
// hardware-accelerated block routine with no set-up at all. They are
// deprecated in OpenSSL 3 but still part of its API; this file is the only
// one that uses them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "format/sha256.hpp"

#include <cstring>
#include <new>

#include <openssl/sha.h>

namespace kiv {
namespace {

// The state lives in the object (state_) rather than behind a pointer: no
// allocation per digest.
static_assert(sizeof(SHA256_CTX) <= sizeof(Sha256) && alignof(SHA256_CTX) <= 8);
static_assert(SHA256_DIGEST_LENGTH == sizeof(Digest));

SHA256_CTX* context(unsigned char* state) noexcept { return std::launder(reinterpret_cast<SHA256_CTX*>(state)); }

}  // namespace

// The three functions cannot fail: they only compute on memory they are given
// (their return values are always 1).
Sha256::Sha256() noexcept { SHA256_Init(new (state_) SHA256_CTX); }

Sha256::~Sha256() = default;

// The state is a plain C struct: moving is copying it.
Sha256::Sha256(Sha256&& other) noexcept { new (state_) SHA256_CTX(*context(other.state_)); }

Sha256& Sha256::operator=(Sha256&& other) noexcept {
    if (this != &other) new (state_) SHA256_CTX(*context(other.state_));
    return *this;
}

void Sha256::update(std::span<const uint8_t> bytes) noexcept {
    if (!bytes.empty()) SHA256_Update(context(state_), bytes.data(), bytes.size());
}

Digest Sha256::final() noexcept {
    Digest out;
    final_to(out);
    return out;
}

void Sha256::final_to(std::span<uint8_t, sizeof(Digest)> out) noexcept { SHA256_Final(out.data(), context(state_)); }

Digest Sha256::of(std::span<const uint8_t> bytes) noexcept {
    Sha256 hash;
    hash.update(bytes);
    return hash.final();
}

bool Sha256::matches(std::span<const uint8_t> bytes, std::span<const uint8_t, sizeof(Digest)> expected) noexcept {
    const Digest computed = of(bytes);
    // Compared in the 32-bit words SHA256_Final stores the digest in: a wider
    // read of words just stored would wait until the stores are done. (A
    // word-by-word exit also keeps the compiler from merging the reads.)
    for (size_t i = 0; i < computed.size(); i += sizeof(uint32_t)) {
        uint32_t a, b;
        std::memcpy(&a, computed.data() + i, sizeof a);
        std::memcpy(&b, expected.data() + i, sizeof b);
        if (a != b) return false;
    }
    return true;
}

}  // namespace kiv
