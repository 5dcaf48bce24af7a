#include "json_line.hpp"

#include "bytes/bytes.hpp"
#include "bytes/utf8.hpp"
#include "metadata/json_writer.hpp"

namespace kiv::cli {
namespace {

std::string well_formed(std::string_view text) {
    std::string out;
    std::span<const uint8_t> rest = as_bytes(text);
    while (!rest.empty()) {
        const Utf8Step step = next_code_point(rest);
        if (step.ok) {
            out.append(as_text(rest.first(step.length)));
            rest = rest.subspan(step.length);
        } else {
            out += "\xEF\xBF\xBD";  // U+FFFD for the maximal ill-formed subpart
            rest = rest.subspan(step.length == 0 ? 1 : step.length);
        }
    }
    return out;
}

}  // namespace

void JsonLine::key(std::string_view name) {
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
    out_ += json ? *json : "null";
    return *this;
}

}  // namespace kiv::cli
