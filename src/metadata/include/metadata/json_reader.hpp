// A strict reader of one JSON value (RFC 8259): UTF-8 only, no comments, no
// trailing commas, only the standard escapes, exact number grammar, and
// nothing but whitespace around the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "metadata/json_value.hpp"

namespace kiv {

// Arrays and objects may nest this deep, the outermost counting as 1.
inline constexpr int JSON_MAX_DEPTH = 127;

// Where and why reading stopped. Lines are separated by LF and counted from 1;
// the column counts the bytes of that line up to and including the offending
// byte. When the input ends too early the offending position is the one just
// past the last byte (so an empty input faults at line 1 column 1).
struct JsonFault {
    const char* description;  // short lower-case phrase, e.g. "expected value"
    size_t line;
    size_t column;

    // "{description} at line {line} column {column}"
    std::string text() const;
};

class JsonDocument;

// Reads `input` into `out`, whose views then point into `input` (which must
// outlive it). Returns the first fault, if any; `out` is then unspecified.
std::optional<JsonFault> read_json(std::span<const uint8_t> input, JsonDocument& out);

// The values read, and the decoded texts of strings written with escapes.
// Their memory comes first from the document itself, so reading a usual
// metadata text (a handful of values) allocates nothing at all.
class JsonDocument {
public:
    JsonDocument() = default;
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    // The value read; only after read_json succeeded.
    const JsonValue& root() const { return values_.front(); }

private:
    friend std::optional<JsonFault> read_json(std::span<const uint8_t> input, JsonDocument& out);
    static constexpr size_t INLINE_BYTES = 1024;
    alignas(std::max_align_t) std::byte inline_memory_[INLINE_BYTES];
    std::pmr::monotonic_buffer_resource memory_{inline_memory_, INLINE_BYTES, std::pmr::new_delete_resource()};
    std::pmr::vector<JsonValue> values_{&memory_};
    // Decoded texts: one block, taken at the first escape and never moved,
    // so the views into it stay valid. Decoding never lengthens a string, so
    // the rest of the input from that string on bounds all that can follow.
    char* unescaped_ = nullptr;
};

}  // namespace kiv
