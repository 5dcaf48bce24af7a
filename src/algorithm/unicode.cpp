/*
 * Turns UTF-8 text into code points, then lower-cases or classifies them one at a time, keeping no
 * state between calls. Both per-character functions share one binary search, which yields only a
 * candidate entry, so each caller must still check that it covers the character.
 */
#include "algorithm/unicode.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "bytes/bytes.hpp"
#include "bytes/utf8.hpp"

namespace kiv::unicode {
namespace {

#include "unicode_tables.inc"

// The last entry whose first code point is <= c, or nullptr. Every table is
// sorted by its first field and its entries do not overlap.
template <typename Entry, std::size_t N, typename Key>
const Entry* last_starting_at_or_before(const Entry (&table)[N], char32_t c, Key key) {
    const Entry* after = std::upper_bound(std::begin(table), std::end(table), c,
                                          [&](char32_t v, const Entry& e) { return v < key(e); });
    // Nothing precedes the first entry, so stepping back from it would leave the table.
    return after == std::begin(table) ? nullptr : after - 1;
}

}  // namespace

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    // A code point takes at least one byte, so the byte count is enough room.
    out.reserve(text.size());
    decode_utf8_replacing(as_bytes(text), [&](char32_t c, std::span<const uint8_t>) { out.push_back(c); });
    return out;
}

void append_lowercase(char32_t c, std::u32string& out) {
    const LowerSpecial* special =
        last_starting_at_or_before(LOWER_SPECIAL, c, [](const LowerSpecial& e) { return e.code; });
    if (special != nullptr && special->code == c) {
        out.append(special->lower, static_cast<std::size_t>(special->length));
        return;
    }
    // Reached only without an exact special entry, whose expansion takes precedence.
    const LowerRun* run =
        last_starting_at_or_before(LOWER_RUNS, c, [](const LowerRun& e) { return e.first; });
    // With step 2, first + 2 is mapped but first + 1 falls through unchanged.
    if (run != nullptr && c <= run->last && (c - run->first) % run->step == 0) {
        out.push_back(static_cast<char32_t>(static_cast<int32_t>(c) + run->delta));
        return;
    }
    out.push_back(c);
}

bool is_alphanumeric(char32_t c) noexcept {
    const CodeRange* range =
        last_starting_at_or_before(ALPHANUMERIC_RANGES, c, [](const CodeRange& e) { return e.first; });
    // The candidate may end before c, which then lies in a gap.
    return range != nullptr && c <= range->last;
}

}  // namespace kiv::unicode
