// A strict reader of one JSON value (RFC 8259): UTF-8 only, no comments, no
// trailing commas, only the standard escapes, exact number grammar, and
// nothing but whitespace around the value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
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

// The values of a document, in text order, in one block that grows by
// doubling with realloc: a large block then grows in place or is remapped,
// never copied with both copies resident at once (as a vector's would be, the
// moment it grows). The first few live inside the document itself.
class JsonValues {
public:
    JsonValues() noexcept = default;
    ~JsonValues() { release(); }
    JsonValues(const JsonValues&) = delete;
    JsonValues& operator=(const JsonValues&) = delete;

    size_t size() const noexcept { return size_; }
    JsonValue& operator[](size_t i) noexcept { return data()[i]; }
    const JsonValue& front() const noexcept { return data()[0]; }
    void clear() noexcept { size_ = 0; }
    // A new value at the end; throws std::bad_alloc when there is no memory.
    JsonValue& emplace_back() {
        if (size_ == capacity_) grow();
        return *new (data() + size_++) JsonValue();
    }

private:
    // The metadata text of a container has a handful of values (five for the
    // smallest, nine with key-encapsulation parameters).
    static constexpr size_t INLINE_VALUES = 16;

    JsonValue* data() noexcept { return heap_ != nullptr ? heap_ : reinterpret_cast<JsonValue*>(inline_); }
    const JsonValue* data() const noexcept {
        return heap_ != nullptr ? heap_ : reinterpret_cast<const JsonValue*>(inline_);
    }
    void grow();
    void release() noexcept;

    alignas(JsonValue) std::byte inline_[INLINE_VALUES * sizeof(JsonValue)];
    JsonValue* heap_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = INLINE_VALUES;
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
    // Room for `size` bytes of decoded texts, replacing any earlier.
    char* take_unescaped(size_t size);
    void release_unescaped() noexcept;

    static constexpr size_t INLINE_UNESCAPED = 256;

    JsonValues values_;
    // Decoded texts: one block, taken at the first escape and never moved,
    // so the views into it stay valid. Decoding never lengthens a string, so
    // the rest of the input from that string on bounds all that can follow.
    char inline_unescaped_[INLINE_UNESCAPED];
    char* heap_unescaped_ = nullptr;
};

}  // namespace kiv
