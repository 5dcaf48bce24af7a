/*
 * Feeds JSON texts to the reader and pins down the exact fault text, with its line and column, for
 * refused input and the tree left in a JsonDocument for accepted input. Both go through
 * read_fault(), which turns acceptance into an empty string; its short form drops the document,
 * while the longer one leaves it to be walked with root(), children() and find(). Tests that walk
 * a document assert the empty fault first, so a refused text ends the test before its tree is
 * touched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json_test_support.hpp"

namespace kiv {
namespace {

using test::nested_arrays;
using test::read_fault;

TEST(JsonReader, RefusesWithPositionedFaults) {
    // The row with a NUL byte passes its length of 3 explicitly; built from the bare literal, the
    // view would stop at the NUL and hold just the opening quote. The rows starting with
    // 0123456789abcdef0123 put the fault at column 22, after the quote and 20 plain bytes, so it
    // lies beyond the first 16 bytes of the string.
    const std::pair<std::string_view, const char*> rows[] = {
        {"", "eof while parsing a value at line 1 column 1"},
        {" \n\t\r ", "eof while parsing a value at line 2 column 4"},
        {"[", "eof while parsing a value at line 1 column 2"},
        {"[1", "eof while parsing an array at line 1 column 3"},
        {"{\"a\":1", "eof while parsing an object at line 1 column 7"},
        {"{\"a\"", "eof while parsing an object at line 1 column 5"},
        {"\"abc", "eof while parsing a string at line 1 column 5"},
        {"{} x", "trailing characters at line 1 column 4"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"01", "trailing characters at line 1 column 2"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1 , }", "trailing comma at line 1 column 10"},
        {"[1 2]", "expected comma or closing bracket at line 1 column 4"},
        {"{\"a\":1 \"b\":2}", "expected comma or closing brace at line 1 column 8"},
        {"{\"a\" 1}", "expected colon at line 1 column 6"},
        {"{1:2}", "expected member name at line 1 column 2"},
        {"{'a':2}", "expected member name at line 1 column 2"},
        {"/* c */ {}", "expected value at line 1 column 1"},
        {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
        {"\f{}", "expected value at line 1 column 1"},
        {"{\"a\":[}", "expected value at line 1 column 7"},
        {"[\n1,\n  x]", "expected value at line 3 column 3"},
        {".5", "expected value at line 1 column 1"},
        {"+1", "expected value at line 1 column 1"},
        {"-", "invalid number at line 1 column 2"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.", "invalid number at line 1 column 3"},
        {"1.e3", "invalid number at line 1 column 3"},
        {"1e+", "invalid number at line 1 column 4"},
        {"nul1", "invalid literal at line 1 column 4"},
        {"True", "expected value at line 1 column 1"},
        {"tru", "eof while parsing a value at line 1 column 4"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\'\"", "invalid escape at line 1 column 3"},
        {"\"\\u12G4\"", "invalid unicode escape at line 1 column 6"},
        {"\"\\u12\"", "invalid unicode escape at line 1 column 6"},
        {"\"\\uD800\"", "unpaired surrogate at line 1 column 7"},
        {"\"\\uDC00\"", "unpaired surrogate at line 1 column 7"},
        {"\"\\uD800\\u0041\"", "unpaired surrogate at line 1 column 13"},
        {"\"\\uD800\\uD800\"", "unpaired surrogate at line 1 column 13"},
        {"\"a\tb\"", "control character in string at line 1 column 3"},
        {"\"a\nb\"", "control character in string at line 1 column 3"},
        {"\"0123456789abcdef0123\tx\"", "control character in string at line 1 column 22"},
        {"\"0123456789abcdef0123\x80\"", "invalid utf-8 at line 1 column 22"},
        {"\"0123456789abcdef0123", "eof while parsing a string at line 1 column 22"},
        {std::string_view("\"\0\"", 3), "control character in string at line 1 column 2"},
        {"\"\x80\"", "invalid utf-8 at line 1 column 2"},
        {"\"\xc0\x80\"", "invalid utf-8 at line 1 column 2"},           // overlong, 2 bytes
        {"\"\xe0\x80\xaf\"", "invalid utf-8 at line 1 column 3"},       // overlong, 3 bytes
        {"\"\xf0\x80\x80\xaf\"", "invalid utf-8 at line 1 column 3"},   // overlong, 4 bytes
        {"\"\xed\xa0\x80\"", "invalid utf-8 at line 1 column 3"},       // encoded surrogate
        {"\"\xf4\x90\x80\x80\"", "invalid utf-8 at line 1 column 3"},   // above U+10FFFF
        {"\"\xf5\x80\x80\x80\"", "invalid utf-8 at line 1 column 2"},
        {"\"\xe2\x82\"", "invalid utf-8 at line 1 column 4"},           // truncated
        {"\"\xe2\x82", "eof while parsing a string at line 1 column 4"},
        {"\xc3\xa9", "expected value at line 1 column 1"},
    };
    for (const auto& [text, fault] : rows) EXPECT_EQ(read_fault(text), fault) << text;
}

// One text covers every value kind, a repeated name, an escaped name and whitespace around the
// root, so the checks below share a single tree.
TEST(JsonReader, BuildsTheTree) {
    JsonDocument doc;
    ASSERT_EQ(read_fault(" {\"b\": [true, false, null, -0.5e+10, \"s\", [[]], {}], \"a\": {\"x\\u00e9\": 1}, \"b\": 7}\r\n",
                         doc),
              "");
    const JsonValue& v = doc.root();
    ASSERT_TRUE(v.is_object());
    std::vector<const JsonValue*> members;
    for (const JsonValue& member : v.children()) members.push_back(&member);
    // Both members named "b" stay in the tree, in text order; a repeated name is neither refused
    // nor merged.
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0]->name, "b");
    EXPECT_EQ(members[1]->name, "a");
    EXPECT_EQ(members[2]->name, "b");
    const JsonValue& list = *members[0];
    ASSERT_EQ(list.kind, JsonValue::Kind::Array);
    std::vector<const JsonValue*> items;
    for (const JsonValue& item : list.children()) items.push_back(&item);
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[0]->kind, JsonValue::Kind::Bool);
    EXPECT_TRUE(items[0]->boolean);
    EXPECT_FALSE(items[1]->boolean);
    EXPECT_EQ(items[2]->kind, JsonValue::Kind::Null);
    EXPECT_EQ(items[3]->kind, JsonValue::Kind::Number);
    // A number keeps its spelling from the text, sign and exponent included, so no precision is
    // lost by reading it.
    EXPECT_EQ(items[3]->text, "-0.5e+10");
    EXPECT_EQ(items[4]->text, "s");
    // Nested containers are skipped whole when walking their siblings.
    EXPECT_EQ(items[5]->kind, JsonValue::Kind::Array);
    // The outer array of [[]] holds one value, the empty array, hence a count of 1.
    EXPECT_EQ(items[5]->inner, 1u);
    EXPECT_EQ(items[6]->kind, JsonValue::Kind::Object);
    EXPECT_TRUE(items[6]->children().empty());
    // Escaped names are decoded like any other string.
    ASSERT_NE(members[1]->find("x\xc3\xa9"), nullptr);
    EXPECT_EQ(members[1]->find("x\xc3\xa9")->text, "1");
    // The later of two equal names wins on lookup.
    ASSERT_NE(v.find("b"), nullptr);
    EXPECT_EQ(v.find("b")->text, "7");
    EXPECT_EQ(v.find("c"), nullptr);
    // Looking up a name in an array gives null, even though "b" is the name the array itself has
    // in its parent.
    EXPECT_EQ(list.find("b"), nullptr);
}

// JsonKeep limits which values enter the tree, not which are checked. A container at the limit is
// still there with its kind, but its count is 0.
TEST(JsonReader, KeepsOnlyTheValuesAskedForAndChecksTheRest) {
    const std::string_view text = R"({"b": [true, [[]], {"y": 2}], "a": {"x": {"z": 1}}, "c": 7})";
    struct Case {
        JsonKeep keep;
        size_t list_inner, a_inner;  // what the array "b" and the object "a" count inside them
    };
    // Unlimited, "b" counts true, [[]], the inner [], the object and its y, which makes 5, and "a"
    // counts x and z. Depth 1 keeps the root's members alone. Depth 2 adds the three direct
    // elements of "b" and the x of "a"; with array_elements off, "b" drops to 0 while "a" still
    // counts x.
    const Case cases[] = {
        {{}, 5, 2},
        {{.depth = 1, .array_elements = true}, 0, 0},
        {{.depth = 2, .array_elements = true}, 3, 1},
        {{.depth = 2, .array_elements = false}, 0, 1},
    };
    for (const Case& c : cases) {
        JsonDocument doc;
        ASSERT_EQ(read_fault(text, doc, c.keep), "") << c.keep.depth;
        const JsonValue& root = doc.root();
        // The count covers kept values at all levels below, not just direct children: the 3
        // members plus what lies in "b" and "a", so 3 + 5 + 2 = 10 with nothing left out.
        EXPECT_EQ(root.inner, 3 + c.list_inner + c.a_inner) << c.keep.depth;
        ASSERT_NE(root.find("b"), nullptr);
        EXPECT_EQ(root.find("b")->kind, JsonValue::Kind::Array);
        EXPECT_EQ(root.find("b")->inner, c.list_inner) << c.keep.depth;
        EXPECT_EQ(root.find("a")->inner, c.a_inner) << c.keep.depth;
        EXPECT_EQ(root.find("c")->text, "7");
    }
    // A fault in a part left out is found all the same, at the same place.
    for (const JsonKeep keep : {JsonKeep{}, JsonKeep{.depth = 0, .array_elements = false}}) {
        // The bad escape sits inside an object inside an array, well below depth 0. Column 19 is
        // the q after the backslash, with or without the limit.
        JsonDocument doc;
        EXPECT_EQ(read_fault(R"({"a": [1, {"b": "\q"}]})", doc, keep), "invalid escape at line 1 column 19");
    }
}

// The surrogate pair D83D DE00 joins into one code point: 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600, four bytes in UTF-8. Raw bytes pass through unchanged, including 0x7F, which is not
// refused as a control character, and U+10FFFF, the highest code point.
TEST(JsonReader, DecodesEscapesAndKeepsRawUtf8) {
    // The decoded NUL needs an explicit length of 1, or the expected text would be empty. The
    // literals split after \xa9 must stay split: a C++ hex escape takes in every hex digit that
    // follows, so the digits of the plain text would become part of it.
    const std::pair<std::string_view, std::string_view> rows[] = {
        {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        {R"("\u0041\u00e9\u20AC\uD83D\uDE00")", "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
        {R"("\u0000")", std::string_view("\0", 1)},
        {"\"\x7f/\xc3\xa9\xef\xbf\xbf\xf4\x8f\xbf\xbf\"", "\x7f/\xc3\xa9\xef\xbf\xbf\xf4\x8f\xbf\xbf"},
        // Strings longer than the reader's 16-byte scan: an escape after two
        // whole blocks, a non-ASCII byte just after one, an escape in the tail.
        {R"("0123456789abcdefghijklmnopqrstuv\n")", "0123456789abcdefghijklmnopqrstuv\n"},
        {"\"0123456789abcdef\xc3\xa9" "0123456789abcde\"", "0123456789abcdef\xc3\xa9" "0123456789abcde"},
        {R"("0123456789abcde\"")", "0123456789abcde\""},
    };
    for (const auto& [text, decoded] : rows) {
        JsonDocument doc;
        ASSERT_EQ(read_fault(text, doc), "") << text;
        EXPECT_TRUE(doc.root().is_string());
        EXPECT_EQ(doc.root().text, decoded) << text;
    }
}

TEST(JsonReader, EscapedStringsKeepTheirTextsWhileOthersAreRead) {
    // Every escaped string is decoded into one buffer made at the first
    // escape; the texts read before and after it, escaped or not, must all
    // stay intact, and so must those of a document read again.
    std::string text = "[";
    // Holds the decoded strings in element order, two for each round of the loop and one after it,
    // 81 in all.
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        // Lengths run from 0 to 39, so the newline escape falls before, on and after the 16-byte
        // block edges. Round 0 gives a lone newline and an empty string.
        const std::string plain = std::string(static_cast<size_t>(i), 'a' + i % 26);
        text += "\"" + plain + "\\n" + plain + "\",\"" + plain + "\",";
        expected.push_back(plain + "\n" + plain);
        expected.push_back(plain);
    }
    // Each round leaves a comma behind, so one more element has to follow before the bracket;
    // without it the text would be refused for a trailing comma.
    text += "\"\\\"\"]";
    expected.push_back("\"");
    JsonDocument doc;
    ASSERT_EQ(read_fault(text, doc), "");
    std::vector<std::string> read;
    // Copies are taken only once the whole array has been read, so a text damaged by a later
    // decode would show up here.
    for (const JsonValue& item : doc.root().children()) read.emplace_back(item.text);
    EXPECT_EQ(read, expected);
    // Reads into the same document again; the copies in the vector do not depend on it.
    ASSERT_EQ(read_fault(R"("\u00e9\ud83d\ude00\/")", doc), "");
    EXPECT_EQ(doc.root().text, "\xc3\xa9\xf0\x9f\x98\x80/");
}

// Objects and arrays count towards the same limit, so one object around 126 arrays is accepted and
// around 127 is not. The fault is placed at the bracket that goes one level too deep: five bytes
// of {"a": and then the 127th bracket give column 132.
TEST(JsonReader, LimitsNestingTo127Levels) {
    EXPECT_EQ(read_fault(nested_arrays(127)), "");
    EXPECT_EQ(read_fault(nested_arrays(128)), "recursion limit exceeded at line 1 column 128");
    EXPECT_EQ(read_fault("{\"a\":" + nested_arrays(126) + "}"), "");
    EXPECT_EQ(read_fault("{\"a\":" + nested_arrays(127) + "}"), "recursion limit exceeded at line 1 column 132");
    // Nothing is closed here, yet the limit is reported rather than end of input, because reading
    // stops at the 128th bracket.
    EXPECT_EQ(read_fault(std::string(100000, '[')), "recursion limit exceeded at line 1 column 128");
}

}  // namespace
}  // namespace kiv
