// Pieces of the canonical compact JSON writer. Callers lay out objects
// themselves, writing members in byte order of their names.
#pragma once

#include <string>
#include <string_view>

#include "metadata/metadata.hpp"

namespace kiv {

// Appends `text` as a quoted JSON string: '"' and '\' escaped, the controls
// 0x08 0x09 0x0A 0x0C 0x0D as \b \t \n \f \r, other bytes below 0x20 as \u00xx
// (lower-case hex); every other byte, '/', 0x7F and non-ASCII included, raw.
void append_json_string(std::string& out, std::string_view text);

// Appends `{"key":"base64",...}` with the keys in byte order.
void append_bytes_map_json(std::string& out, const ByteMap& map);

}  // namespace kiv
