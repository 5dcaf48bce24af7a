// The reader and writer against the golden containers: every refusal with
// its whole text (including which fault wins when a container has several),
// and every accepted container read into its parts and written again.
#include <gtest/gtest.h>

#include "format/binary_format.hpp"
#include "format/container_parts.hpp"
#include "format/test_vectors.hpp"

namespace kiv::test {
namespace {

TEST(Vectors, EveryContainerGetsItsVerdict) {
    ASSERT_GE(test_vectors().size(), 40u);
    for (const TestVector& v : test_vectors()) {
        const auto record = KivBinaryFormat::from_bytes(v.bytes);
        if (v.error) {
            ASSERT_FALSE(record.ok()) << v.name;
            EXPECT_EQ(record.error().message(), *v.error) << v.name;
            continue;
        }
        ASSERT_TRUE(record.ok()) << v.name << ": " << record.error().message();
        EXPECT_EQ(id(record->algorithm()), v.algorithm_id) << v.name;
        EXPECT_EQ(record->flags().bits(), v.flags) << v.name;
        EXPECT_EQ(metadata_to_json(record->metadata()), v.metadata) << v.name;
        EXPECT_EQ(copy_of(record->data()), v.data) << v.name;
        EXPECT_EQ(record->to_bytes().value(), v.rewritten) << v.name;
        EXPECT_EQ(record->total_size(), v.rewritten.size()) << v.name;
        // Built from its parts, the record writes the same bytes.
        const auto rebuilt = KivBinaryFormat::with_flags(record->algorithm(), record->flags(), record->metadata(),
                                                         copy_of(record->data()));
        EXPECT_EQ(rebuilt.to_bytes().value(), v.rewritten) << v.name;

        // The structures of a text read as it was written, and none of another.
        EXPECT_EQ(record->canonical(), v.canonical) << v.name;
        const auto enc = record->enc_structure();
        const auto sig = record->sig_structure();
        if (v.canonical) {
            EXPECT_EQ(enc.value(), v.enc_structure) << v.name;
            EXPECT_EQ(sig.value(), v.sig_structure) << v.name;
        } else {
            EXPECT_EQ(enc.error().message(), "Metadata validation error: Metadata is not in canonical form") << v.name;
            EXPECT_EQ(sig.error().message(), "Metadata validation error: Metadata is not in canonical form") << v.name;
        }
        // A record built from the same parts is canonical, whatever text they came from.
        EXPECT_TRUE(rebuilt.canonical()) << v.name;
        const auto rewritten = KivBinaryFormat::from_bytes(v.rewritten);
        EXPECT_TRUE(rewritten->canonical()) << v.name;
        EXPECT_EQ(rebuilt.enc_structure().value(), rewritten->enc_structure().value()) << v.name;
        EXPECT_EQ(rebuilt.sig_structure().value(), rewritten->sig_structure().value()) << v.name;
    }
}

}  // namespace
}  // namespace kiv::test
