/*
 * Checks the strict metadata reader, which refuses unknown, repeated and wrongly typed members.
 * The refusal tests build small objects from member texts and compare the single fault that comes
 * back, while the acceptance test compares the result with that of json_to_metadata().
 */
#include <gtest/gtest.h>

#include "json_test_support.hpp"
#include "metadata/strict_members.hpp"

namespace kiv {
namespace {

using test::as_bytes;

// Metadata without encryption_params is refused, so rows that test some other member include this
// one to keep the object otherwise complete.
const std::string ENC = R"("encryption_params":{"iv":"AAECAw==","tag":""})";

// Joins ready-made member texts without checking them, so repeated and unknown names reach the
// reader as written. The size is above 1 once something follows the brace, so the first member
// gets no comma: a and b give {a,b}.
std::string object(std::initializer_list<std::string_view> members) {
    std::string out = "{";
    for (std::string_view m : members) out.append(out.size() > 1 ? "," : "").append(m);
    return out + "}";
}

// The fault read_metadata_strictly() reports, or "" when it reads.
std::string strict_fault(std::string_view text) {
    // Filled by the call but not looked at; only the fault matters here.
    KivMetadata out;
    return read_metadata_strictly(as_bytes(text), out).value_or("");
}

// Nested members are named by their dotted path from the root. Faults about members stand alone,
// while those from the ordinary reading carry the "Metadata validation error" prefix, so a row
// also shows which check refused the text.
TEST(StrictMembers, FirstFaultInTextOrder) {
    // The texts are owned strings because object() returns temporaries; views of them would dangle
    // once the table is built.
    const std::pair<std::string, const char*> rows[] = {
        {object({ENC, R"("kem_param":{"ciphertext":"AA=="})"}), "unknown member 'kem_param'"},
        {object({ENC, ENC}), "member 'encryption_params' given twice"},
        {object({R"("encryption_params":{"iv":"AA==","iv":"AQ=="})"}), "member 'encryption_params.iv' given twice"},
        {object({R"("encryption_params":{"iv":"AA==","nonce":""})"}), "unknown member 'encryption_params.nonce'"},
        {object({ENC, R"("kem_params":"AAECAw==")"}), "member 'kem_params' is not an object"},
        {object({R"("encryption_params":{"iv":"AA==","params":[]})"}),
         "member 'encryption_params.params' is not an object"},
        // Maps take any name, but not twice; odd names are shown quoted.
        {object({R"("encryption_params":{"iv":"AA==","params":{"k":"","k":""}})"}),
         "member 'encryption_params.params.k' given twice"},
        {object({ENC, R"("custom":{"caf\u00e9\n":"","caf\u00e9\n":""})"}),
         "member 'custom.\"caf\\u00e9\\n\"' given twice"},
        // An unknown member given twice is unknown first; the first fault wins.
        {object({ENC, R"("extra":1)", R"("extra":2)"}), "unknown member 'extra'"},
        {object({R"("zzz":1)", ENC, ENC}), "unknown member 'zzz'"},
        // What is no member fault is the reader's to say.
        {"", "Metadata validation error: Invalid metadata JSON: eof while parsing a value at line 1 column 1"},
        {"[]", "Metadata validation error: Metadata must be a JSON object"},
        {"{}", "Metadata validation error: Missing encryption_params"},
    };
    for (const auto& [text, fault] : rows) EXPECT_EQ(strict_fault(text), fault) << text;
}

TEST(StrictMembers, AcceptsEveryMemberTheFormatNames) {
    const std::string text = object(
        {R"("encryption_params":{"iv":"AAECAw==","tag":"AA==","params":{"mode":"Z2Nt"}})",
         R"("kem_params":{"public_key":"AA==","ciphertext":"AQ==","params":{}})",
         R"("signature_params":{"public_key":"AA==","signature":"AQ==","params":{}})",
         R"("compression_params":{"algorithm":"zstd","level":3,"original_size":10})", R"("custom":{"note":"aGk="})"});
    // The member check is called on its own first, so a failure here points to the member names
    // rather than to reading the values.
    EXPECT_EQ(strict_member_fault(as_bytes(text)), std::nullopt);
    KivMetadata strict;
    ASSERT_EQ(read_metadata_strictly(as_bytes(text), strict), std::nullopt);
    // Strictness may only refuse, not alter: an accepted text must give the same metadata as the
    // ordinary reader.
    EXPECT_EQ(strict, json_to_metadata(as_bytes(text)).value());
}

}  // namespace
}  // namespace kiv
