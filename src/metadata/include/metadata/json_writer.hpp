// Pieces of the canonical compact JSON writer. Callers lay out objects
// themselves, writing members in byte order of their names.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "metadata/metadata.hpp"

namespace kiv {

// Appends to a std::string through a cursor: room is made ahead in bulk, so
// each piece costs a bounds check and a copy rather than a call into the
// string. Should the room made run out, the string grows as usual. What was
// written is in the string once the writer is gone.
class TextWriter {
public:
    // Makes room for `expected` bytes after what `out` holds.
    TextWriter(std::string& out, size_t expected) : out_(out) {
        const size_t start = out.size();
        out.resize(start + expected);
        p_ = out.data() + start;
        end_ = out.data() + out.size();
    }
    ~TextWriter() { out_.resize(static_cast<size_t>(p_ - out_.data())); }
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    void put(char c) { *room(1) = c; }
    void put(std::string_view text) {
        if (!text.empty()) std::memcpy(room(text.size()), text.data(), text.size());
    }
    // The next `n` bytes, for the caller to fill.
    char* room(size_t n) {
        if (static_cast<size_t>(end_ - p_) < n) grow(n);
        char* at = p_;
        p_ += n;
        return at;
    }

private:
    void grow(size_t n) {
        const auto used = static_cast<size_t>(p_ - out_.data());
        out_.resize(std::max(2 * out_.size(), used + n));
        p_ = out_.data() + used;
        end_ = out_.data() + out_.size();
    }

    std::string& out_;
    char* p_;
    char* end_;
};

// Writes `text` as a quoted JSON string: '"' and '\' escaped, the controls
// 0x08 0x09 0x0A 0x0C 0x0D as \b \t \n \f \r, other bytes below 0x20 as \u00xx
// (lower-case hex); every other byte, '/', 0x7F and non-ASCII included, raw.
void write_json_string(TextWriter& out, std::string_view text);
void append_json_string(std::string& out, std::string_view text);

// Writes `{"key":"base64",...}` with the keys in byte order.
void write_bytes_map_json(TextWriter& out, const ByteMap& map);
void append_bytes_map_json(std::string& out, const ByteMap& map);

// Writes `"base64"`.
void write_base64_string(TextWriter& out, const Bytes& bytes);

// Room for a map's text, unless its names need escaping.
size_t bytes_map_json_estimate(const ByteMap& map);

}  // namespace kiv
