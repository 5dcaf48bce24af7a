// The one-byte flag set of the container header. Four bits have names; the
// other four are carried through reading and writing unchanged.
#pragma once

#include <cstdint>

namespace kiv {

class FormatFlags {
public:
    static constexpr uint8_t COMPRESSION = 0x01;
    static constexpr uint8_t STREAMING = 0x02;
    static constexpr uint8_t ADDITIONAL_AUTH = 0x04;
    static constexpr uint8_t EXPERIMENTAL = 0x08;

    constexpr FormatFlags() noexcept = default;
    // A set holding exactly the byte found in a container.
    static constexpr FormatFlags from_bits(uint8_t bits) noexcept { return FormatFlags(bits); }

    constexpr uint8_t bits() const noexcept { return bits_; }

    constexpr FormatFlags with_compression() const noexcept { return FormatFlags(bits_ | COMPRESSION); }
    constexpr FormatFlags with_streaming() const noexcept { return FormatFlags(bits_ | STREAMING); }
    constexpr FormatFlags with_additional_auth() const noexcept { return FormatFlags(bits_ | ADDITIONAL_AUTH); }
    constexpr FormatFlags with_experimental() const noexcept { return FormatFlags(bits_ | EXPERIMENTAL); }

    constexpr bool has_compression() const noexcept { return bits_ & COMPRESSION; }
    constexpr bool has_streaming() const noexcept { return bits_ & STREAMING; }
    constexpr bool has_additional_auth() const noexcept { return bits_ & ADDITIONAL_AUTH; }
    constexpr bool has_experimental() const noexcept { return bits_ & EXPERIMENTAL; }

    constexpr bool operator==(const FormatFlags&) const = default;

private:
    constexpr explicit FormatFlags(int bits) noexcept : bits_(static_cast<uint8_t>(bits)) {}
    uint8_t bits_ = 0;
};

}  // namespace kiv
