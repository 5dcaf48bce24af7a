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

// The memory of a document: its first allocations come from a buffer inside
// the document, the rest from the heap, each given back as soon as it is
// released. (A monotonic resource would keep every buffer that a growing
// array of values leaves behind, as much memory again as the values.)
class InlineFirstMemory final : public std::pmr::memory_resource {
public:
    InlineFirstMemory(std::byte* buffer, size_t size) noexcept : begin_(buffer), next_(buffer), end_(buffer + size) {}

private:
    void* do_allocate(size_t bytes, size_t alignment) override;
    void do_deallocate(void* p, size_t bytes, size_t alignment) override;
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    std::byte* const begin_;
    std::byte* next_;
    std::byte* const end_;
};

// Which values a document keeps. Every value is read and checked either way;
// a reader that looks at only part of the tree keeps only that part, so that
// a text of millions of small values it never looks at costs no memory per
// value. Values at a depth (the root is at 0) beyond `depth` are left out, and
// so are the elements of arrays unless `array_elements`; an array or object
// kept then counts only the values kept inside it.
struct JsonKeep {
    int depth = JSON_MAX_DEPTH;
    bool array_elements = true;
};

// Reads `input` into `out`, whose views then point into `input` (which must
// outlive it). Returns the first fault, if any; `out` is then unspecified.
std::optional<JsonFault> read_json(std::span<const uint8_t> input, JsonDocument& out, JsonKeep keep = {});

// The values read, and the decoded texts of strings written with escapes.
// Their memory comes first from the document itself, so reading a usual
// metadata text (a handful of values) allocates nothing at all.
class JsonDocument {
public:
    JsonDocument() = default;
    ~JsonDocument() { release_unescaped(); }
    JsonDocument(const JsonDocument&) = delete;
    JsonDocument& operator=(const JsonDocument&) = delete;

    // The value read; only after read_json succeeded.
    const JsonValue& root() const { return values_.front(); }

private:
    friend std::optional<JsonFault> read_json(std::span<const uint8_t> input, JsonDocument& out, JsonKeep keep);
    void release_unescaped() noexcept;

    static constexpr size_t INLINE_BYTES = 1024;
    alignas(std::max_align_t) std::byte inline_memory_[INLINE_BYTES];
    InlineFirstMemory memory_{inline_memory_, INLINE_BYTES};
    std::pmr::vector<JsonValue> values_{&memory_};
    // Decoded texts: one block of unescaped_size_ bytes, taken at the first
    // escape and never moved, so the views into it stay valid. Decoding never
    // lengthens a string, so the rest of the input from that string on
    // bounds all that can follow.
    char* unescaped_ = nullptr;
    size_t unescaped_size_ = 0;
};

}  // namespace kiv
