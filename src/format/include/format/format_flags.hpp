// The one-byte flag set of the container header. Four bits have names; the
// other four are carried through reading and writing unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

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

// The named bits, in bit order: the one list every face reads. `kiv pack
// --flag` takes and `kiv inspect` shows the names as they are; the Python
// module spells them with '_' for '-' (has_additional_auth,
// with_additional_auth), and so do the audit's columns.
struct FlagName {
    std::string_view name;
    uint8_t bit;
};

inline constexpr std::array<FlagName, 4> FLAG_NAMES{{
    {"compression", FormatFlags::COMPRESSION},
    {"streaming", FormatFlags::STREAMING},
    {"additional-auth", FormatFlags::ADDITIONAL_AUTH},
    {"experimental", FormatFlags::EXPERIMENTAL},
}};

// The bit a name stands for, or nothing.
constexpr std::optional<uint8_t> flag_bit(std::string_view name) noexcept {
    for (const FlagName& f : FLAG_NAMES)
        if (f.name == name) return f.bit;
    return std::nullopt;
}

}  // namespace kiv
