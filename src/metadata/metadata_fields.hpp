// Reading the byte-valued members of a metadata text into a record's fields.
// Both fail with MetadataValidation errors naming the member at fault.
#pragma once

#include <string_view>

#include "error/result.hpp"
#include "metadata/json_value.hpp"
#include "metadata/metadata.hpp"

namespace kiv {

// Decodes the base64 string member `name` of `object`, which must be present,
// into `out`.
Result<void> decode_field(const JsonValue& object, std::string_view name, Bytes& out);

// Fills `out` (empty on entry) with the map held by an object of base64
// strings. A missing value (null pointer) or one that is no object leaves it
// empty. Members are checked in byte order of their names, so the fault
// reported does not depend on text order.
Result<void> json_to_bytes_map(const JsonValue* value, ByteMap& out);

}  // namespace kiv
