// Reading the byte-valued members of a metadata text. Both fail with
// MetadataValidation errors naming the member at fault.
#pragma once

#include <string_view>

#include "error/result.hpp"
#include "metadata/json_value.hpp"
#include "metadata/metadata.hpp"

namespace kiv {

// The base64-decoded string member `name` of `object`, which must be present.
Result<Bytes> decode_field(const JsonValue& object, std::string_view name);

// The map held by an object of base64 strings. A missing value (null pointer)
// or one that is no object gives an empty map. Members are checked in byte
// order of their names, so the fault reported does not depend on text order.
Result<ByteMap> json_to_bytes_map(const JsonValue* value);

}  // namespace kiv
