// What every exported function shares: the handle type, and the rules for
// memory that crosses the C boundary (malloc'd, exactly sized, and fatal
// rather than reported when it cannot be had).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "format/binary_format.hpp"
#include "kiv_binary_format.h"

// The opaque handle of the C interface: a heap record owned by the caller.
struct KivBinaryFormat {
    kiv::KivBinaryFormat record;
};

namespace kiv::c_api {

// Runs `body`, turning any exception (in practice only std::bad_alloc) into
// the end of the process, so that nothing ever unwinds into C code.
template <class Body>
auto guarded(Body&& body) noexcept -> decltype(body()) {
    try {
        return body();
    } catch (...) {
        std::abort();
    }
}

// Lengths beyond PTRDIFF_MAX are a limit callers must respect; we stop the
// process rather than let pointer arithmetic on them misbehave.
inline size_t checked_length(uint64_t length) noexcept {
    if (length > static_cast<uint64_t>(PTRDIFF_MAX)) std::abort();
    return static_cast<size_t>(length);
}

// `size` bytes of malloc'd memory; size must not be 0.
inline uint8_t* allocate(size_t size) noexcept {
    void* p = std::malloc(size);
    if (p == nullptr) std::abort();
    return static_cast<uint8_t*>(p);
}

inline Bytes copy_in(const uint8_t* bytes, size_t length) {
    checked_length(length);
    return Bytes(bytes, bytes + length);
}

inline char* new_string(std::string_view text) noexcept {
    char* out = reinterpret_cast<char*>(allocate(text.size() + 1));
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

inline ByteBuffer empty_buffer() noexcept { return ByteBuffer{nullptr, 0, 0}; }

// A successful empty result: a non-NULL address that owns nothing.
inline ByteBuffer zero_length_buffer() noexcept {
    return ByteBuffer{reinterpret_cast<uint8_t*>(uintptr_t{1}), 0, 0};
}

// Where a constructor reports the text of its error: a caller's `char**` that
// may be NULL (then nothing is ever written to it). Otherwise it is cleared
// on entry, so success and failures without a text leave NULL there.
class ErrorText {
public:
    explicit ErrorText(char** out) noexcept : out_(out) {
        if (out_ != nullptr) *out_ = nullptr;
    }
    // Hands the error's text to the caller; returns the NULL handle to return.
    ::KivBinaryFormat* fail(const CryptoError& error) const noexcept {
        if (out_ != nullptr) *out_ = new_string(error.message());
        return nullptr;
    }

private:
    char** out_;
};

}  // namespace kiv::c_api
