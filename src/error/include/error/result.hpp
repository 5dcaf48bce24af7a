// Result<T>: a value or a CryptoError. C++20 has no std::expected, and the
// clang used for fuzzing cannot use libstdc++'s, so this is our own small one.
#pragma once

#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include "error/crypto_error.hpp"

namespace kiv {

template <class T>
class [[nodiscard]] Result {
public:
    // By reference rather than by value: a record returned in a Result is
    // moved once, not twice.
    Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(const T& value) : v_(std::in_place_index<0>, value) {}
    Result(CryptoError error) : v_(std::in_place_index<1>, std::move(error)) {}
    // The value built in place from `args`, and the error put in its place
    // later if need be: a function that fills the value where it stands and
    // returns that one Result on every path is not moving it at all.
    template <class... Args>
    explicit Result(std::in_place_t, Args&&... args) : v_(std::in_place_index<0>, std::forward<Args>(args)...) {}
    Result& operator=(CryptoError error) {
        v_.template emplace<1>(std::move(error));
        return *this;
    }

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }

    T& value() & { assert(ok()); return *std::get_if<0>(&v_); }
    const T& value() const& { assert(ok()); return *std::get_if<0>(&v_); }
    T&& value() && { assert(ok()); return std::move(*std::get_if<0>(&v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    const CryptoError& error() const& { assert(!ok()); return *std::get_if<1>(&v_); }
    CryptoError&& error() && { assert(!ok()); return std::move(*std::get_if<1>(&v_)); }

private:
    std::variant<T, CryptoError> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(CryptoError error) : err_(std::move(error)) {}

    bool ok() const noexcept { return !err_.has_value(); }
    explicit operator bool() const noexcept { return ok(); }

    const CryptoError& error() const& { assert(!ok()); return *err_; }
    CryptoError&& error() && { assert(!ok()); return std::move(*err_); }

private:
    std::optional<CryptoError> err_;
};

}  // namespace kiv
