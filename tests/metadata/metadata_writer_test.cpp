/*
 * Compares written metadata byte for byte with the expected JSON: no spaces, names in byte order,
 * byte fields in padded base64. The same text is asked for in three ways: as a returned string,
 * appended to a string, and put into room the caller provides with a string to spill into. Where
 * those ways are tested, the returned string serves as the reference for the others.
 */
#include <gtest/gtest.h>

#include "metadata/json_writer.hpp"
#include "metadata/metadata.hpp"

namespace kiv {
namespace {

// Leaves everything but the iv at its default; tests set further parts on the copy they get.
KivMetadata minimal() {
    KivMetadata m;
    m.enc_params.iv = {0, 1, 2, 3};
    return m;
}

// The encryption set's params and tag are written even when empty. The size adds up as 21 bytes up
// to the set's opening brace, 17 for the brace and iv, 12 for params and 10 for the tag with the
// closing braces.
TEST(MetadataWriter, MinimalRecordIs60Bytes) {
    const std::string text = metadata_to_json(minimal());
    EXPECT_EQ(text, R"({"encryption_params":{"iv":"AAECAw==","params":{},"tag":""}})");
    EXPECT_EQ(text.size(), 60u);
}

// The KEM and signature sets are not set here and leave no trace in the text, not even a null.
TEST(MetadataWriter, CompressionAndCustomComeFirst) {
    KivMetadata m = minimal();
    m.compression_params = CompressionParameters{"zstd", 3, 1024, {}};
    m.custom["note"] = {'h', 'i'};
    const std::string text = metadata_to_json(m);
    EXPECT_EQ(text,
              R"({"compression_params":{"algorithm":"zstd","level":3,"original_size":1024,"params":{}},)"
              R"("custom":{"note":"aGk="},"encryption_params":{"iv":"AAECAw==","params":{},"tag":""}})");
    EXPECT_EQ(text.size(), 170u);
}

// Capitals sort before small letters, "Z" before "x", and a name before its own extensions, "a"
// before "ab", whatever order the maps were filled in. UINT64_MAX must appear with all its digits.
TEST(MetadataWriter, EveryPartInByteOrder) {
    KivMetadata m;
    m.enc_params = {{1}, {2, 2}, {{"b", {}}, {"A", {1}}, {"a", {2}}}};
    m.kem_params = KemParameters{{3}, {4}, {{"k", {5}}}};
    m.sig_params = SigParameters{{6}, {7, 7, 7}, {}};
    m.compression_params = CompressionParameters{"lz/4", 255, UINT64_MAX, {{"ab", {}}, {"a", {}}}};
    m.custom = {{"x", {}}, {"Z", {0xff}}};
    EXPECT_EQ(metadata_to_json(m),
              R"({"compression_params":{"algorithm":"lz/4","level":255,"original_size":18446744073709551615,)"
              R"("params":{"a":"","ab":""}},"custom":{"Z":"/w==","x":""},)"
              R"("encryption_params":{"iv":"AQ==","params":{"A":"AQ==","a":"Ag==","b":""},"tag":"AgI="},)"
              R"("kem_params":{"ciphertext":"BA==","params":{"k":"BQ=="},"public_key":"Aw=="},)"
              R"("signature_params":{"params":{},"public_key":"Bg==","signature":"BwcH"}})");
}

// 0xc3 is negative as a signed char and would sort before "A"; as an unsigned byte it comes after
// "~", which is 0x7e.
TEST(MetadataWriter, MapsSortByUnsignedBytes) {
    ByteMap map;
    for (const char* key : {"b", "\xc3\xa9", "A", "a", "", "~", "\x01"}) map[key] = {};
    EXPECT_EQ(bytes_map_to_json(map), "{\"\":\"\",\"\\u0001\":\"\",\"A\":\"\",\"a\":\"\",\"b\":\"\",\"~\":\"\",\"\xc3\xa9\":\"\"}");
    EXPECT_EQ(bytes_map_to_json({}), "{}");
    // Many entries, made in reverse order.
    ByteMap big;
    std::string expected = "{";
    // The size is above 1 once an entry follows the brace, so the first gets no comma. Starting
    // from a std::string makes each + join text instead of adding character codes.
    for (char c = 'a'; c <= 'z'; ++c) expected += std::string(expected.size() > 1 ? "," : "") + '"' + c + "\":\"\"";
    for (char c = 'z'; c >= 'a'; --c) big[std::string(1, c)] = {};
    EXPECT_EQ(bytes_map_to_json(big), expected + "}");
}

TEST(MetadataWriter, EscapesStrings) {
    const std::pair<std::string_view, const char*> rows[] = {
        {"\"", R"("\"")"},
        {"\\", R"("\\")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {std::string_view("\0\x01\x0b\x1f", 4), R"("\u0000\u0001\u000b\u001f")"},
        {"/\x7f \xc3\xa9\xf0\x9f\x98\x80", "\"/\x7f \xc3\xa9\xf0\x9f\x98\x80\""},
        {"a\"b\nc", R"("a\"b\nc")"},
        {"", R"("")"},
    };
    for (const auto& [text, json] : rows) {
        std::string out;
        append_json_string(out, text);
        EXPECT_EQ(out, json);
    }
}

TEST(MetadataWriter, NamesThatNeedEscapingOutgrowTheRoomMadeAhead) {
    // Room is made ahead for names as they are; escaped, these take six
    // bytes for one, and the text must still come out whole.
    KivMetadata m = minimal();
    // 300 bytes become 1800 once escaped. The name is used in custom and in params, so the text
    // outgrows its estimate in two places.
    const std::string controls(300, '\x01');
    m.custom[controls] = {1};
    m.enc_params.params[controls + "p"] = {};
    std::string escaped;
    for (size_t i = 0; i < controls.size(); ++i) escaped += "\\u0001";
    const std::string text = metadata_to_json(m);
    EXPECT_EQ(text, R"({"custom":{")" + escaped + R"(":"AQ=="},"encryption_params":{"iv":"AAECAw==","params":{")" +
                        escaped + R"(p":""},"tag":""}})");
    // Text already in the string must survive the growth too.
    std::string appended = "prefix";
    append_metadata_json(appended, m);
    EXPECT_EQ(appended, "prefix" + text);
}

TEST(MetadataWriter, WritesIntoTheCallersRoomOnlyWhenTheWholeTextFits) {
    // The text goes into the room when it fits there; otherwise it ends up
    // whole in the spill string, also when escaped names make it outgrow the
    // room only halfway through.
    KivMetadata escaped = minimal();
    escaped.custom[std::string(40, '\x01')] = {1};
    const std::string minimal_text = metadata_to_json(minimal());
    const std::string escaped_text = metadata_to_json(escaped);
    const struct {
        // A reference may bind to the temporary from minimal() because brace initialization of an
        // aggregate extends its life to that of rows; a constructor would leave it dangling.
        const KivMetadata& metadata;
        const std::string& text;
        size_t room;
        bool in_room;
    } rows[] = {
        {minimal(), minimal_text, 0, false},
        {minimal(), minimal_text, 400, true},
        {escaped, escaped_text, escaped_text.size() - 1, false},
        {escaped, escaped_text, escaped_text.size(), true},
    };
    for (const auto& row : rows) {
        std::string room(row.room, '?');
        // Starting with text in it shows that spilled output is appended and that spill stays
        // untouched when the room suffices.
        std::string spill = "before:";
        const std::optional<size_t> size = write_metadata_json(room, spill, row.metadata);
        EXPECT_EQ(size.has_value(), row.in_room) << row.room;
        if (size) {
            EXPECT_EQ(room.substr(0, *size), row.text);
            EXPECT_EQ(spill, "before:");
        } else {
            EXPECT_EQ(spill, "before:" + row.text);
        }
    }
}

TEST(MetadataWriter, AppendsToExistingText) {
    std::string out = "prefix";
    append_metadata_json(out, minimal());
    EXPECT_EQ(out, "prefix" + metadata_to_json(minimal()));
}

}  // namespace
}  // namespace kiv
