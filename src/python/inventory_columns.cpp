/*
 * Builds the inventory as a static table that pairs each column's name and Arrow type with a
 * function reading its value from one finished ObjectVerdict. Values that depend on the
 * container's head go through head(), which yields null when the verdict has no description; the
 * others read the verdict directly. Cells for text, checksums and key lists point into the
 * verdict, so it must outlive them. inventory_columns() hands out a view of the table, cut short
 * for in-memory buffers.
 */
#include "inventory_columns.hpp"

namespace kivpy {
namespace {

// Widens each count to uint64_t, so Cell holds that alternative. A uint8_t given to Cell directly
// would fit uint64_t and int64_t equally well and not compile, and an int64_t cell means a time.
Cell number(uint64_t value) { return value; }

// A field of the description, null where the head was not reached.
template <class Field>
Cell head(const ObjectVerdict& v, Field&& field) {
    // Both arms must be Cell; the default one holds monostate, which is the null.
    return v.description ? Cell(field(*v.description)) : Cell();
}

template <class T>
Cell optional_number(const std::optional<T>& value) {
    // Tests presence, not value: a size of 0 stays the number 0, and only an empty optional
    // becomes null.
    return value ? number(*value) : Cell();
}

using D = ObjectDescription;

// Row order is column order, and file-only rows must stay last because they are cut from the end.
// The lambdas capture nothing, so they convert to the plain function pointers the table stores.
constexpr InventoryColumn COLUMNS[] = {
    {"size", ArrowType::Int64, [](const ObjectVerdict& v) { return optional_number(v.size); }},
    {"valid", ArrowType::Bool, [](const ObjectVerdict& v) { return Cell(v.valid); }},
    {"error", ArrowType::String,
     [](const ObjectVerdict& v) { return v.valid ? Cell() : Cell(std::string_view(v.error)); }},
    {"error_kind", ArrowType::String, [](const ObjectVerdict& v) {
         if (v.valid) return Cell();
         // An invalid verdict without a fault kind is an I/O failure, such as a file that could
         // not be opened or whose size changed.
         return Cell(v.fault_kind ? fault_kind_name(*v.fault_kind) : IO_FAILURE_KIND);
     }},
    {"version", ArrowType::UInt8, [](const ObjectVerdict& v) { return head(v, [](const D& d) { return number(d.version); }); }},
    {"algorithm_id", ArrowType::UInt16,
     [](const ObjectVerdict& v) { return head(v, [](const D& d) { return Cell(AlgorithmCell{d.algorithm, false}); }); }},
    {"algorithm", ArrowType::String,
     [](const ObjectVerdict& v) { return head(v, [](const D& d) { return Cell(AlgorithmCell{d.algorithm, true}); }); }},
    {"flags", ArrowType::UInt8, [](const ObjectVerdict& v) { return head(v, [](const D& d) { return number(d.flags.bits()); }); }},
    {"has_compression", ArrowType::Bool,
     [](const ObjectVerdict& v) { return head(v, [](const D& d) { return Cell(d.flags.has_compression()); }); }},
    {"has_streaming", ArrowType::Bool,
     [](const ObjectVerdict& v) { return head(v, [](const D& d) { return Cell(d.flags.has_streaming()); }); }},
    {"has_additional_auth", ArrowType::Bool,
     [](const ObjectVerdict& v) { return head(v, [](const D& d) { return Cell(d.flags.has_additional_auth()); }); }},
    {"has_experimental", ArrowType::Bool,
     [](const ObjectVerdict& v) { return head(v, [](const D& d) { return Cell(d.flags.has_experimental()); }); }},
    {"metadata_length", ArrowType::UInt32,
     [](const ObjectVerdict& v) { return head(v, [](const D& d) { return number(d.metadata_length); }); }},
    {"data_length", ArrowType::UInt64,
     [](const ObjectVerdict& v) { return head(v, [](const D& d) { return number(d.data_length); }); }},
    {"checksum", ArrowType::String,
     [](const ObjectVerdict& v) { return v.checksum ? Cell(HexCell{&*v.checksum}) : Cell(); }},
    {"iv_length", ArrowType::Int64, [](const ObjectVerdict& v) { return head(v, [](const D& d) { return number(d.iv_length); }); }},
    {"tag_length", ArrowType::Int64, [](const ObjectVerdict& v) { return head(v, [](const D& d) { return number(d.tag_length); }); }},
    {"kem_public_key_length", ArrowType::Int64, [](const ObjectVerdict& v) {
         // Null in two cases: no description at all, or a described container whose metadata has
         // no such parameters.
         return head(v, [](const D& d) { return d.kem ? number(d.kem->public_key_length) : Cell(); });
     }},
    {"kem_ciphertext_length", ArrowType::Int64, [](const ObjectVerdict& v) {
         // second_length is the ciphertext's size here, but the signature's size in d.sig.
         return head(v, [](const D& d) { return d.kem ? number(d.kem->second_length) : Cell(); });
     }},
    {"sig_public_key_length", ArrowType::Int64, [](const ObjectVerdict& v) {
         return head(v, [](const D& d) { return d.sig ? number(d.sig->public_key_length) : Cell(); });
     }},
    {"signature_length", ArrowType::Int64, [](const ObjectVerdict& v) {
         return head(v, [](const D& d) { return d.sig ? number(d.sig->second_length) : Cell(); });
     }},
    {"compression_algorithm", ArrowType::String, [](const ObjectVerdict& v) {
         return head(v, [](const D& d) { return d.compression ? Cell(std::string_view(d.compression->algorithm)) : Cell(); });
     }},
    {"compression_level", ArrowType::UInt8, [](const ObjectVerdict& v) {
         return head(v, [](const D& d) { return d.compression ? number(d.compression->level) : Cell(); });
     }},
    {"compression_original_size", ArrowType::UInt64, [](const ObjectVerdict& v) {
         return head(v, [](const D& d) { return d.compression ? number(d.compression->original_size) : Cell(); });
     }},
    {"custom_keys", ArrowType::StringList,
     [](const ObjectVerdict& v) { return head(v, [](const D& d) { return Cell(&d.custom_keys); }); }},
    {"canonical", ArrowType::Bool, [](const ObjectVerdict& v) { return head(v, [](const D& d) { return Cell(d.canonical); }); }},
    // Files only, from here.
    {"modified", ArrowType::Timestamp, [](const ObjectVerdict& v) { return v.modified ? Cell(*v.modified) : Cell(); }},
};
// Must equal the number of rows after the "Files only" mark.
constexpr size_t FILE_ONLY_COLUMNS = 1;

}  // namespace

std::span<const InventoryColumn> inventory_columns(bool files) {
    // With 27 rows, files get all 27 and buffers the first 26. The span views static storage, so
    // it never dangles.
    return std::span(COLUMNS).first(std::size(COLUMNS) - (files ? 0 : FILE_ONLY_COLUMNS));
}

}  // namespace kivpy
