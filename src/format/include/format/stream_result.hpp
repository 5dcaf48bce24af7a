// The outcome of one call of the streaming reader or writer. Besides a value
// and a fault of the container (the CryptoError the whole-container functions
// give), a streamed call can fail because the caller's byte count disagrees
// with the size it declared up front: for a file read in pieces that means
// the file changed while it was read, which is the caller's to report (as an
// I/O error), not a property of the container.
#pragma once

#include <cassert>
#include <utility>
#include <variant>

#include "error/crypto_error.hpp"

namespace kiv {

// How the faces report a SizeFault met while reading or writing a file.
inline constexpr const char* SIZE_CHANGED_TEXT = "file changed size while being read";

enum class SizeFault : uint8_t {
    // A chunk would take the count past the declared size. The chunk is
    // refused whole: none of it is consumed.
    TooManyBytes,
    // finish() came before the declared number of bytes.
    TooFewBytes,
};

template <class T>
class [[nodiscard]] StreamResult {
public:
    StreamResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    StreamResult(CryptoError error) : v_(std::in_place_index<1>, std::move(error)) {}
    StreamResult(SizeFault fault) : v_(std::in_place_index<2>, fault) {}

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }
    bool is_container_fault() const noexcept { return v_.index() == 1; }
    bool is_size_fault() const noexcept { return v_.index() == 2; }

    T& value() & { assert(ok()); return *std::get_if<0>(&v_); }
    T&& value() && { assert(ok()); return std::move(*std::get_if<0>(&v_)); }
    T* operator->() { return &value(); }
    T& operator*() & { return value(); }

    const CryptoError& error() const& { assert(is_container_fault()); return *std::get_if<1>(&v_); }
    SizeFault size_fault() const { assert(is_size_fault()); return *std::get_if<2>(&v_); }

private:
    std::variant<T, CryptoError, SizeFault> v_;
};

}  // namespace kiv
