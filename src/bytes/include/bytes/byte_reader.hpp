// A bounds-checked cursor over a byte range: every input the library parses
// in pieces goes through it. A read either yields the bytes and advances, or
// yields nothing and leaves the cursor where it was; it never reads past the
// end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kiv {

class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes) noexcept : bytes_(bytes) {}

    size_t position() const noexcept { return pos_; }
    size_t remaining() const noexcept { return bytes_.size() - pos_; }

    // The next `n` bytes, in place. `n` is 64-bit so a length field read
    // from the input can be passed as is, whatever the width of size_t.
    std::optional<std::span<const uint8_t>> take(uint64_t n) noexcept {
        if (n > remaining()) return std::nullopt;
        auto out = bytes_.subspan(pos_, static_cast<size_t>(n));
        pos_ += static_cast<size_t>(n);
        return out;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

}  // namespace kiv
