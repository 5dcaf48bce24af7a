// A bounds-checked cursor over a byte range. Every read either yields the
// value and advances, or yields nothing and leaves the cursor where it was;
// it never reads past the end. Integers are little-endian, read byte by
// byte, so the odd offsets of the container header need no alignment.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "bytes/byte_writer.hpp"

namespace kiv {

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) noexcept : bytes_(bytes) {}

    size_t position() const noexcept { return pos_; }
    size_t remaining() const noexcept { return bytes_.size() - pos_; }

    std::optional<uint8_t> u8() noexcept { return little_endian<uint8_t>(); }
    std::optional<uint16_t> u16le() noexcept { return little_endian<uint16_t>(); }
    std::optional<uint32_t> u32le() noexcept { return little_endian<uint32_t>(); }
    std::optional<uint64_t> u64le() noexcept { return little_endian<uint64_t>(); }

    // The next `n` bytes, in place. `n` is 64-bit so a length field read
    // from the input can be passed as is, whatever the width of size_t.
    std::optional<std::span<const uint8_t>> take(uint64_t n) noexcept {
        if (n > remaining()) return std::nullopt;
        auto out = bytes_.subspan(pos_, static_cast<size_t>(n));
        pos_ += static_cast<size_t>(n);
        return out;
    }

private:
    template <class T>
    std::optional<T> little_endian() noexcept {
        auto raw = take(sizeof(T));
        if (!raw) return std::nullopt;
        return load_le<T>(raw->data());
    }

    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

}  // namespace kiv
