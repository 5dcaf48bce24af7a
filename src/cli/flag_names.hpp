// The names of the four flag bits, as `pack --flag` takes them and `inspect`
// shows them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "format/format_flags.hpp"

namespace kiv::cli {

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

inline std::optional<uint8_t> flag_bit(std::string_view name) {
    for (const FlagName& f : FLAG_NAMES)
        if (f.name == name) return f.bit;
    return std::nullopt;
}

}  // namespace kiv::cli
