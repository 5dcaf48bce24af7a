// UTF-8 decoding, lower-casing and the alphanumeric test behind the
// short-name lookup.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "algorithm/unicode.hpp"

namespace kiv::unicode {
namespace {

// Short for the replacement character that the decoder emits for ill-formed input. The number of
// them in an expected value is part of what is tested.
constexpr char32_t R = U'\uFFFD';

// Spells code points out as text, so that a failed comparison shows readable values, for example
// "U+00E9 " or "U+1F600 ". The longest 32-bit value takes 11 characters and the terminator, which
// fits the buffer.
std::string hex(const std::u32string& text) {
    std::string out;
    char buf[16];
    for (char32_t c : text) {
        std::snprintf(buf, sizeof buf, "U+%04X ", static_cast<unsigned>(c));
        out += buf;
    }
    return out;
}

// Ill-formed input yields one replacement per maximal subpart, not one per string. In E0 80 AF the
// byte 80 may not follow E0, so E0 is replaced alone and the two stray continuation bytes follow,
// which makes three. In E2 82 both bytes begin a valid sequence that is cut short, which makes
// one.
TEST(DecodeUtf8, WellFormedAndIllFormedSequences) {
    struct Case {
        std::string bytes;
        std::u32string expected;
    };
    const Case cases[] = {
        {"", U""},
        {"aZ0-", U"aZ0-"},
        {"\xC3\xA9", U"\u00E9"},
        {"\xE2\x82\xAC", U"\u20AC"},
        {"\xF0\x9F\x98\x80", U"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", U"\U0010FFFF"},
        {"\x80", {R}},
        {"\xC0\xAF", {R, R}},                      // overlong lead bytes never start a sequence
        {"\xE0\x80\xAF", {R, R, R}},               // overlong three-byte form
        {"\xED\xA0\x80", {R, R, R}},               // surrogate
        {"\xF4\x90\x80\x80", {R, R, R, R}},        // above U+10FFFF
        {"\xF5\x80", {R, R}},
        {"\xE2\x82", {R}},                         // truncated: one maximal subpart
        {"\xF0\x9F\x98", {R}},
        {"\xE2\x82" "A", {R, U'A'}},               // the breaking byte starts anew
        {"\xC3\xC3\xA9", {R, U'\u00E9'}},
        {std::string("a\0b", 3), {U'a', U'\0', U'b'}},
    };
    for (const Case& c : cases) {
        // Compares the rendered forms, in which an embedded zero shows up as "U+0000 ".
        EXPECT_EQ(hex(decode_utf8(c.bytes)), hex(c.expected));
    }
}

TEST(AppendLowercase, SimpleAndFullMappings) {
    struct Case {
        char32_t input;
        std::u32string expected;
    };
    const Case cases[] = {
        {U'A', U"a"},
        {U'Z', U"z"},
        {U'a', U"a"},
        {U'7', U"7"},
        {U'-', U"-"},
        {U'\u00C9', U"\u00E9"},
        {U'\u00DF', U"\u00DF"},             // sharp s has no lower-case form of its own
        {U'\u0100', U"\u0101"},             // alternating upper/lower pairs
        {U'\u0101', U"\u0101"},
        {U'\u0178', U"\u00FF"},
        {U'\u01C5', U"\u01C6"},             // title-case digraph
        {U'\u0130', U"i\u0307"},            // the one-to-many mapping
        {U'\u03A3', U"\u03C3"},             // sigma outside its final-position rule
        {U'\u0391', U"\u03B1"},
        {U'\u0410', U"\u0430"},
        {U'\u1E9E', U"\u00DF"},
        {U'\u2126', U"\u03C9"},             // OHM SIGN
        {U'\u212A', U"k"},                  // KELVIN SIGN
        {U'\u212B', U"\u00E5"},             // ANGSTROM SIGN
        {U'\u2160', U"\u2170"},
        {U'\u24B6', U"\u24D0"},
        {U'\uFF21', U"\uFF41"},
        {U'\U00010400', U"\U00010428"},
        {U'\U0001E900', U"\U0001E922"},
        {U'\U0010FFFF', U"\U0010FFFF"},
    };
    for (const Case& c : cases) {
        // The output starts non-empty to prove that the mapping is appended and that earlier text
        // survives.
        std::u32string out = U"x";
        append_lowercase(c.input, out);
        EXPECT_EQ(hex(out), hex(U"x" + c.expected)) << hex({c.input});
    }
}

TEST(IsAlphanumeric, AlphabeticOrNumberCategories) {
    // Includes less obvious members: U+0345 is a combining mark and U+24B6 a symbol, yet both have
    // the Alphabetic property, while U+00B2 and U+2160 count as numbers without being decimal
    // digits.
    for (char32_t c : {U'a', U'Z', U'0', U'9', U'\u00E9', U'\u0345', U'\u03C2', U'\u4E00',
                       U'\u00B2', U'\u0660', U'\u2160', U'\u24B6', U'\U0001D7CE', U'\U00020000'}) {
        EXPECT_TRUE(is_alphanumeric(c)) << hex({c});
    }
    // U+FFFD has to be refused here, because the short-name lookup relies on it to treat
    // ill-formed bytes as separators. U+0301 and U+0307 are marks without the Alphabetic property.
    for (char32_t c : {U'\0', U' ', U'-', U'_', U':', U'+', U'.', U'!', U'\u00A0', U'\u0301',
                       U'\u0307', U'\u2014', U'\uFFFD', U'\U0001F600', U'\U0010FFFF'}) {
        EXPECT_FALSE(is_alphanumeric(c)) << hex({c});
    }
}

}  // namespace
}  // namespace kiv::unicode
