// Finding the members of a metadata object, and reading the byte-valued ones
// into a record's fields. The readers fail with MetadataValidation errors
// naming the member at fault.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "error/result.hpp"
#include "metadata/json_value.hpp"
#include "metadata/member_names.hpp"
#include "metadata/metadata.hpp"

namespace kiv {

// Names compared byte by byte in line: they are short, and most differ in
// length or in their first byte.
inline bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The members of `object` with the given names (null where absent; where a
// name occurs more than once, the later member wins), found in one walk.
template <size_t N>
std::array<const JsonValue*, N> find_members(const JsonValue& object, const std::array<members::Member, N>& names) {
    std::array<const JsonValue*, N> found{};
    for (const JsonValue& member : object.children())
        for (size_t i = 0; i < N; ++i)
            if (same_name(member.name, names[i].name)) found[i] = &member;
    return found;
}

// Decodes `value`, the base64 string member `name`, into `out`; the member
// must be present (not null) and a string.
Result<void> decode_field(const JsonValue* value, std::string_view name, Bytes& out);

// Fills `out` (empty on entry) with the map held by an object of base64
// strings. A missing value (null pointer) or one that is no object leaves it
// empty. Members are checked in byte order of their names, so the fault
// reported does not depend on text order.
Result<void> json_to_bytes_map(const JsonValue* value, ByteMap& out);

}  // namespace kiv
