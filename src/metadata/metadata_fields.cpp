#include "metadata_fields.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "metadata/base64.hpp"

namespace kiv {
namespace {

bool by_name(const JsonValue* a, const JsonValue* b) { return a->name < b->name; }

// Sorts by name keeping equal names in text order, so that the last of each
// run is the one that wins. Maps are small: an insertion sort on the stack
// for them, the library's merge sort beyond.
void stable_sort_by_name(const JsonValue** first, size_t count) {
    constexpr size_t INSERTION_SORT_LIMIT = 16;
    if (count > INSERTION_SORT_LIMIT) {
        std::stable_sort(first, first + count, by_name);
        return;
    }
    for (size_t i = 1; i < count; ++i) {
        const JsonValue* moving = first[i];
        size_t j = i;
        for (; j > 0 && by_name(moving, first[j - 1]); --j) first[j] = first[j - 1];
        first[j] = moving;
    }
}

// Decodes one member of a map into `out`, after every member before it in
// byte order of the names.
Result<void> put_map_member(const JsonValue& member, ByteMap& out) {
    if (!member.is_string())
        return CryptoError::metadata_validation("Param '" + std::string(member.name) + "' is not a string");
    Bytes bytes;
    if (auto fault = base64_decode(member.text, bytes))
        return CryptoError::metadata_validation("Param '" + std::string(member.name) + "' base64: " + *fault);
    out.emplace_hint(out.end(), member.name, std::move(bytes));
    return {};
}

}  // namespace

Result<void> decode_field(const JsonValue* value, std::string_view name, Bytes& out) {
    if (value == nullptr || !value->is_string())
        return CryptoError::metadata_validation("Missing metadata field '" + std::string(name) + "'");
    if (auto fault = base64_decode(value->text, out))
        return CryptoError::metadata_validation("Field '" + std::string(name) + "' base64: " + *fault);
    return {};
}

Result<void> json_to_bytes_map(const JsonValue* value, ByteMap& out) {
    // Most maps are empty ("params":{}); they need no sorting or sizing.
    if (value == nullptr || !value->is_object() || value->children().empty()) return {};
    const auto children = value->children();

    // A map this library wrote has its names in byte order, each once: it is
    // read as it stands, with no list of its members to sort (for a map of
    // millions of small entries, that list and the sort's own buffer would
    // cost more than the text).
    const JsonValue* previous = nullptr;
    bool in_order = true;
    for (const JsonValue& member : children) {
        if (previous != nullptr && !(previous->name < member.name)) {
            in_order = false;
            break;
        }
        previous = &member;
    }
    if (in_order) {
        for (const JsonValue& member : children)
            if (auto put = put_map_member(member, out); !put) return put;
        return {};
    }

    // Pointers to the members, sorted; small maps (the usual case) need no heap.
    const auto count = static_cast<size_t>(std::distance(children.begin(), children.end()));
    constexpr size_t INLINE_MEMBERS = 16;
    std::array<const JsonValue*, INLINE_MEMBERS> inline_members;
    std::vector<const JsonValue*> heap_members;
    const JsonValue** members = inline_members.data();
    if (count > INLINE_MEMBERS) {
        heap_members.resize(count);
        members = heap_members.data();
    }
    size_t n = 0;
    for (const JsonValue& member : children) members[n++] = &member;
    stable_sort_by_name(members, count);

    for (size_t i = 0; i < count; ++i) {
        if (i + 1 < count && members[i + 1]->name == members[i]->name) continue;
        if (auto put = put_map_member(*members[i], out); !put) return put;
    }
    return {};
}

}  // namespace kiv
