/*
 * Converts byte counts to and from text in units of 1024 for the --max-metadata option. A
 * command's option handler calls take_max_metadata, which goes through parse_size and changes the
 * caller's limit only on success, while the help text formats the default limit the other way.
 */
#include "max_metadata.hpp"

#include <string>

#include "format/stream_reader.hpp"

namespace kiv::cli {
namespace {

// "16M": the count in the largest unit that divides it, as parse_size reads it.
std::string size_text(uint64_t bytes) {
    static constexpr struct { int shift; const char* unit; } UNITS[] = {{30, "G"}, {20, "M"}, {10, "K"}};
    // Zero divides by every unit and would come out as "0G", so it is left to the plain digits
    // below, as is 1536, which no unit but K comes near.
    for (const auto& u : UNITS)
        if (bytes != 0 && bytes % (uint64_t{1} << u.shift) == 0) return std::to_string(bytes >> u.shift) + u.unit;
    return std::to_string(bytes);
}

}  // namespace

const std::string& max_metadata_help() {
    static const std::string text =
        "      --max-metadata SIZE  refuse a container whose metadata text is\n"
        "                         longer than SIZE bytes (K, M, G: times 1024;\n"
        "                         default " + size_text(DEFAULT_MAX_METADATA_LENGTH) + ")\n";
    return text;
}

std::optional<uint64_t> parse_size(std::string_view text) {
    size_t digits = 0;
    uint64_t value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        const uint64_t digit = static_cast<uint64_t>(text[digits] - '0');
        // Tests before multiplying, so nothing wraps: after 1844674407370955161 a digit 5 gives
        // exactly UINT64_MAX and passes, a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    std::string_view unit = text.substr(digits);
    // "KiB" is cut to "K"; "KB" has two letters and is refused below.
    if (unit.size() == 3 && unit.substr(1) == "iB") unit = unit.substr(0, 1);
    int shift = 0;
    if (unit == "K" || unit == "k") {
        shift = 10;
    } else if (unit == "M") {
        shift = 20;
    } else if (unit == "G") {
        shift = 30;
    } else if (!unit.empty()) {
        return std::nullopt;
    }
    // The shift must not lose high bits: 17179869184G would be 2^64.
    if (shift != 0 && value > (UINT64_MAX >> shift)) return std::nullopt;
    return value << shift;
}

bool take_max_metadata(const CommandSpec& spec, Status& status, const char* arg, uint64_t& limit) {
    const auto size = parse_size(arg);
    if (!size) {
        usage_error(spec, status, std::string("--max-metadata: '") + arg + "' is not a size (bytes, or a number and K, M or G)");
        return false;
    }
    limit = *size;
    return true;
}

}  // namespace kiv::cli
