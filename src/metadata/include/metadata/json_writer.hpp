// Pieces of the canonical compact JSON writer. Callers lay out objects
// themselves, writing members in byte order of their names.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "metadata/base64.hpp"
#include "metadata/metadata.hpp"

namespace kiv {

// Appends to a std::string through a cursor: room is made ahead in bulk, and
// should it run out, the string grows as usual. What was written is in the
// string once the writer is gone.
//
// A writer may also start in memory of the caller's (`room`), so that a short
// text needs no string at all. Only if the text outgrows that room does what
// was written move to the end of the string, and writing goes on there.
class TextWriter {
public:
    // Makes room for `expected` bytes after what `out` holds.
    TextWriter(std::string& out, size_t expected) : out_(out), expected_(expected) {
        const size_t start = out.size();
        out.resize(start + expected);
        p_ = out.data() + start;
        end_ = out.data() + out.size();
    }
    // Writes into `room` first; `expected` is the room made in `out` should
    // the text outgrow it.
    TextWriter(std::string& out, size_t expected, std::span<char> room)
        : out_(out), expected_(expected), p_(room.data()), end_(room.data() + room.size()), room_(room.data()) {
        if (room_ == nullptr) move_to_string(0);  // no room at all
    }
    ~TextWriter() {
        if (room_ == nullptr) out_.resize(static_cast<size_t>(p_ - out_.data()));
    }
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    [[gnu::always_inline]] void put(char c) { *room(1) = c; }
    [[gnu::always_inline]] void put(std::string_view text) {
        if (!text.empty()) std::memcpy(room(text.size()), text.data(), text.size());
    }
    // The next `n` bytes, for the caller to fill.
    [[gnu::always_inline]] char* room(size_t n) {
        if (static_cast<size_t>(end_ - p_) < n) grow(n);
        char* at = p_;
        p_ += n;
        return at;
    }

    // How much of the caller's room the text fills, while it is all there.
    std::optional<size_t> size_in_room() const {
        if (room_ == nullptr) return std::nullopt;
        return static_cast<size_t>(p_ - room_);
    }

private:
    // Leaves the caller's room (if writing started there) for the string,
    // with room there for `n` more bytes than were written.
    [[gnu::noinline]] void move_to_string(size_t n) {
        const size_t written = room_ == nullptr ? 0 : static_cast<size_t>(p_ - room_);
        const size_t start = out_.size();
        out_.resize(start + std::max(expected_, written + n));
        if (written != 0) std::memcpy(out_.data() + start, room_, written);
        room_ = nullptr;
        p_ = out_.data() + start + written;
        end_ = out_.data() + out_.size();
    }
    [[gnu::noinline]] void grow(size_t n) {
        if (room_ != nullptr) return move_to_string(n);
        const auto used = static_cast<size_t>(p_ - out_.data());
        out_.resize(std::max(2 * out_.size(), used + n));
        p_ = out_.data() + used;
        end_ = out_.data() + out_.size();
    }

    std::string& out_;
    size_t expected_;
    char* p_ = nullptr;
    char* end_ = nullptr;
    char* room_ = nullptr;  // start of the caller's room while writing there
};

// Writes `text` as a quoted JSON string: '"' and '\' escaped, the controls
// 0x08 0x09 0x0A 0x0C 0x0D as \b \t \n \f \r, other bytes below 0x20 as \u00xx
// (lower-case hex); every other byte, '/', 0x7F and non-ASCII included, raw.
void write_json_string(TextWriter& out, std::string_view text);
void append_json_string(std::string& out, std::string_view text);

// Writes `{"key":"base64",...}` with the keys in byte order.
void write_bytes_map_members(TextWriter& out, const ByteMap& map);
inline void write_bytes_map_json(TextWriter& out, const ByteMap& map) {
    out.put('{');
    if (!map.empty()) write_bytes_map_members(out, map);
    out.put('}');
}
void append_bytes_map_json(std::string& out, const ByteMap& map);

// Writes `"base64"`.
inline void write_base64_string(TextWriter& out, const Bytes& bytes) {
    out.put('"');
    if (!bytes.empty()) base64_encode_to(out.room(base64_encoded_size(bytes.size())), bytes);
    out.put('"');
}

// Room for a map's text, unless its names need escaping.
inline size_t bytes_map_json_estimate(const ByteMap& map) {
    size_t size = 2;
    for (const auto& [key, value] : map) size += key.size() + base64_encoded_size(value.size()) + 6;
    return size;
}

}  // namespace kiv
