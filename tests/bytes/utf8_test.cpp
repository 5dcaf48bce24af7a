// The one UTF-8 step both text readers build on: what it decodes, and where
// it says an ill-formed sequence breaks.
#include "bytes/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

#include "bytes/bytes.hpp"

namespace kiv {
namespace {

TEST(NextCodePoint, DecodesOrNamesTheBreakingOffset) {
    struct Case {
        std::string bytes;
        bool ok;
        char32_t code_point;
        size_t length;
    };
    const Case cases[] = {
        {"a", true, U'a', 1},
        {std::string("\0", 1), true, 0, 1},
        {"\xC3\xA9z", true, U'\u00E9', 2},
        {"\xE2\x82\xAC", true, U'\u20AC', 3},
        {"\xF0\x9F\x98\x80", true, U'\U0001F600', 4},
        {"\xF4\x8F\xBF\xBF", true, U'\U0010FFFF', 4},
        {"\x80", false, 0, 0},              // continuation byte cannot lead
        {"\xC0\xAF", false, 0, 0},          // overlong lead
        {"\xF5\x80\x80\x80", false, 0, 0},  // beyond U+10FFFF
        {"\xE0\x80\xAF", false, 0, 1},      // overlong three-byte form
        {"\xED\xA0\x80", false, 0, 1},      // surrogate
        {"\xF4\x90\x80\x80", false, 0, 1},  // above U+10FFFF
        {"\xE2\x82" "A", false, 0, 2},      // bad continuation at offset 2
        {"\xE2\x82", false, 0, 2},          // ends inside the sequence
        {"\xF0\x9F\x98", false, 0, 3},
    };
    for (const Case& c : cases) {
        const Utf8Step step = next_code_point(as_bytes(c.bytes));
        EXPECT_EQ(step.ok, c.ok) << c.bytes;
        EXPECT_EQ(step.code_point, c.code_point) << c.bytes;
        EXPECT_EQ(step.length, c.length) << c.bytes;
    }
}

}  // namespace
}  // namespace kiv
