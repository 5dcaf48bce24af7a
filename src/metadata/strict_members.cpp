#include "metadata/strict_members.hpp"

#include <string_view>
#include <unordered_set>

#include "metadata/json_reader.hpp"
#include "metadata/member_names.hpp"
#include "metadata/shown_name.hpp"

namespace kiv {
namespace {

using members::Holds;
using members::Member;

const Member* find(std::span<const Member> known, std::string_view name) {
    for (const Member& m : known)
        if (m.name == name) return &m;
    return nullptr;
}

// Checks the members of `object`, at `path` ("" at the top, else ending in
// '.'), and then, in text order, what lies inside each. `known` is what the
// format names there; a map (free) takes any name.
std::optional<std::string> object_fault(const JsonValue& object, std::span<const Member> known, bool free,
                                        const std::string& path) {
    std::unordered_set<std::string_view> seen;
    for (const JsonValue& value : object.children()) {
        const std::string at = path + shown_name(value.name);
        if (!seen.insert(value.name).second) return "member '" + at + "' given twice";
        if (free) continue;
        const Member* member = find(known, value.name);
        if (member == nullptr) return "unknown member '" + at + "'";
        if (member->holds == Holds::Value) continue;
        // A reader takes a record or map that is no object as absent or empty:
        // what it was meant to carry would be dropped without a word.
        if (!value.is_object()) return "member '" + at + "' is not an object";
        if (auto fault = object_fault(value, member->record(), member->holds == Holds::Map, at + "."))
            return fault;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> strict_member_fault(std::span<const uint8_t> text) {
    JsonDocument document;
    if (read_json(text, document) || !document.root().is_object()) return std::nullopt;
    return object_fault(document.root(), members::METADATA_MEMBERS, false, "");
}

std::optional<std::string> read_metadata_strictly(std::span<const uint8_t> text, KivMetadata& out) {
    if (auto fault = strict_member_fault(text)) return fault;
    if (auto read = json_to_metadata(text, out); !read) return read.error().message();
    return std::nullopt;
}

}  // namespace kiv
