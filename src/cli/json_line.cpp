/*
 * Each adding method writes its key through key() and then its value onto one growing string,
 * which starts as an open brace. finish() closes a copy, leaving the builder itself unclosed.
 */
#include "json_line.hpp"

#include "bytes/bytes.hpp"
#include "bytes/utf8.hpp"
#include "metadata/json_writer.hpp"

namespace kiv::cli {
namespace {

// Well-formed sequences are copied byte for byte; an empty span from the decoder stands for an
// ill-formed one.
std::string well_formed(std::string_view text) {
    std::string out;
    decode_utf8_replacing(as_bytes(text), [&](char32_t, std::span<const uint8_t> bytes) {
        out.append(bytes.empty() ? REPLACEMENT_CHARACTER_UTF8 : as_text(bytes));
    });
    return out;
}

}  // namespace

void JsonLine::key(std::string_view name) {
    // A length of 1 is just the opening brace, so the first member gets no comma.
    if (out_.size() > 1) out_ += ',';
    append_json_string(out_, name);
    out_ += ':';
}

JsonLine& JsonLine::text(std::string_view name, const std::optional<std::string>& value) {
    key(name);
    if (value) {
        append_json_string(out_, well_formed(*value));
    } else {
        out_ += "null";
    }
    return *this;
}

JsonLine& JsonLine::number(std::string_view name, std::optional<uint64_t> value) {
    key(name);
    out_ += value ? std::to_string(*value) : "null";
    return *this;
}

JsonLine& JsonLine::boolean(std::string_view name, bool value) {
    key(name);
    out_ += value ? "true" : "false";
    return *this;
}

JsonLine& JsonLine::raw(std::string_view name, const std::optional<std::string>& json) {
    key(name);
    // Pasted in unchecked: the caller answers for its being valid JSON without line breaks.
    out_ += json ? *json : "null";
    return *this;
}

}  // namespace kiv::cli
