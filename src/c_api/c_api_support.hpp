// What every exported function shares: the record's handle type, the rules
// for memory that crosses the C boundary (malloc'd, exactly sized, and fatal
// rather than reported when it cannot be had), error texts and return codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "algorithm/algorithm.hpp"
#include "error/result.hpp"
#include "format/binary_format.hpp"
#include "format/stream_result.hpp"
#include "metadata/metadata.hpp"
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

// A view of the caller's bytes. Zero bytes need no address, so a NULL pointer
// that a function allows with a zero length is never touched.
inline std::span<const uint8_t> input_span(const uint8_t* bytes, size_t length) noexcept {
    if (length == 0) return {};
    return {bytes, checked_length(length)};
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

// A caller-owned copy of `bytes`, exactly sized.
inline ByteBuffer copy_out(std::span<const uint8_t> bytes) noexcept {
    if (bytes.empty()) return zero_length_buffer();
    uint8_t* out = allocate(bytes.size());
    std::memcpy(out, bytes.data(), bytes.size());
    return ByteBuffer{out, bytes.size(), bytes.size()};
}

// The canonical metadata text as a caller-owned string, or NULL when it is
// longer than a container's 32-bit length field: no container can carry such
// a text, so none is handed out as if it could.
inline char* metadata_json_string(const KivMetadata& metadata) noexcept {
    return guarded([&]() -> char* {
        const std::string text = metadata_to_json(metadata);
        if (text.size() > MAX_METADATA_LENGTH) return nullptr;
        return new_string(text);
    });
}

// Where a call reports the text of its error: a caller's `char**` that may be
// NULL (then nothing is ever written to it). Otherwise it is cleared on
// entry, so success and failures without a text leave NULL there.
class ErrorText {
public:
    explicit ErrorText(char** out) noexcept : out_(out) {
        if (out_ != nullptr) *out_ = nullptr;
    }
    // Hands the error's text to the caller.
    void report(const CryptoError& error) const noexcept {
        if (out_ != nullptr) *out_ = new_string(error.message());
    }
    // Hands the error's text to the caller; returns the NULL handle to return.
    std::nullptr_t fail(const CryptoError& error) const noexcept {
        report(error);
        return nullptr;
    }

private:
    char** out_;
};

// An authentication structure as an owning buffer (a structure is never
// empty), or the empty buffer with the error's text.
inline ByteBuffer structure_buffer(const Result<Bytes>& structure, const ErrorText& error_text) noexcept {
    if (!structure) {
        error_text.report(structure.error());
        return empty_buffer();
    }
    return copy_out(*structure);
}

// What a container is described by in kiv_format_new_with_metadata and
// kiv_stream_writer_new: a registered id and a metadata text.
struct Description {
    Algorithm algorithm;
    KivMetadata metadata;
};

// Reads the id, then the text (by the same strict reader as a container's),
// and refuses with the first one's error.
inline Result<Description> read_description(uint16_t algorithm_id, const char* metadata_json, size_t length) {
    const auto algorithm = from_id(algorithm_id);
    if (!algorithm) return CryptoError::unknown_algorithm_id(algorithm_id);
    auto metadata = json_to_metadata({reinterpret_cast<const uint8_t*>(metadata_json), checked_length(length)});
    if (!metadata) return std::move(metadata).error();
    return Description{*algorithm, std::move(metadata).value()};
}

// The return codes of the streaming calls.
inline constexpr int STREAM_OK = 0;
inline constexpr int CONTAINER_FAULT = -1;  // also a NULL argument, with no text
inline constexpr int SIZE_FAULT = -2;

// The code of a streaming call that failed, handing a container fault's text
// to the caller.
template <class T>
int failure_code(const StreamResult<T>& result, const ErrorText& error_text) noexcept {
    if (result.is_size_fault()) return SIZE_FAULT;
    error_text.report(result.error());
    return CONTAINER_FAULT;
}

}  // namespace kiv::c_api
