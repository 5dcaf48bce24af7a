// The name of the C face's constant for an algorithm id, from the one list the
// public header keeps; kiv algorithms and the documentation's tables show it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "kiv_binary_format.h"

namespace kiv::cli {

struct CConstant {
    uint16_t id;
    std::string_view name;
};

#define KIV_C_CONSTANT_ROW(name, id, display) {id, "KIV_ALGORITHM_" #name},
inline constexpr CConstant C_CONSTANTS[] = {KIV_ALGORITHM_CONSTANTS(KIV_C_CONSTANT_ROW)};
#undef KIV_C_CONSTANT_ROW

// nullopt for the ids the header has no constant for.
constexpr std::optional<std::string_view> c_constant_name(uint16_t id) noexcept {
    for (const CConstant& c : C_CONSTANTS)
        if (c.id == id) return c.name;
    return std::nullopt;
}

}  // namespace kiv::cli
