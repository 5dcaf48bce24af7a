// The Arrow form of verify_files() and verify_buffers(): their inventory
// columns (inventory_columns.hpp) filled one verdict at a time, in plain C++,
// while the objects are verified without the interpreter lock.
#pragma once

#include <memory>
#include <string_view>

#include "arrow_columns.hpp"
#include "object_verdict.hpp"

namespace kivpy {

class ArrowInventory {
public:
    // With a path column and the files' own columns when `files`.
    explicit ArrowInventory(bool files);
    // One row; `path` (UTF-8) is ignored without a path column.
    void add(const ObjectVerdict& verdict, std::string_view path);
    // Whether a column outgrew what the Arrow string type holds (2 GiB of text).
    bool too_large() const noexcept;
    // The columns, which the builder no longer holds.
    std::shared_ptr<const ArrowBatch> finish();

private:
    bool files_;
    std::shared_ptr<ArrowBatch> batch_;
};

}  // namespace kivpy
