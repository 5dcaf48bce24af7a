// Columns of Arrow's memory layout, filled one row at a time in plain C++ (no
// Python object, so without the interpreter lock), then handed to any Arrow
// implementation through arrow_c_data.hpp without a copy.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arrow_c_data.hpp"

namespace kivpy {

// The column types the inventory uses: pyarrow's bool_, uint8 ... int64,
// string (32-bit offsets), list of string, and timestamp[ns, tz=UTC].
enum class ArrowType { Bool, UInt8, UInt16, UInt32, UInt64, Int64, String, StringList, Timestamp };

// One column being filled. Every append adds one row; a value of the wrong
// kind for the column's type is a fault of the caller (checked in tests, not
// at run time). Strings are copied in.
class ArrowColumn {
public:
    explicit ArrowColumn(ArrowType type);
    ArrowColumn(ArrowColumn&&) noexcept;
    ArrowColumn& operator=(ArrowColumn&&) noexcept;
    ~ArrowColumn();

    void append_null();
    void append_bool(bool value);
    // An integer column's value (kept in the column's width), or a
    // timestamp's nanoseconds.
    void append_integer(uint64_t value);
    // A string column's value, written by `fill` into the `size` bytes it gets.
    template <class Fill>
    void append_text(size_t size, Fill&& fill) {
        push_validity(true);
        const size_t at = data_.size();
        data_.resize(at + size);
        fill(std::span<char>(data_.data() + at, size));
        end_item();
    }
    void append_text(std::string_view text) {
        append_text(text.size(), [&](std::span<char> out) { text.copy(out.data(), out.size()); });
    }
    void append_texts(std::span<const std::string> texts);

    ArrowType type() const noexcept { return type_; }
    int64_t length() const noexcept { return length_; }
    // Whether its strings went past what 32-bit offsets reach: such a column
    // cannot be exported.
    bool too_large() const noexcept;

private:
    friend struct ArrowExport;
    void push_validity(bool valid);
    void end_item();  // closes a string or list with its end offset

    ArrowType type_;
    int64_t length_ = 0;
    int64_t nulls_ = 0;
    std::vector<uint8_t> validity_;  // one bit per row, 1 for a value
    std::vector<uint8_t> values_;    // the values, their bits, or the int32 end offsets
    std::vector<char> data_;         // a string column's bytes
    std::unique_ptr<ArrowColumn> items_;  // a list's strings
};

// Named columns of equal length: one record batch. Immutable once built, and
// shared by every export of it, which each keep it alive until released.
struct ArrowBatch {
    std::vector<std::string> names;
    std::vector<ArrowColumn> columns;
    int64_t rows = 0;
};

// Fills `schema` and `array` (both released on entry: release null) with a
// struct array of the batch's columns, which reads the batch's buffers in
// place. The consumer owns both once filled and frees each with its release
// callback, on any thread and without the interpreter lock: they hold no
// Python object. On failure (std::bad_alloc) both are left released.
void export_batch(const std::shared_ptr<const ArrowBatch>& batch, ArrowSchema& schema, ArrowArray& array);
// The schema alone.
void export_schema(const ArrowBatch& batch, ArrowSchema& schema);

}  // namespace kivpy
