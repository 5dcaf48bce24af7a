// SHA-256 fed in pieces, so that a container's checksum is computed in one
// pass over its parts without assembling them. The state lives inside the
// object (no allocation per digest); libcrypto does the hashing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kiv {

// A SHA-256 digest: the checksum of a container.
using Digest = std::array<uint8_t, 32>;

class Sha256 {
public:

    Sha256() noexcept;
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    // A moved-from object may only be destroyed or assigned to.
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;

    void update(std::span<const uint8_t> bytes) noexcept;
    // The digest of everything fed so far; the object is spent afterwards.
    Digest final() noexcept;
    // The same, written straight to `out`.
    void final_to(std::span<uint8_t, sizeof(Digest)> out) noexcept;

    // Digest of one contiguous range.
    static Digest of(std::span<const uint8_t> bytes) noexcept;
    // Whether the digest of `bytes` is `expected`.
    static bool matches(std::span<const uint8_t> bytes, std::span<const uint8_t, sizeof(Digest)> expected) noexcept;

private:
    // libcrypto's SHA256_CTX, kept on the object (sha256.cpp checks that it fits).
    alignas(8) unsigned char state_[128];
};

}  // namespace kiv
