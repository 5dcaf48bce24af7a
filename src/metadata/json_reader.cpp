#include "metadata/json_reader.hpp"

#include <cstring>

#include "bytes/utf8.hpp"
#include "string_scan.hpp"

namespace kiv {
namespace {

// The metadata text of a container has a handful of values (five for the
// smallest, nine with key-encapsulation parameters); room for them up front
// spares the reallocations of growing one by one.
constexpr size_t USUAL_VALUE_COUNT = 16;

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

// Recursive descent; the recursion is bounded by JSON_MAX_DEPTH. Every step
// returns false after recording the first fault and its position.
class Reader {
public:
    Reader(std::span<const uint8_t> input, std::vector<JsonValue>& values, std::unique_ptr<char[]>& unescaped)
        : begin_(input.data()),
          p_(input.data()),
          end_(input.data() + input.size()),
          values_(values),
          unescaped_(unescaped) {}

    std::optional<JsonFault> read() {
        values_.clear();
        values_.reserve(USUAL_VALUE_COUNT);
        if (value({}, 0)) {
            skip_whitespace();
            if (p_ == end_) return std::nullopt;
            fail("trailing characters", p_);
        }
        return fault();
    }

private:
    bool fail(const char* description, const uint8_t* at) {
        description_ = description;
        at_ = at;
        return false;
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

    void skip_whitespace() {
        while (p_ != end_ && is_whitespace(*p_)) ++p_;
    }

    // `depth` is the number of arrays and objects enclosing this value. Values
    // are referred to by index: reading the ones inside may move them.
    bool value(std::string_view name, int depth) {
        skip_whitespace();
        if (p_ == end_) return fail("eof while parsing a value", p_);
        const size_t index = values_.size();
        JsonValue& out = values_.emplace_back();
        out.name = name;
        switch (*p_) {
            case '{': return object(index, depth + 1);
            case '[': return array(index, depth + 1);
            case '"': out.kind = JsonValue::Kind::String; return string(out.text);
            case 't': out.kind = JsonValue::Kind::Bool; out.boolean = true; return literal("true");
            case 'f': out.kind = JsonValue::Kind::Bool; out.boolean = false; return literal("false");
            case 'n': out.kind = JsonValue::Kind::Null; return literal("null");
            default:
                if (*p_ == '-' || is_digit(*p_)) return number(out);
                return fail("expected value", p_);
        }
    }

    bool literal(const char* word) {
        for (const char* w = word; *w; ++w, ++p_) {
            if (p_ == end_) return fail("eof while parsing a value", p_);
            if (*p_ != static_cast<uint8_t>(*w)) return fail("invalid literal", p_);
        }
        return true;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool number(JsonValue& out) {
        const uint8_t* start = p_;
        if (*p_ == '-') ++p_;
        if (p_ == end_ || !is_digit(*p_)) return fail("invalid number", p_);
        if (*p_++ != '0')
            while (p_ != end_ && is_digit(*p_)) ++p_;
        if (p_ != end_ && *p_ == '.') {
            ++p_;
            if (!digits()) return false;
        }
        if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            if (!digits()) return false;
        }
        out.kind = JsonValue::Kind::Number;
        out.text = view(start, p_);
        return true;
    }

    // One or more digits.
    bool digits() {
        if (p_ == end_ || !is_digit(*p_)) return fail("invalid number", p_);
        while (p_ != end_ && is_digit(*p_)) ++p_;
        return true;
    }

    // The array or object at values_[index] is complete: everything read
    // since it lies inside it.
    bool close(size_t index) {
        ++p_;
        values_[index].inner = values_.size() - index - 1;
        return true;
    }

    bool array(size_t index, int depth) {
        if (depth > JSON_MAX_DEPTH) return fail("recursion limit exceeded", p_);
        values_[index].kind = JsonValue::Kind::Array;
        ++p_;
        skip_whitespace();
        if (p_ != end_ && *p_ == ']') return close(index);
        for (;;) {
            if (!value({}, depth)) return false;
            skip_whitespace();
            if (p_ == end_) return fail("eof while parsing an array", p_);
            if (*p_ == ']') return close(index);
            if (*p_ != ',') return fail("expected comma or closing bracket", p_);
            ++p_;
            skip_whitespace();
            if (p_ != end_ && *p_ == ']') return fail("trailing comma", p_);
        }
    }

    bool object(size_t index, int depth) {
        if (depth > JSON_MAX_DEPTH) return fail("recursion limit exceeded", p_);
        values_[index].kind = JsonValue::Kind::Object;
        ++p_;
        skip_whitespace();
        if (p_ != end_ && *p_ == '}') return close(index);
        for (;;) {
            if (p_ == end_) return fail("eof while parsing an object", p_);
            if (*p_ != '"') return fail("expected member name", p_);
            std::string_view name;
            if (!string(name)) return false;
            skip_whitespace();
            if (p_ == end_) return fail("eof while parsing an object", p_);
            if (*p_ != ':') return fail("expected colon", p_);
            ++p_;
            if (!value(name, depth)) return false;
            skip_whitespace();
            if (p_ == end_) return fail("eof while parsing an object", p_);
            if (*p_ == '}') return close(index);
            if (*p_ != ',') return fail("expected comma or closing brace", p_);
            ++p_;
            skip_whitespace();
            if (p_ != end_ && *p_ == '}') return fail("trailing comma", p_);
        }
    }

    // p_ is on the opening quote. A string without escapes (nearly all of
    // them) is a view of the input; one with escapes is decoded into the
    // document's buffer.
    bool string(std::string_view& out) {
        const uint8_t* const start = ++p_;
        const uint8_t* run = start;  // start of the bytes not yet copied, once decoding
        char* decoded = nullptr;     // where this string's decoded text begins, once decoding
        for (;;) {
            p_ = skip_plain_string_bytes(p_, end_);
            if (p_ == end_) return fail("eof while parsing a string", p_);
            const uint8_t c = *p_;
            if (c == '"') {
                if (decoded == nullptr) {
                    out = view(start, p_);
                } else {
                    copy_run(run, p_);
                    out = std::string_view(decoded, static_cast<size_t>(next_ - decoded));
                }
                ++p_;
                return true;
            }
            if (c == '\\') {
                if (decoded == nullptr) decoded = begin_decoding(start);
                copy_run(run, p_);
                if (!escape()) return false;
                run = p_;
            } else if (c < 0x20) {
                return fail("control character in string", p_);
            } else if (!utf8_sequence()) {
                return false;
            }
        }
    }

    // Where the decoded text of the string starting at `start` goes. The
    // buffer is made at the first escape, as long as the rest of the input.
    char* begin_decoding(const uint8_t* start) {
        if (!unescaped_) {
            unescaped_ = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(end_ - start));
            next_ = unescaped_.get();
        }
        return next_;
    }

    void copy_run(const uint8_t* from, const uint8_t* to) {
        const auto n = static_cast<size_t>(to - from);
        if (n != 0) std::memcpy(next_, from, n);
        next_ += n;
    }

    // One multi-byte UTF-8 sequence starting at p_: shortest form only, no
    // surrogates, nothing above U+10FFFF. It stays part of the current run.
    bool utf8_sequence() {
        const Utf8Step step = next_code_point({p_, static_cast<size_t>(end_ - p_)});
        if (!step.ok) {
            const uint8_t* at = p_ + step.length;
            return fail(at == end_ ? "eof while parsing a string" : "invalid utf-8", at);
        }
        p_ += step.length;
        return true;
    }

    // p_ is on the backslash; the decoded character goes to next_.
    bool escape() {
        ++p_;
        if (p_ == end_) return fail("eof while parsing a string", p_);
        const uint8_t c = *p_++;
        char simple;
        switch (c) {
            case '"': simple = '"'; break;
            case '\\': simple = '\\'; break;
            case '/': simple = '/'; break;
            case 'b': simple = '\b'; break;
            case 'f': simple = '\f'; break;
            case 'n': simple = '\n'; break;
            case 'r': simple = '\r'; break;
            case 't': simple = '\t'; break;
            case 'u': return unicode_escape();
            default: return fail("invalid escape", p_ - 1);
        }
        *next_++ = simple;
        return true;
    }

    // p_ is just past "\u".
    bool unicode_escape() {
        uint32_t unit;
        if (!hex4(unit)) return false;
        if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("unpaired surrogate", p_ - 1);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate must be followed at once by an escaped low one.
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return fail("unpaired surrogate", p_ - 1);
            p_ += 2;
            uint32_t second;
            if (!hex4(second)) return false;
            if (second < 0xDC00 || second > 0xDFFF) return fail("unpaired surrogate", p_ - 1);
            unit = 0x10000 + ((unit - 0xD800) << 10) + (second - 0xDC00);
        }
        next_ = put_utf8(next_, unit);
        return true;
    }

    bool hex4(uint32_t& unit) {
        unit = 0;
        for (int i = 0; i < 4; ++i, ++p_) {
            if (p_ == end_) return fail("eof while parsing a string", p_);
            const int v = hex_value(*p_);
            if (v < 0) return fail("invalid unicode escape", p_);
            unit = unit << 4 | static_cast<uint32_t>(v);
        }
        return true;
    }

    const uint8_t* begin_;
    const uint8_t* p_;
    const uint8_t* end_;
    std::vector<JsonValue>& values_;
    std::unique_ptr<char[]>& unescaped_;
    char* next_ = nullptr;  // end of the decoded texts so far
    const char* description_ = "";
    const uint8_t* at_ = nullptr;
};

}  // namespace

std::string JsonFault::text() const {
    return std::string(description) + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::optional<JsonFault> read_json(std::span<const uint8_t> input, JsonDocument& out) {
    out.unescaped_.reset();
    return Reader(input, out.values_, out.unescaped_).read();
}

}  // namespace kiv
