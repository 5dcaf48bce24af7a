// The reader of canonical texts must make exactly the record the general
// reader makes of every text it takes, and leave every other text (faults
// included) to it: json_to_metadata must read as if it did not exist.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canonical_reader.hpp"
#include "json_test_support.hpp"
#include "metadata_reader.hpp"

namespace kiv {
namespace {

using test::as_bytes;

Bytes counting(size_t n, uint8_t from) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(from + 37 * i);
    return out;
}

// Records of the shapes the fast reader takes, with fields long enough for
// the base64 blocks and fields of every tail length.
std::vector<KivMetadata> fast_shapes() {
    std::vector<KivMetadata> records;
    for (size_t n : {0, 1, 2, 3, 4, 40}) {
        KivMetadata enc_only;
        enc_only.enc_params.iv = counting(n + 1, 1);
        enc_only.enc_params.tag = counting(n, 2);
        records.push_back(enc_only);

        KivMetadata kem = enc_only;
        kem.kem_params = KemParameters{counting(n + 33, 3), counting(2 * n, 4), {}};
        records.push_back(kem);

        KivMetadata both = kem;
        both.sig_params = SigParameters{counting(n, 5), counting(n + 50, 6), {}};
        records.push_back(both);

        KivMetadata sig = enc_only;
        sig.sig_params = SigParameters{counting(3, 7), counting(n, 8), {}};
        records.push_back(sig);
    }
    return records;
}

// "" for a record equal to `expected`, else the error text or "different record".
std::string outcome(const Result<void>& read, const KivMetadata& record, const KivMetadata& expected) {
    if (!read) return read.error().text();
    return record == expected ? "" : "different record";
}

std::string general_outcome(std::string_view text, KivMetadata& record) {
    record = KivMetadata{};
    const auto read = read_general_metadata(as_bytes(text), record);
    return read ? "read" : read.error().text();
}

TEST(CanonicalReader, TakesTheTextsWrittenForItsShapes) {
    for (const KivMetadata& record : fast_shapes()) {
        const std::string text = metadata_to_json(record);
        KivMetadata read;
        ASSERT_TRUE(read_canonical_metadata(as_bytes(text), read)) << text;
        EXPECT_EQ(read, record) << text;
    }
}

TEST(CanonicalReader, LeavesOtherShapesToTheGeneralReader) {
    KivMetadata params;
    params.enc_params.iv = {1};
    params.enc_params.params = {{"k", {2}}};
    KivMetadata kem_params = fast_shapes()[1];
    kem_params.kem_params->params = {{"k", {}}};
    KivMetadata compression = fast_shapes()[0];
    compression.compression_params = CompressionParameters{"zstd", 3, 9, {}};
    KivMetadata custom = fast_shapes()[0];
    custom.custom = {{"c", {1}}};
    for (const KivMetadata& record : {params, kem_params, compression, custom}) {
        const std::string text = metadata_to_json(record);
        KivMetadata ignored;
        EXPECT_FALSE(read_canonical_metadata(as_bytes(text), ignored)) << text;
        const auto read = json_to_metadata(as_bytes(text));
        ASSERT_TRUE(read.ok()) << text;
        EXPECT_EQ(*read, record);
    }
}

TEST(CanonicalReader, ReadsLikeTheGeneralReaderOneEditAway) {
    // Every text one byte away from a canonical one: a byte replaced,
    // removed or doubled, at every offset. json_to_metadata (fast reader
    // first) and the general reader alone must agree on each, record or
    // error text.
    const char replacements[] = {'"', '\\', '{', '}', ',', ':', ' ', '=', 'A', '/', 'x', '\x80', '\0'};
    size_t texts = 0;
    for (const KivMetadata& record : fast_shapes()) {
        const std::string canonical = metadata_to_json(record);
        std::vector<std::string> edits{canonical};
        for (size_t i = 0; i < canonical.size(); ++i) {
            for (const char c : replacements) {
                std::string replaced = canonical;
                replaced[i] = c;
                edits.push_back(replaced);
            }
            edits.push_back(canonical.substr(0, i) + canonical.substr(i + 1));
            edits.push_back(canonical.substr(0, i + 1) + canonical.substr(i));
        }
        for (const std::string& text : edits) {
            KivMetadata expected;
            const std::string general = general_outcome(text, expected);
            KivMetadata read;
            const auto result = json_to_metadata(as_bytes(text), read);
            ASSERT_EQ(outcome(result, read, expected), general == "read" ? "" : general) << text;
            ++texts;
        }
    }
    EXPECT_GT(texts, 10000u);
}

}  // namespace
}  // namespace kiv
