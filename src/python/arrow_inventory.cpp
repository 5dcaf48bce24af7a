/*
 * Builds an inventory as columns: the constructor lays out one name and one typed column per cell,
 * and add() appends one cell to each of them for every verdict. Both walk inventory_columns() in
 * the same order, so position alone pairs a cell with its column. finish() moves the batch out and
 * leaves the builder's pointer null, so add() and too_large() must come before it.
 */
#include "arrow_inventory.hpp"

#include <algorithm>

#include "inventory_columns.hpp"

namespace kivpy {
namespace {

// Appends one cell to the column of its type.
struct AppendCell {
    ArrowColumn& column;
    void operator()(std::monostate) const { column.append_null(); }
    void operator()(bool value) const { column.append_bool(value); }
    void operator()(uint64_t value) const { column.append_integer(value); }
    // The cast keeps the bits: -1 is passed as 18446744073709551615, which a 64-bit signed column
    // reads as -1 again.
    void operator()(int64_t value) const { column.append_integer(static_cast<uint64_t>(value)); }
    void operator()(std::string_view text) const { column.append_text(text); }
    void operator()(const std::vector<std::string>* texts) const { column.append_texts(*texts); }
    void operator()(HexCell hex) const {
        column.append_text(HEX_CELL_LENGTH, [&](std::span<char> out) { write_hex(*hex.digest, out.data()); });
    }
    void operator()(AlgorithmCell a) const {
        // The cell's name flag must agree with the column's declared type, since the append calls
        // do not check it.
        if (a.name) return column.append_text(kiv::name(a.algorithm));
        column.append_integer(kiv::id(a.algorithm));
    }
};

}  // namespace

ArrowInventory::ArrowInventory(bool files) : files_(files), batch_(std::make_shared<ArrowBatch>()) {
    if (files) {
        batch_->names.emplace_back(PATH_COLUMN);
        batch_->columns.emplace_back(PATH_TYPE);
    }
    for (const InventoryColumn& c : inventory_columns(files)) {
        batch_->names.emplace_back(c.name);
        batch_->columns.emplace_back(c.type);
    }
}

void ArrowInventory::add(const ObjectVerdict& verdict, std::string_view path) {
    auto column = batch_->columns.begin();
    if (files_) (column++)->append_text(path);
    for (const InventoryColumn& c : inventory_columns(files_)) std::visit(AppendCell{*column++}, c.cell(verdict));
    ++batch_->rows;
}

bool ArrowInventory::too_large() const noexcept {
    return std::any_of(batch_->columns.begin(), batch_->columns.end(), [](const ArrowColumn& c) { return c.too_large(); });
}

std::shared_ptr<const ArrowBatch> ArrowInventory::finish() { return std::move(batch_); }

}  // namespace kivpy
