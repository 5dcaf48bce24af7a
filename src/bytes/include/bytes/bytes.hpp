// The byte vocabulary every layer speaks: an owned byte string, and views of
// text as bytes and of bytes as text (the metadata text is UTF-8 bytes held in
// a std::string).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kiv {

using Bytes = std::vector<uint8_t>;

inline std::span<const uint8_t> as_bytes(std::string_view text) noexcept {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string_view as_text(std::span<const uint8_t> bytes) noexcept {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace kiv
