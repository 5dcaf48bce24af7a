#include "metadata/json_reader.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>

#include "bytes/utf8.hpp"
#include "string_scan.hpp"

namespace kiv {
namespace {

bool is_whitespace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Writes the UTF-8 form of `cp` at `out`; returns the end of what it wrote.
char* put_utf8(char* out, uint32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

std::string_view view(const uint8_t* from, const uint8_t* to) {
    return {reinterpret_cast<const char*>(from), static_cast<size_t>(to - from)};
}

// Recursive descent; the recursion is bounded by JSON_MAX_DEPTH. Each step
// takes the position to read from and returns the position after what it
// read, or null after recording the first fault and where it is. (Passing
// the position along, rather than keeping it in the object, lets it live in
// a register: stores of the values read could otherwise overwrite it, as far
// as the compiler can tell, and it would be reloaded after each.)
class Reader {
public:
    // `take_unescaped(n)` gives room for n bytes of decoded texts.
    Reader(std::span<const uint8_t> input, JsonKeep keep, JsonValues& values,
           const std::function<char*(size_t)>& take_unescaped)
        : begin_(input.data()),
          end_(input.data() + input.size()),
          keep_(keep),
          values_(values),
          take_unescaped_(take_unescaped) {}

    std::optional<JsonFault> read() {
        values_.clear();
        if (const uint8_t* p = value(begin_, {}, 0, true)) {
            p = skip_whitespace(p);
            if (p == end_) return std::nullopt;
            fail("trailing characters", p);
        }
        return fault();
    }

private:
    const uint8_t* fail(const char* description, const uint8_t* at) {
        description_ = description;
        at_ = at;
        return nullptr;
    }

    JsonFault fault() const {
        size_t line = 1;
        const uint8_t* line_start = begin_;
        for (const uint8_t* q = begin_; q < at_; ++q) {
            if (*q == '\n') {
                ++line;
                line_start = q + 1;
            }
        }
        return {description_, line, static_cast<size_t>(at_ - line_start) + 1};
    }

    const uint8_t* skip_whitespace(const uint8_t* p) const {
        while (p != end_ && is_whitespace(*p)) ++p;
        return p;
    }

    // Where a value left out of the document is "added".
    static constexpr size_t NOT_KEPT = SIZE_MAX;

    // A new value, by index: reading the ones inside it may move it.
    size_t add_value(JsonValue::Kind kind, std::string_view name, bool kept) {
        if (!kept) return NOT_KEPT;
        const size_t index = values_.size();
        JsonValue& out = values_.emplace_back();
        out.kind = kind;
        out.name = name;
        return index;
    }

    // `depth` is the number of arrays and objects enclosing this value;
    // `kept` whether it goes into the document.
    const uint8_t* value(const uint8_t* p, std::string_view name, int depth, bool kept) {
        p = skip_whitespace(p);
        if (p == end_) return fail("eof while parsing a value", p);
        switch (*p) {
            case '{': return object(p, add_value(JsonValue::Kind::Object, name, kept), depth + 1);
            case '[': return array(p, add_value(JsonValue::Kind::Array, name, kept), depth + 1);
            case '"': {
                std::string_view text;
                p = string(p, text);
                if (kept) values_[add_value(JsonValue::Kind::String, name, kept)].text = text;
                return p;
            }
            case 't':
                if (kept) values_[add_value(JsonValue::Kind::Bool, name, kept)].boolean = true;
                return literal(p, "true");
            case 'f': add_value(JsonValue::Kind::Bool, name, kept); return literal(p, "false");
            case 'n': add_value(JsonValue::Kind::Null, name, kept); return literal(p, "null");
            default:
                if (*p == '-' || is_digit(*p)) return number(p, name, kept);
                return fail("expected value", p);
        }
    }

    // Whether the values directly inside the array or object at `index`,
    // itself at depth - 1, are kept.
    bool keeps_inside(size_t index, int depth, bool array) const {
        return index != NOT_KEPT && depth <= keep_.depth && (!array || keep_.array_elements);
    }

    const uint8_t* literal(const uint8_t* p, const char* word) {
        for (const char* w = word; *w; ++w, ++p) {
            if (p == end_) return fail("eof while parsing a value", p);
            if (*p != static_cast<uint8_t>(*w)) return fail("invalid literal", p);
        }
        return p;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    const uint8_t* number(const uint8_t* p, std::string_view name, bool kept) {
        const uint8_t* start = p;
        if (*p == '-') ++p;
        if (p == end_ || !is_digit(*p)) return fail("invalid number", p);
        if (*p++ != '0')
            while (p != end_ && is_digit(*p)) ++p;
        if (p != end_ && *p == '.') {
            if (!(p = digits(p + 1))) return nullptr;
        }
        if (p != end_ && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p != end_ && (*p == '+' || *p == '-')) ++p;
            if (!(p = digits(p))) return nullptr;
        }
        if (kept) values_[add_value(JsonValue::Kind::Number, name, kept)].text = view(start, p);
        return p;
    }

    // One or more digits.
    const uint8_t* digits(const uint8_t* p) {
        if (p == end_ || !is_digit(*p)) return fail("invalid number", p);
        while (p != end_ && is_digit(*p)) ++p;
        return p;
    }

    // The array or object at values_[index] closes at p: everything read
    // since it lies inside it.
    const uint8_t* close(const uint8_t* p, size_t index) {
        if (index != NOT_KEPT) values_[index].inner = values_.size() - index - 1;
        return p + 1;
    }

    const uint8_t* array(const uint8_t* p, size_t index, int depth) {
        if (depth > JSON_MAX_DEPTH) return fail("recursion limit exceeded", p);
        const bool kept = keeps_inside(index, depth, true);
        p = skip_whitespace(p + 1);
        if (p != end_ && *p == ']') return close(p, index);
        for (;;) {
            if (!(p = value(p, {}, depth, kept))) return nullptr;
            p = skip_whitespace(p);
            if (p == end_) return fail("eof while parsing an array", p);
            if (*p == ']') return close(p, index);
            if (*p != ',') return fail("expected comma or closing bracket", p);
            p = skip_whitespace(p + 1);
            if (p != end_ && *p == ']') return fail("trailing comma", p);
        }
    }

    const uint8_t* object(const uint8_t* p, size_t index, int depth) {
        if (depth > JSON_MAX_DEPTH) return fail("recursion limit exceeded", p);
        const bool kept = keeps_inside(index, depth, false);
        p = skip_whitespace(p + 1);
        if (p != end_ && *p == '}') return close(p, index);
        for (;;) {
            if (p == end_) return fail("eof while parsing an object", p);
            if (*p != '"') return fail("expected member name", p);
            std::string_view name;
            if (!(p = string(p, name))) return nullptr;
            p = skip_whitespace(p);
            if (p == end_) return fail("eof while parsing an object", p);
            if (*p != ':') return fail("expected colon", p);
            if (!(p = value(p + 1, name, depth, kept))) return nullptr;
            p = skip_whitespace(p);
            if (p == end_) return fail("eof while parsing an object", p);
            if (*p == '}') return close(p, index);
            if (*p != ',') return fail("expected comma or closing brace", p);
            p = skip_whitespace(p + 1);
            if (p != end_ && *p == '}') return fail("trailing comma", p);
        }
    }

    // p is on the opening quote. A string without escapes (nearly all of
    // them) is a view of the input; one with escapes is decoded into the
    // document's buffer.
    const uint8_t* string(const uint8_t* p, std::string_view& out) {
        const uint8_t* const start = ++p;
        p = skip_plain_string_bytes(p, end_);
        if (p != end_ && *p == '"') {
            out = view(start, p);
            return p + 1;
        }
        return unusual_string(start, p, out);
    }

    // The rest of a string whose plain run from `start` stops at p short of
    // the closing quote: at an escape, a control character, a multi-byte
    // UTF-8 sequence or the end of the input.
    const uint8_t* unusual_string(const uint8_t* start, const uint8_t* p, std::string_view& out) {
        const uint8_t* run = start;  // start of the bytes not yet copied, once decoding
        char* decoded = nullptr;     // where this string's decoded text begins, once decoding
        for (;;) {
            if (p == end_) return fail("eof while parsing a string", p);
            const uint8_t c = *p;
            if (c == '"') {
                if (decoded == nullptr) {
                    out = view(start, p);
                } else {
                    copy_run(run, p);
                    out = std::string_view(decoded, static_cast<size_t>(next_ - decoded));
                }
                return p + 1;
            }
            if (c == '\\') {
                if (decoded == nullptr) decoded = begin_decoding(start);
                copy_run(run, p);
                if (!(p = escape(p))) return nullptr;
                run = p;
            } else if (c < 0x20) {
                return fail("control character in string", p);
            } else if (!(p = utf8_sequence(p))) {
                return nullptr;
            }
            p = skip_plain_string_bytes(p, end_);
        }
    }

    // Where the decoded text of the string starting at `start` goes. The
    // buffer is made at the first escape, as long as the rest of the input.
    char* begin_decoding(const uint8_t* start) {
        if (next_ == nullptr) next_ = take_unescaped_(static_cast<size_t>(end_ - start));
        return next_;
    }

    void copy_run(const uint8_t* from, const uint8_t* to) {
        const auto n = static_cast<size_t>(to - from);
        if (n != 0) std::memcpy(next_, from, n);
        next_ += n;
    }

    // One multi-byte UTF-8 sequence at p: shortest form only, no surrogates,
    // nothing above U+10FFFF. It stays part of the current run.
    const uint8_t* utf8_sequence(const uint8_t* p) {
        const Utf8Step step = next_code_point({p, static_cast<size_t>(end_ - p)});
        if (!step.ok) {
            const uint8_t* at = p + step.length;
            return fail(at == end_ ? "eof while parsing a string" : "invalid utf-8", at);
        }
        return p + step.length;
    }

    // p is on the backslash; the decoded character goes to next_.
    const uint8_t* escape(const uint8_t* p) {
        ++p;
        if (p == end_) return fail("eof while parsing a string", p);
        char simple;
        switch (*p) {
            case '"': simple = '"'; break;
            case '\\': simple = '\\'; break;
            case '/': simple = '/'; break;
            case 'b': simple = '\b'; break;
            case 'f': simple = '\f'; break;
            case 'n': simple = '\n'; break;
            case 'r': simple = '\r'; break;
            case 't': simple = '\t'; break;
            case 'u': return unicode_escape(p + 1);
            default: return fail("invalid escape", p);
        }
        *next_++ = simple;
        return p + 1;
    }

    // p is just past "\u".
    const uint8_t* unicode_escape(const uint8_t* p) {
        uint32_t unit;
        if (!(p = hex4(p, unit))) return nullptr;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("unpaired surrogate", p - 1);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate must be followed at once by an escaped low one.
            if (end_ - p < 2 || p[0] != '\\' || p[1] != 'u') return fail("unpaired surrogate", p - 1);
            uint32_t second;
            if (!(p = hex4(p + 2, second))) return nullptr;
            if (second < 0xDC00 || second > 0xDFFF) return fail("unpaired surrogate", p - 1);
            unit = 0x10000 + ((unit - 0xD800) << 10) + (second - 0xDC00);
        }
        next_ = put_utf8(next_, unit);
        return p;
    }

    const uint8_t* hex4(const uint8_t* p, uint32_t& unit) {
        unit = 0;
        for (int i = 0; i < 4; ++i, ++p) {
            if (p == end_) return fail("eof while parsing a string", p);
            const int v = hex_value(*p);
            if (v < 0) return fail("invalid unicode escape", p);
            unit = unit << 4 | static_cast<uint32_t>(v);
        }
        return p;
    }

    const uint8_t* const begin_;
    const uint8_t* const end_;
    const JsonKeep keep_;
    JsonValues& values_;
    const std::function<char*(size_t)>& take_unescaped_;
    char* next_ = nullptr;  // end of the decoded texts so far
    const char* description_ = "";
    const uint8_t* at_ = nullptr;
};

}  // namespace

std::string JsonFault::text() const {
    return std::string(description) + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

void JsonValues::grow() {
    static_assert(std::is_trivially_copyable_v<JsonValue> && std::is_trivially_destructible_v<JsonValue>,
                  "values are moved by realloc");
    const size_t capacity = 2 * capacity_;
    if (capacity > SIZE_MAX / sizeof(JsonValue)) throw std::bad_alloc();
    void* grown = std::realloc(heap_, capacity * sizeof(JsonValue));
    if (grown == nullptr) throw std::bad_alloc();
    if (heap_ == nullptr) std::memcpy(grown, inline_, size_ * sizeof(JsonValue));
    heap_ = static_cast<JsonValue*>(grown);
    capacity_ = capacity;
}

void JsonValues::release() noexcept {
    std::free(heap_);
    heap_ = nullptr;
    capacity_ = INLINE_VALUES;
    size_ = 0;
}

char* JsonDocument::take_unescaped(size_t size) {
    release_unescaped();
    if (size <= INLINE_UNESCAPED) return inline_unescaped_;
    heap_unescaped_ = static_cast<char*>(std::malloc(size));
    if (heap_unescaped_ == nullptr) throw std::bad_alloc();
    return heap_unescaped_;
}

void JsonDocument::release_unescaped() noexcept {
    std::free(heap_unescaped_);
    heap_unescaped_ = nullptr;
}

std::optional<JsonFault> read_json(std::span<const uint8_t> input, JsonDocument& out, JsonKeep keep) {
    // The buffer for decoded texts of an earlier read is given back.
    out.release_unescaped();
    const std::function<char*(size_t)> take_unescaped = [&out](size_t size) { return out.take_unescaped(size); };
    return Reader(input, keep, out.values_, take_unescaped).read();
}

}  // namespace kiv
