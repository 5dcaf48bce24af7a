// SHA-256 fed in pieces, so that a container's checksum is computed in one
// pass over its parts without assembling them. The state lives inside the
// object (no allocation per digest); libcrypto does the hashing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kiv {

class Sha256 {
public:
    using Digest = std::array<uint8_t, 32>;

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
    void final_to(std::span<uint8_t, 32> out) noexcept;

    // Digest of one contiguous range.
    static Digest of(std::span<const uint8_t> bytes) noexcept;
    // Whether the digest of `bytes` is `expected`.
    static bool matches(std::span<const uint8_t> bytes, std::span<const uint8_t, 32> expected) noexcept;

    // Room for libcrypto's SHA256_CTX (112 bytes with 4-byte words); sha256.cpp
    // checks that it fits.
    static constexpr size_t STATE_SIZE = 128;

private:
    alignas(8) unsigned char state_[STATE_SIZE];
};

}  // namespace kiv
