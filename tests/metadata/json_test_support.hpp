// Helpers shared by the JSON tests: feed a text to the reader and get back
// either "" (accepted) or the fault text.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "metadata/json_reader.hpp"

namespace kiv::test {

inline std::span<const uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

inline std::string read_fault(std::string_view text, JsonDocument& out, JsonKeep keep = {}) {
    const auto fault = read_json(as_bytes(text), out, keep);
    return fault ? fault->text() : std::string();
}

inline std::string read_fault(std::string_view text) {
    JsonDocument ignored;
    return read_fault(text, ignored);
}

// `levels` arrays nested inside one another.
inline std::string nested_arrays(size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

}  // namespace kiv::test
