#include "format/sha256.hpp"

#include <cstdlib>
#include <utility>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace kiv {
namespace {

// OpenSSL failing to allocate or to find its built-in SHA-256 means the
// process cannot go on (like any other exhausted allocation); it is never
// reported to callers as a format error.
[[noreturn]] void fatal() { std::abort(); }

// Fetched once and shared read-only by every thread. The library must not
// read OpenSSL's configuration file, so libcrypto is initialised without it
// before the first fetch.
const EVP_MD* sha256_method() {
    static const EVP_MD* const method = [] {
        if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1) fatal();
        const EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        if (md == nullptr) fatal();
        return md;
    }();
    return method;
}

}  // namespace

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (ctx_ == nullptr || EVP_DigestInit_ex(ctx_, sha256_method(), nullptr) != 1) fatal();
}

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

Sha256::Sha256(Sha256&& other) noexcept : ctx_(std::exchange(other.ctx_, nullptr)) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
    if (this != &other) {
        EVP_MD_CTX_free(ctx_);
        ctx_ = std::exchange(other.ctx_, nullptr);
    }
    return *this;
}

void Sha256::update(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return;
    if (EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()) != 1) fatal();
}

Sha256::Digest Sha256::final() {
    Digest out{};
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx_, out.data(), &len) != 1 || len != out.size()) fatal();
    return out;
}

Sha256::Digest Sha256::of(std::span<const uint8_t> bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.final();
}

}  // namespace kiv
