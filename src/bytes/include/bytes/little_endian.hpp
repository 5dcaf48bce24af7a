// Little-endian stores and loads, byte by byte, so any offset will do: the
// container header holds a 16-bit field at an odd offset.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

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

}  // namespace kiv
