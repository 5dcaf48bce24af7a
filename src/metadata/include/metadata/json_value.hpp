// The values of the tree the strict JSON reader produces (a JsonDocument),
// which is laid out flat: every value in text order, each array or object
// directly followed by the values inside it. Strings and numbers are views:
// of the input itself, or, for a string written with escapes, of its decoded
// text held by the document. Reading therefore allocates nothing per value,
// name or text; the price is that a document is only valid as long as its
// input.
//
// Numbers keep the text they were written with, so the reader decides nothing
// about their range; whoever interprets a number applies its own rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>
#include <vector>

namespace kiv {

class JsonValue {
public:
    enum class Kind : uint8_t { Null, Bool, Number, String, Array, Object };

    Kind kind = Kind::Null;
    bool boolean = false;
    // Array or Object: how many values lie inside it, at any depth.
    size_t inner = 0;
    // The member name of a value inside an object (decoded UTF-8 bytes).
    std::string_view name;
    // String: the decoded UTF-8 bytes; Number: the text as written.
    std::string_view text;

    bool is_object() const { return kind == Kind::Object; }
    bool is_string() const { return kind == Kind::String; }

    // The values directly inside an array or an object, in text order. Only
    // for values held by a JsonDocument, whose layout this walks.
    class Children;
    Children children() const;

    // The member of an object with that name; where a name occurs more than
    // once the later one wins. Null when absent or when this is no object.
    const JsonValue* find(std::string_view member_name) const;
};

class JsonValue::Children {
public:
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = JsonValue;
        using difference_type = std::ptrdiff_t;
        using pointer = const JsonValue*;
        using reference = const JsonValue&;

        Iterator() = default;
        explicit Iterator(const JsonValue* at) : at_(at) {}
        const JsonValue& operator*() const { return *at_; }
        const JsonValue* operator->() const { return at_; }
        // The next sibling comes after everything inside this value.
        Iterator& operator++() {
            at_ += 1 + at_->inner;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator&) const = default;

    private:
        const JsonValue* at_ = nullptr;
    };

    explicit Children(const JsonValue& parent) : parent_(&parent) {}
    Iterator begin() const { return Iterator(parent_ + 1); }
    Iterator end() const { return Iterator(parent_ + 1 + parent_->inner); }
    bool empty() const { return parent_->inner == 0; }

private:
    const JsonValue* parent_;
};

inline JsonValue::Children JsonValue::children() const { return Children(*this); }

inline const JsonValue* JsonValue::find(std::string_view member_name) const {
    if (!is_object()) return nullptr;
    const JsonValue* found = nullptr;
    for (const JsonValue& member : children())
        if (member.name == member_name) found = &member;
    return found;
}

}  // namespace kiv
