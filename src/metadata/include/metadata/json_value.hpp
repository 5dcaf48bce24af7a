// The small tree the strict JSON reader produces. Numbers keep the text they
// were written with, so the reader decides nothing about their range; whoever
// interprets a number applies its own rules.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct JsonMember;

struct JsonValue {
    enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    std::string text;                 // String: decoded UTF-8 bytes; Number: the text as written
    std::vector<JsonValue> items;     // Array elements
    std::vector<JsonMember> members;  // Object members in text order, repeated names kept

    bool is_object() const { return kind == Kind::Object; }
    bool is_string() const { return kind == Kind::String; }

    // The member of an object with that name; where a name occurs more than
    // once the later one wins. Null when absent or when this is no object.
    const JsonValue* find(std::string_view name) const;
};

struct JsonMember {
    std::string name;
    JsonValue value;
};

inline const JsonValue* JsonValue::find(std::string_view name) const {
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if (it->name == name) return &it->value;
    return nullptr;
}

}  // namespace kiv
