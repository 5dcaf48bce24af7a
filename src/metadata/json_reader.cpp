#include "metadata/json_reader.hpp"

#include "bytes/utf8.hpp"

namespace kiv {
namespace {

constexpr size_t USUAL_OBJECT_MEMBERS = 5;

bool is_whitespace(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

int hex_value(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Recursive descent; the recursion is bounded by JSON_MAX_DEPTH. Every step
// returns false after recording the first fault and its position.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> input)
        : begin_(input.data()), p_(input.data()), end_(input.data() + input.size()) {}

    std::optional<JsonFault> read(JsonValue& out) {
        if (value(out, 0)) {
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

    // `depth` is the number of arrays and objects enclosing this value.
    bool value(JsonValue& out, int depth) {
        skip_whitespace();
        if (p_ == end_) return fail("eof while parsing a value", p_);
        switch (*p_) {
            case '{': return object(out, depth + 1);
            case '[': return array(out, depth + 1);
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
        out.text.assign(reinterpret_cast<const char*>(start), static_cast<size_t>(p_ - start));
        return true;
    }

    // One or more digits.
    bool digits() {
        if (p_ == end_ || !is_digit(*p_)) return fail("invalid number", p_);
        while (p_ != end_ && is_digit(*p_)) ++p_;
        return true;
    }

    bool array(JsonValue& out, int depth) {
        if (depth > JSON_MAX_DEPTH) return fail("recursion limit exceeded", p_);
        out.kind = JsonValue::Kind::Array;
        ++p_;
        skip_whitespace();
        if (p_ != end_ && *p_ == ']') {
            ++p_;
            return true;
        }
        for (;;) {
            if (!value(out.items.emplace_back(), depth)) return false;
            skip_whitespace();
            if (p_ == end_) return fail("eof while parsing an array", p_);
            if (*p_ == ']') {
                ++p_;
                return true;
            }
            if (*p_ != ',') return fail("expected comma or closing bracket", p_);
            ++p_;
            skip_whitespace();
            if (p_ != end_ && *p_ == ']') return fail("trailing comma", p_);
        }
    }

    bool object(JsonValue& out, int depth) {
        if (depth > JSON_MAX_DEPTH) return fail("recursion limit exceeded", p_);
        out.kind = JsonValue::Kind::Object;
        ++p_;
        skip_whitespace();
        if (p_ != end_ && *p_ == '}') {
            ++p_;
            return true;
        }
        // Metadata objects have up to five members; room for them up front
        // spares the reallocations (and member moves) of growing one by one.
        out.members.reserve(USUAL_OBJECT_MEMBERS);
        for (;;) {
            if (p_ == end_) return fail("eof while parsing an object", p_);
            if (*p_ != '"') return fail("expected member name", p_);
            JsonMember& member = out.members.emplace_back();
            if (!string(member.name)) return false;
            skip_whitespace();
            if (p_ == end_) return fail("eof while parsing an object", p_);
            if (*p_ != ':') return fail("expected colon", p_);
            ++p_;
            if (!value(member.value, depth)) return false;
            skip_whitespace();
            if (p_ == end_) return fail("eof while parsing an object", p_);
            if (*p_ == '}') {
                ++p_;
                return true;
            }
            if (*p_ != ',') return fail("expected comma or closing brace", p_);
            ++p_;
            skip_whitespace();
            if (p_ != end_ && *p_ == '}') return fail("trailing comma", p_);
        }
    }

    // p_ is on the opening quote.
    bool string(std::string& out) {
        ++p_;
        for (;;) {
            const uint8_t* run = p_;
            while (p_ != end_ && *p_ >= 0x20 && *p_ < 0x80 && *p_ != '"' && *p_ != '\\') ++p_;
            out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p_ - run));
            if (p_ == end_) return fail("eof while parsing a string", p_);
            const uint8_t c = *p_;
            if (c == '"') {
                ++p_;
                return true;
            }
            if (c == '\\') {
                if (!escape(out)) return false;
            } else if (c < 0x20) {
                return fail("control character in string", p_);
            } else if (!utf8_sequence(out)) {
                return false;
            }
        }
    }

    // One multi-byte UTF-8 sequence starting at p_: shortest form only, no
    // surrogates, nothing above U+10FFFF.
    bool utf8_sequence(std::string& out) {
        const Utf8Step step = next_code_point({p_, static_cast<size_t>(end_ - p_)});
        if (!step.ok) {
            const uint8_t* at = p_ + step.length;
            return fail(at == end_ ? "eof while parsing a string" : "invalid utf-8", at);
        }
        out.append(reinterpret_cast<const char*>(p_), step.length);
        p_ += step.length;
        return true;
    }

    // p_ is on the backslash.
    bool escape(std::string& out) {
        ++p_;
        if (p_ == end_) return fail("eof while parsing a string", p_);
        const uint8_t c = *p_++;
        switch (c) {
            case '"': out.push_back('"'); return true;
            case '\\': out.push_back('\\'); return true;
            case '/': out.push_back('/'); return true;
            case 'b': out.push_back('\b'); return true;
            case 'f': out.push_back('\f'); return true;
            case 'n': out.push_back('\n'); return true;
            case 'r': out.push_back('\r'); return true;
            case 't': out.push_back('\t'); return true;
            case 'u': break;
            default: return fail("invalid escape", p_ - 1);
        }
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
        append_utf8(out, unit);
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
    const char* description_ = "";
    const uint8_t* at_ = nullptr;
};

}  // namespace

std::string JsonFault::text() const {
    return std::string(description) + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::optional<JsonFault> read_json(std::span<const uint8_t> input, JsonValue& out) {
    return Reader(input).read(out);
}

}  // namespace kiv
