// The one-byte flag set of the container header. Four bits have names; the
// other four are carried through reading and writing unchanged.
#pragma once

#include <cstdint>

namespace kiv {

class FormatFlags {
public:
    static constexpr uint8_t kCompression = 0x01;
    static constexpr uint8_t kStreaming = 0x02;
    static constexpr uint8_t kAdditionalAuth = 0x04;
    static constexpr uint8_t kExperimental = 0x08;

    constexpr FormatFlags() noexcept = default;
    // A set holding exactly the byte found in a container.
    static constexpr FormatFlags from_bits(uint8_t bits) noexcept { return FormatFlags(bits); }

    constexpr uint8_t bits() const noexcept { return bits_; }

    constexpr FormatFlags with_compression() const noexcept { return FormatFlags(bits_ | kCompression); }
    constexpr FormatFlags with_streaming() const noexcept { return FormatFlags(bits_ | kStreaming); }
    constexpr FormatFlags with_additional_auth() const noexcept { return FormatFlags(bits_ | kAdditionalAuth); }
    constexpr FormatFlags with_experimental() const noexcept { return FormatFlags(bits_ | kExperimental); }

    constexpr bool has_compression() const noexcept { return bits_ & kCompression; }
    constexpr bool has_streaming() const noexcept { return bits_ & kStreaming; }
    constexpr bool has_additional_auth() const noexcept { return bits_ & kAdditionalAuth; }
    constexpr bool has_experimental() const noexcept { return bits_ & kExperimental; }

    constexpr bool operator==(const FormatFlags&) const = default;

private:
    constexpr explicit FormatFlags(int bits) noexcept : bits_(static_cast<uint8_t>(bits)) {}
    uint8_t bits_ = 0;
};

}  // namespace kiv
