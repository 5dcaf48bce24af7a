// Little-endian stores and loads, and a small builder that appends fields to
// a byte string. Integers are written byte by byte, so any offset will do.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "bytes/bytes.hpp"

namespace kiv {

// Writes `value` to out[0 .. sizeof(T)), least significant byte first.
template <std::unsigned_integral T>
constexpr void store_le(uint8_t* out, T value) noexcept {
    for (size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Reads a T from in[0 .. sizeof(T)), least significant byte first.
template <std::unsigned_integral T>
constexpr T load_le(const uint8_t* in) noexcept {
    T value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>(value | static_cast<T>(T{in[i]} << (8 * i)));
    return value;
}

// Appends fields to a byte string (which it does not own).
class ByteWriter {
public:
    explicit ByteWriter(Bytes& out) noexcept : out_(out) {}

    ByteWriter& u8(uint8_t value) { return le(value); }
    ByteWriter& u16le(uint16_t value) { return le(value); }
    ByteWriter& u32le(uint32_t value) { return le(value); }
    ByteWriter& u64le(uint64_t value) { return le(value); }
    ByteWriter& bytes(std::span<const uint8_t> bytes) {
        // resize + memcpy rather than insert: GCC 12 misreads the inlined
        // insert of a few bytes as an overflow (-Wstringop-overflow).
        const size_t at = out_.size();
        out_.resize(at + bytes.size());
        if (!bytes.empty()) std::memcpy(out_.data() + at, bytes.data(), bytes.size());
        return *this;
    }
    ByteWriter& text(std::string_view text) { return bytes(as_bytes(text)); }

private:
    template <std::unsigned_integral T>
    ByteWriter& le(T value) {
        uint8_t raw[sizeof(T)];
        store_le(raw, value);
        return bytes(raw);
    }

    Bytes& out_;
};

}  // namespace kiv
