// SHA-256 over OpenSSL's EVP interface, fed in pieces so that a container's
// checksum is computed in one pass over its parts without assembling them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

struct evp_md_ctx_st;

namespace kiv {

class Sha256 {
public:
    using Digest = std::array<uint8_t, 32>;

    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    // A moved-from object may only be destroyed or assigned to.
    Sha256(Sha256&& other) noexcept;
    Sha256& operator=(Sha256&& other) noexcept;

    void update(std::span<const uint8_t> bytes);
    // The digest of everything fed so far; the object is spent afterwards.
    Digest final();

    // Digest of one contiguous range.
    static Digest of(std::span<const uint8_t> bytes);

private:
    evp_md_ctx_st* ctx_;
};

}  // namespace kiv
