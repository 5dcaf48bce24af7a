// The inventory columns verify_files() and verify_buffers() fill: one table
// of names, Arrow types and values, from which both the dict of lists and
// the Arrow form are made, so the two cannot differ in name, order or value.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "algorithm/algorithm.hpp"
#include "bytes/hex.hpp"
#include "arrow_columns.hpp"
#include "format/sha256.hpp"
#include "object_verdict.hpp"

namespace kivpy {

// A digest shown as lower-case hexadecimal.
struct HexCell {
    const kiv::Digest* digest;
};
inline constexpr size_t HEX_CELL_LENGTH = 2 * sizeof(kiv::Digest);
// Writes the HEX_CELL_LENGTH digits of `digest` to `out`.
template <class Char>
void write_hex(const kiv::Digest& digest, Char* out) {
    for (size_t i = 0; i < digest.size(); ++i) {
        out[2 * i] = static_cast<Char>(kiv::HEX_DIGITS[digest[i] >> 4]);
        out[2 * i + 1] = static_cast<Char>(kiv::HEX_DIGITS[digest[i] & 0xF]);
    }
}

// An algorithm's id, or its display name.
struct AlgorithmCell {
    kiv::Algorithm algorithm;
    bool name;
};

// One value of a row, borrowed from its verdict; monostate for a null (None).
// An int64_t is a time in nanoseconds since the epoch.
using Cell = std::variant<std::monostate, bool, uint64_t, int64_t, std::string_view, const std::vector<std::string>*,
                          HexCell, AlgorithmCell>;

struct InventoryColumn {
    const char* name;
    ArrowType type;  // the inventory's (kiv_audit's) type for it
    Cell (*cell)(const ObjectVerdict&);
};

// The path column's name and type: its values are the paths the caller
// gave, which no verdict holds. It comes first, files only.
inline constexpr const char* PATH_COLUMN = "path";
inline constexpr ArrowType PATH_TYPE = ArrowType::String;

// The columns after the path, in order: those of every object, then those
// of local files only when `files`.
std::span<const InventoryColumn> inventory_columns(bool files);

}  // namespace kivpy
