// Any bytes, read as text (valid UTF-8 or not), into the short-name parser.
//
// For ASCII text the answer is known without the Unicode machinery: the
// lower-cased letters and digits of the text (its compact form) either equal
// exactly one compact short name, and that algorithm is the answer, or none
// and there is no answer. For every text, separators around it and the case
// of its ASCII letters never change the answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithm/algorithm.hpp"
#include "fuzz_check.hpp"

namespace {

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<uint8_t>(c) >= 0x80) return false;
    return true;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
bool ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

std::string ascii_compact(std::string_view text) {
    std::string out;
    for (char c : text)
        if (ascii_alnum(ascii_lower(c))) out.push_back(ascii_lower(c));
    return out;
}

const std::vector<std::pair<std::string, kiv::Algorithm>>& compact_short_names() {
    static const auto table = [] {
        std::vector<std::pair<std::string, kiv::Algorithm>> rows;
        for (uint32_t value = 0; value <= 0xFFFF; ++value)
            if (auto a = kiv::from_id(static_cast<uint16_t>(value)))
                rows.emplace_back(ascii_compact(kiv::short_name(*a)), *a);
        FUZZ_REQUIRE(rows.size() == kiv::ALGORITHM_COUNT);
        return rows;
    }();
    return table;
}

std::optional<kiv::Algorithm> expected_for_ascii(std::string_view text) {
    const std::string compact = ascii_compact(text);
    for (const auto& [name, algorithm] : compact_short_names())
        if (name == compact) return algorithm;
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto result = kiv::from_short_name(text);

    if (result) FUZZ_REQUIRE(kiv::from_id(kiv::id(*result)) == result);
    if (is_ascii(text)) FUZZ_REQUIRE(result == expected_for_ascii(text));

    FUZZ_REQUIRE(kiv::from_short_name("-" + text + " ") == result);
    std::string upper = text;
    for (char& c : upper) c = ascii_upper(c);
    FUZZ_REQUIRE(kiv::from_short_name(upper) == result);
    return 0;
}
