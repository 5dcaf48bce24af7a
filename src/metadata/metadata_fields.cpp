#include "metadata_fields.hpp"

#include <algorithm>
#include <vector>

#include "metadata/base64.hpp"

namespace kiv {

Result<Bytes> decode_field(const JsonValue& object, std::string_view name) {
    const JsonValue* value = object.find(name);
    if (value == nullptr || !value->is_string())
        return CryptoError::metadata_validation("Missing metadata field '" + std::string(name) + "'");
    Bytes bytes;
    if (auto fault = base64_decode(value->text, bytes))
        return CryptoError::metadata_validation("Field '" + std::string(name) + "' base64: " + *fault);
    return bytes;
}

Result<ByteMap> json_to_bytes_map(const JsonValue* value) {
    ByteMap map;
    // Most maps are empty ("params":{}); they need no sorting or sizing.
    if (value == nullptr || !value->is_object() || value->members.empty()) return map;

    // Stable sort keeps repeated names in text order, so the last of each run
    // is the one that wins.
    std::vector<const JsonMember*> members;
    members.reserve(value->members.size());
    for (const JsonMember& member : value->members) members.push_back(&member);
    std::stable_sort(members.begin(), members.end(),
                     [](const JsonMember* a, const JsonMember* b) { return a->name < b->name; });

    map.reserve(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1]->name == members[i]->name) continue;
        const JsonMember& member = *members[i];
        if (!member.value.is_string())
            return CryptoError::metadata_validation("Param '" + member.name + "' is not a string");
        Bytes bytes;
        if (auto fault = base64_decode(member.value.text, bytes))
            return CryptoError::metadata_validation("Param '" + member.name + "' base64: " + *fault);
        map.emplace(member.name, std::move(bytes));
    }
    return map;
}

}  // namespace kiv
