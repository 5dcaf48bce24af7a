/*
 * Checks how JSON text becomes a KivMetadata record: which texts are refused and with which
 * message, which odd members are passed over, and that a written record reads back equal. Refusals
 * go through read_error and accepted texts through read_ok. Both hand the text to
 * json_to_metadata, which parses the JSON first and then decodes the encryption set before the
 * others. Tests of other members build their text around ENC, an encryption set that reads without
 * error.
 */
#include <gtest/gtest.h>

#include "json_test_support.hpp"
#include "metadata/metadata.hpp"

namespace kiv {
namespace {

using test::as_bytes;
using test::nested_arrays;

// Only the member, without outer braces, so that rows can put others beside it. It is 58 bytes
// long, which the columns expected below depend on: in "{" + ENC + "}x" the x is byte 61.
const std::string ENC = R"("encryption_params":{"iv":"AAECAw==","params":{},"tag":""})";

// The error text of reading `text`, or "" when it reads.
std::string read_error(std::string_view text) {
    const auto result = json_to_metadata(as_bytes(text));
    if (result) return "";
    // Malformed JSON is also reported under this kind, not one of its own, so the check holds for
    // all texts that come through here.
    EXPECT_EQ(result.error().kind(), ErrorKind::MetadataValidation);
    return result.error().text();
}

// On failure the test is marked failed and an empty record comes back, so the caller can go on
// without taking a value from a result that has none.
KivMetadata read_ok(std::string_view text) {
    auto result = json_to_metadata(as_bytes(text));
    EXPECT_TRUE(result.ok()) << text << ": " << (result ? "" : result.error().text());
    return result ? std::move(result).value() : KivMetadata{};
}

// The first fault in checking order is reported, not the first in the text. A bad 'iv' hides a
// missing 'tag', and params go by name: with "z":1 before "a":"!" the message is about 'a'.
// Symbols are named by decimal byte value, so '!' is 33 and 'h' is 104.
TEST(MetadataReader, ErrorsInTheOrderChecked) {
    // In "Zh==" two symbols carry 12 bits for one byte, so the last four must be zero. 'h' stands
    // for 33, binary 100001, and leaves 0001, hence "Invalid last symbol". An empty string is
    // valid base64 for an empty field, which lets rows fill in the fields they do not test.
    const std::pair<std::string, const char*> rows[] = {
        {"", "Invalid metadata JSON: eof while parsing a value at line 1 column 1"},
        {" \n\t ", "Invalid metadata JSON: eof while parsing a value at line 2 column 3"},
        {"{" + ENC + "}x", "Invalid metadata JSON: trailing characters at line 1 column 61"},
        {"{" + ENC + ",}", "Invalid metadata JSON: trailing comma at line 1 column 61"},
        {"[]", "Metadata must be a JSON object"},
        {"null", "Metadata must be a JSON object"},
        {"\"{}\"", "Metadata must be a JSON object"},
        {"12", "Metadata must be a JSON object"},
        {"{}", "Missing encryption_params"},
        {R"({"encryption_params":null})", "Missing encryption_params"},
        {R"({"encryption_params":"x"})", "Missing encryption_params"},
        {R"({"encryption_params":{}})", "Missing metadata field 'iv'"},
        {R"({"encryption_params":{"iv":1,"tag":""}})", "Missing metadata field 'iv'"},
        {R"({"encryption_params":{"iv":"AAECAw","tag":""}})", "Field 'iv' base64: Invalid padding"},
        {R"({"encryption_params":{"iv":"AA"}})", "Field 'iv' base64: Invalid padding"},
        {R"({"encryption_params":{"iv":"AAECAw=="}})", "Missing metadata field 'tag'"},
        {R"({"encryption_params":{"iv":"","tag":"A"}})", "Field 'tag' base64: Invalid input length: 1"},
        {R"({"encryption_params":{"iv":"","tag":"","params":{"z":1,"a":"!"}}})",
         "Param 'a' base64: Invalid symbol 33, offset 0."},
        {R"({"encryption_params":{"iv":"","tag":"","params":{"z":1,"y":"AA=="}}})", "Param 'z' is not a string"},
        // The encryption set is read before the others, whatever the text order.
        {R"({"kem_params":{},"encryption_params":{"iv":"?","tag":""}})", "Field 'iv' base64: Invalid symbol 63, offset 0."},
        {"{" + ENC + R"(,"kem_params":{}})", "Missing metadata field 'public_key'"},
        {"{" + ENC + R"(,"kem_params":{"public_key":"","signature":""}})", "Missing metadata field 'ciphertext'"},
        {"{" + ENC + R"(,"kem_params":{"public_key":"","ciphertext":"","params":{"p":[]}}})",
         "Param 'p' is not a string"},
        {"{" + ENC + R"(,"signature_params":{"public_key":"","ciphertext":""}})", "Missing metadata field 'signature'"},
        {"{" + ENC + R"(,"signature_params":{"public_key":"Zh==","signature":""}})",
         "Field 'public_key' base64: Invalid last symbol 104, offset 1."},
        {"{" + ENC + R"(,"compression_params":{"params":{"k":null}}})", "Param 'k' is not a string"},
        {"{" + ENC + R"(,"custom":{"c":"Zh=="}})", "Param 'c' base64: Invalid last symbol 104, offset 1."},
        {"{" + ENC + R"(,"custom":{"c":"Zm9v "}})", "Param 'c' base64: Invalid symbol 32, offset 4."},
        {"{" + ENC + R"(,"x":"\ud800"})", "Invalid metadata JSON: unpaired surrogate at line 1 column 71"},
    };
    for (const auto& [text, error] : rows) EXPECT_EQ(read_error(text), error) << text;
}

// message() puts the name of the error kind before the words that text() gives alone; the other
// tests compare only the latter.
TEST(MetadataReader, FullErrorMessage) {
    const auto result = json_to_metadata(as_bytes("{}"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message(), "Metadata validation error: Missing encryption_params");
}

// A wrong type in an optional set counts as absence, while the same in encryption_params is
// refused as missing.
TEST(MetadataReader, OptionalSetsThatAreNoObjectsAreAbsent) {
    for (const char* value : {"null", "[]", "3", "\"x\"", "true"}) {
        const std::string member_value = std::string(":") + value;
        // The four members get the same value at once, so one read covers them.
        const KivMetadata m = read_ok("{" + ENC + ",\"kem_params\"" + member_value + ",\"signature_params\"" +
                                      member_value + ",\"compression_params\"" + member_value + ",\"custom\"" +
                                      member_value + "}");
        EXPECT_FALSE(m.kem_params.has_value()) << value;
        EXPECT_FALSE(m.sig_params.has_value()) << value;
        EXPECT_FALSE(m.compression_params.has_value()) << value;
        // custom is a plain map and has no absent state; an empty map stands for it.
        EXPECT_TRUE(m.custom.empty()) << value;
    }
}

// Unknown members are ignored, and a "params" that is no object reads as empty, as does an
// algorithm that is no string. The leniency ends inside a params object, where an entry that is no
// string is an error.
TEST(MetadataReader, LenientMembers) {
    const KivMetadata m = read_ok(
        R"({"unknown":[1,{"a":null}],"encryption_params":{"iv":"AQ==","tag":"","params":7,"extra":1},)"
        R"("kem_params":{"public_key":"Ag==","ciphertext":"Aw=="},)"
        R"("compression_params":{"algorithm":5,"params":"x"}})");
    // Comparing whole records also checks what is not set here: the tag stays empty, and the
    // signature set and custom entries stay absent.
    KivMetadata expected;
    expected.enc_params.iv = {1};
    expected.kem_params = KemParameters{{2}, {3}, {}};
    expected.compression_params = CompressionParameters{};
    EXPECT_EQ(m, expected);
}

TEST(MetadataReader, LevelAndOriginalSizeIntegerRules) {
    const std::pair<const char*, uint64_t> levels[] = {
        {"3", 3},  {"0", 0},  {"255", 255}, {"256", 0},  {"-1", 0},     {"-0", 0},
        {"3.0", 0}, {"3e0", 0}, {"\"3\"", 0}, {"null", 0}, {"1000000000000000000000", 0},
    };
    for (const auto& [text, level] : levels) {
        const KivMetadata m = read_ok("{" + ENC + R"(,"compression_params":{"level":)" + text + "}}");
        // The set must be present even when its level is unusable, and reading through an empty
        // optional would be undefined.
        ASSERT_TRUE(m.compression_params.has_value());
        EXPECT_EQ(m.compression_params->level, level) << text;
    }
    // 18446744073709551616 is 2^64 and would also give 0 if it merely wrapped round. The row
    // ending in 620 settles it, since wrapping would give 4.
    const std::pair<const char*, uint64_t> sizes[] = {
        {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", 0}, {"18446744073709551620", 0},
        {"99999999999999999999", 0},         {"1024", 1024},             {"1.5", 0},
    };
    for (const auto& [text, size] : sizes) {
        const KivMetadata m = read_ok("{" + ENC + R"(,"compression_params":{"original_size":)" + text + "}}");
        ASSERT_TRUE(m.compression_params.has_value());
        EXPECT_EQ(m.compression_params->original_size, size) << text;
    }
    const KivMetadata missing = read_ok("{" + ENC + R"(,"compression_params":{"algorithm":"zstd"}})");
    // With only the algorithm given the set is still present, with zero numbers and no params.
    EXPECT_EQ(missing.compression_params, (CompressionParameters{"zstd", 0, 0, {}}));
}

// The rule holds at three depths: the set, a field in it and a param. The first set's iv "!!" is
// not base64, so the read succeeds only if the losing duplicate is never decoded.
TEST(MetadataReader, LaterDuplicateWins) {
    const KivMetadata m = read_ok(
        R"({"encryption_params":{"iv":"!!"},"encryption_params":{"iv":"AQ==","tag":"","tag":"Ag==",)"
        R"("params":{"k":"AQ==","k":"Ag=="}}})");
    EXPECT_EQ(m.enc_params, (EncParameters{{1}, {2}, {{"k", {2}}}}));
}

// The outer object takes one level, leaving 126 for the arrays. The unknown member "x" is ignored
// in the record but still bound by the limit. prefix is 1 + 58 + 5 = 64 bytes, so the 127th
// bracket is at column 191.
TEST(MetadataReader, NestingLimitCountsTheTopLevelObject) {
    const std::string prefix = "{" + ENC + ",\"x\":";
    read_ok(prefix + nested_arrays(126) + "}");
    EXPECT_EQ(read_error(prefix + nested_arrays(127) + "}"),
              "Invalid metadata JSON: recursion limit exceeded at line 1 column " +
                  std::to_string(prefix.size() + 127));
}

// Equal records show that nothing was lost or changed on the way, and equal texts show that
// writing what was read gives the same bytes again.
TEST(MetadataReader, RoundTripsRecordsAndBytes) {
    KivMetadata minimal;
    minimal.enc_params.iv = {0};

    KivMetadata full;
    full.enc_params = {{1, 2, 3, 4, 5}, {0xff, 0xfe}, {{"nonce", {9}}, {"", {}}}};
    // Parentheses matter: Bytes(1184, 0x5a) is 1184 bytes of one value, while braces would make a
    // list of two.
    full.kem_params = KemParameters{Bytes(1184, 0x5a), Bytes(1088, 0xa5), {{"k\xc3\xa9y", {1, 2}}}};
    full.sig_params = SigParameters{Bytes(32, 1), Bytes(3309, 2), {{"ctl\x01\n\t\"\\", {3}}}};
    full.compression_params = CompressionParameters{"zst\"d\x7f/\xe2\x82\xac", 255, UINT64_MAX, {{"w", {}}}};
    // The length 4 keeps the NUL as part of the name; from the bare literal the name would end at
    // "nul".
    full.custom = {{"note", {'h', 'i'}}, {"\xf0\x9f\x98\x80", {0}}, {std::string("nul\0", 4), {7}}};

    KivMetadata sparse;
    sparse.enc_params.iv = {7, 7, 7};
    // Present but with empty fields, so it must come back as present and not be taken for absent.
    sparse.sig_params = SigParameters{};
    sparse.custom = {{"B", {}}, {"a", {1}}};

    for (const KivMetadata& record : {minimal, full, sparse}) {
        const std::string text = metadata_to_json(record);
        const KivMetadata back = read_ok(text);
        EXPECT_EQ(back, record) << text;
        EXPECT_EQ(metadata_to_json(back), text);
    }
}

}  // namespace
}  // namespace kiv
