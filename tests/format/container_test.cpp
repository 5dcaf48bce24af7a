// Writing containers and reading them back: the exact bytes, the flags, the
// checksum reuse, and what a record that cannot be written reports.
#include <gtest/gtest.h>

#include "format/container_parts.hpp"

namespace kiv::test {
namespace {

// The worked container, byte for byte.
Bytes expected_worked_container() {
    const Bytes header{0x4B, 0x49, 0x56, 0x01, 0x01, 0x01, 0x07, 0x00, 0x3C, 0x00, 0x00, 0x00};
    Bytes out;
    out.reserve(117);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), MINIMAL_METADATA.begin(), MINIMAL_METADATA.end());
    const Bytes tail{0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 10, 20, 30, 40, 50,
                     // SHA-256 of the 85 bytes before it
                     0x0e, 0xc9, 0x91, 0xff, 0xa8, 0x4e, 0xb5, 0x74, 0x75, 0xdf, 0xb8, 0x25, 0xd6, 0xb3, 0x9e, 0xe9,
                     0x7d, 0x15, 0x26, 0x89, 0x7e, 0xf3, 0x13, 0x19, 0x62, 0x61, 0xf1, 0x73, 0xc1, 0x35, 0xef, 0xcf};
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

Bytes with_flags_byte(uint8_t flags) {
    ContainerParts parts;
    parts.flags = flags;
    return parts.build();
}

Bytes write_prepared(const KivBinaryFormat& record) {
    const auto prepared = record.prepare();
    EXPECT_TRUE(prepared.ok());
    Bytes out(prepared->size());
    prepared->write_to(out);
    return out;
}

TEST(Container, WorkedExampleIsWrittenByteForByte) {
    const Bytes expected = expected_worked_container();
    ASSERT_EQ(expected.size(), 117u);
    const auto record = KivBinaryFormat::create(Algorithm::MlKem768, minimal_metadata(), DATA);

    EXPECT_EQ(record.to_bytes().value(), expected);
    EXPECT_EQ(write_prepared(record), expected);
    EXPECT_EQ(record.prepare()->size(), 117u);
    EXPECT_EQ(record.total_size(), 117u);
    EXPECT_EQ(record.serialize_prefix(), Bytes(expected.begin(), expected.begin() + 85));
    EXPECT_EQ(record.calculate_checksum(), record.checksum());
    EXPECT_TRUE(std::equal(record.checksum().begin(), record.checksum().end(), expected.begin() + 85));
    EXPECT_EQ(ContainerParts{}.build(), expected);
}

TEST(Container, WorkedExampleReadsBackIntoItsParts) {
    const Bytes bytes = expected_worked_container();
    const auto record = KivBinaryFormat::from_bytes(bytes);
    ASSERT_TRUE(record.ok()) << record.error().message();
    EXPECT_EQ(record->magic(), CONTAINER_MAGIC);
    EXPECT_EQ(record->version(), 1);
    EXPECT_EQ(record->algorithm(), Algorithm::MlKem768);
    EXPECT_EQ(record->flags().bits(), 0);
    EXPECT_EQ(record->metadata(), minimal_metadata());
    EXPECT_EQ(copy_of(record->data()), DATA);
    EXPECT_TRUE(std::equal(record->checksum().begin(), record->checksum().end(), bytes.begin() + 85));
    EXPECT_EQ(record->to_bytes().value(), bytes);
    EXPECT_EQ(write_prepared(*record), bytes);
}

TEST(Container, UnnamedFlagBitsSurviveARoundTrip) {
    const auto record = KivBinaryFormat::from_bytes(with_flags_byte(0xF5));
    ASSERT_TRUE(record.ok()) << record.error().message();
    const FormatFlags flags = record->flags();
    EXPECT_EQ(flags.bits(), 0xF5);
    EXPECT_TRUE(flags.has_compression());
    EXPECT_TRUE(flags.has_additional_auth());
    EXPECT_FALSE(flags.has_streaming());
    EXPECT_FALSE(flags.has_experimental());
    EXPECT_EQ(record->to_bytes().value()[7], 0xF5);

    const auto built = KivBinaryFormat::with_flags(Algorithm::MlKem768, FormatFlags::from_bits(0xF5),
                                                   minimal_metadata(), DATA);
    EXPECT_EQ(built.to_bytes().value(), with_flags_byte(0xF5));
}

TEST(Container, EmptyDataAndEmptyTagAreValid) {
    const auto record = KivBinaryFormat::create(Algorithm::Classical, minimal_metadata(), {});
    const Bytes bytes = record.to_bytes().value();
    EXPECT_EQ(bytes.size(), MIN_CONTAINER_SIZE + MINIMAL_METADATA.size());
    const auto back = KivBinaryFormat::from_bytes(bytes);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_TRUE(back->data().empty());
    EXPECT_TRUE(back->metadata().enc_params.tag.empty());
    EXPECT_EQ(back->to_bytes().value(), bytes);
}

TEST(Container, EmptyIvBuildsButCannotBeWritten) {
    KivMetadata metadata;
    metadata.enc_params.tag = {9};
    const auto record = KivBinaryFormat::create(Algorithm::MlKem768, metadata, DATA);
    const std::string text = "Metadata validation error: Encryption IV cannot be empty";
    EXPECT_EQ(record.validate().error().message(), text);
    EXPECT_EQ(record.to_bytes().error().message(), text);
    EXPECT_EQ(record.prepare().error().message(), text);
    EXPECT_EQ(record.total_size(), 0u);
    // The parts that never fail still describe the record.
    EXPECT_EQ(record.calculate_checksum(), record.checksum());
    EXPECT_EQ(Sha256::of(record.serialize_prefix()), record.checksum());
}

TEST(Container, NonCanonicalMetadataIsAcceptedAndNormalisedOnWriting) {
    // Other key order, whitespace and an unknown member, correctly checksummed.
    ContainerParts parts;
    parts.flags = 0x02;
    parts.metadata = R"({ "extra": [1, 2], "encryption_params": {"tag": "", "params": {}, "iv": "AQIDBA=="} })";
    const Bytes foreign = parts.build();
    const auto record = KivBinaryFormat::from_bytes(foreign);
    ASSERT_TRUE(record.ok()) << record.error().message();

    EXPECT_TRUE(std::equal(record->checksum().begin(), record->checksum().end(), foreign.end() - 32));
    EXPECT_NE(record->checksum(), record->calculate_checksum());

    // Written again: the canonical text with a fresh, correct checksum, the
    // same bytes a record built from the same parts gives.
    const Bytes expected = with_flags_byte(0x02);
    EXPECT_EQ(record->to_bytes().value(), expected);
    EXPECT_EQ(write_prepared(*record), expected);
    EXPECT_EQ(record->total_size(), expected.size());
    EXPECT_TRUE(KivBinaryFormat::from_bytes(expected).ok());

    // Equal by what it holds to the record built from the same parts, and to
    // that record read back; the checksum such a record would get is the same.
    const auto built = KivBinaryFormat::with_flags(record->algorithm(), record->flags(), record->metadata(),
                                                   copy_of(record->data()));
    EXPECT_TRUE(*record == built);
    EXPECT_TRUE(built == KivBinaryFormat::from_bytes(expected).value());
    EXPECT_EQ(record->calculate_checksum(), built.calculate_checksum());
    EXPECT_FALSE(*record == KivBinaryFormat::with_flags(record->algorithm(), FormatFlags{}, record->metadata(),
                                                        copy_of(record->data())));
    EXPECT_FALSE(*record == KivBinaryFormat::with_flags(record->algorithm(), record->flags(), record->metadata(),
                                                        Bytes{1}));
}

TEST(Container, RichMetadataRoundTrips) {
    KivMetadata metadata = minimal_metadata();
    metadata.enc_params.params = {{"mode", {1}}, {"Nonce", {2, 3}}};
    metadata.kem_params = KemParameters{{4, 5, 6}, {7}, {}};
    metadata.sig_params = SigParameters{{8}, {9, 10}, {{"x", {}}}};
    metadata.compression_params = CompressionParameters{"zstd", 255, UINT64_MAX, {}};
    metadata.custom = {{"note", {'h', 'i'}}};
    const Bytes data(1000, 0x5A);
    const auto record = KivBinaryFormat::with_flags(Algorithm::SlhDsaSha2_256f, FormatFlags{}.with_streaming(),
                                                    metadata, data);
    const Bytes bytes = record.to_bytes().value();
    EXPECT_EQ(bytes.size(), record.total_size());
    const auto back = KivBinaryFormat::from_bytes(bytes);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(back->metadata(), metadata);
    EXPECT_EQ(copy_of(back->data()), data);
    EXPECT_EQ(back->flags(), FormatFlags{}.with_streaming());
    EXPECT_EQ(back->to_bytes().value(), bytes);
}

TEST(Container, BuiltRecordsWriteTheSameBytesWhateverTheirMetadataSize) {
    // A built record writes with the text and checksum it made when built;
    // one whose text is too long to keep (over a MiB) makes the text again.
    // Both must write what their parts say, byte for byte.
    for (const size_t custom_size : {size_t{3}, size_t{1} << 20}) {
        KivMetadata metadata = minimal_metadata();
        metadata.custom = {{"blob", Bytes(custom_size, 0xA5)}};
        const auto record = KivBinaryFormat::create(Algorithm::MlKem768, metadata, DATA);
        const Bytes prefix = record.serialize_prefix();
        Bytes expected = prefix;
        const Digest digest = Sha256::of(prefix);
        expected.insert(expected.end(), digest.begin(), digest.end());
        EXPECT_EQ(record.to_bytes().value(), expected) << custom_size;
        EXPECT_EQ(write_prepared(record), expected) << custom_size;
        EXPECT_EQ(record.checksum(), digest) << custom_size;
        const auto back = KivBinaryFormat::from_bytes(expected);
        ASSERT_TRUE(back.ok()) << custom_size;
        EXPECT_EQ(back->metadata(), metadata);
    }
}

TEST(Container, BuiltRecordsAroundTheSizeKeptWholeWriteWhatTheirPartsSay) {
    // A small built record keeps its whole container, written in place as it
    // is built; a larger one keeps only its text. Around that size, and with
    // names whose escapes make the text outgrow its room halfway, every
    // record must write what a record read back writes afresh (text made
    // again, prefix hashed again).
    for (const std::string& key : {std::string("k"), std::string(20, '\x01')}) {
        for (size_t data_size = 0; data_size <= 220; ++data_size) {
            KivMetadata metadata = minimal_metadata();
            metadata.custom = {{key, Bytes{1, 2, 3}}};
            const auto record = KivBinaryFormat::create(Algorithm::MlKem768, metadata, Bytes(data_size, 0x5A));
            const Bytes bytes = record.to_bytes().value();
            EXPECT_EQ(write_prepared(record), bytes) << data_size;
            EXPECT_EQ(record.total_size(), bytes.size()) << data_size;
            EXPECT_EQ(record.checksum(), Sha256::of(record.serialize_prefix())) << data_size;
            const auto back = KivBinaryFormat::from_bytes(bytes);
            ASSERT_TRUE(back.ok()) << data_size << ": " << back.error().message();
            EXPECT_EQ(back->to_bytes().value(), bytes) << data_size;
            EXPECT_EQ(write_prepared(*back), bytes) << data_size;
        }
    }
}

TEST(Container, LargePayloadsReadAndWrittenInOnePassGiveTheSameBytes) {
    // From 16 KiB on, a payload is copied and hashed in one pass, piece by
    // piece, when read and when a read record is written again. Around that
    // size and with a last piece cut short, the bytes must be the same as a
    // built record's (whose stored checksum is written as is), and a damaged
    // payload must still be refused.
    for (const size_t data_size : {size_t{16383}, size_t{16384}, size_t{16385}, size_t{70001}}) {
        Bytes data(data_size);
        for (size_t i = 0; i < data_size; ++i) data[i] = static_cast<uint8_t>(i * 31 + (i >> 9));
        const Bytes bytes = KivBinaryFormat::create(Algorithm::MlKem768, minimal_metadata(), data).to_bytes().value();
        const auto back = KivBinaryFormat::from_bytes(bytes);
        ASSERT_TRUE(back.ok()) << data_size << ": " << back.error().message();
        EXPECT_EQ(copy_of(back->data()), data) << data_size;
        EXPECT_EQ(back->to_bytes().value(), bytes) << data_size;
        EXPECT_EQ(write_prepared(*back), bytes) << data_size;

        for (const size_t damaged_at : {bytes.size() - 33, bytes.size() - 32 - data_size / 2}) {
            Bytes damaged = bytes;
            damaged[damaged_at] ^= 1;
            const auto refused = KivBinaryFormat::from_bytes(damaged);
            ASSERT_FALSE(refused.ok()) << data_size;
            EXPECT_EQ(refused.error().message(), "Checksum validation failed") << data_size;
        }
    }
}

TEST(Sha256, MatchesKnownDigestWhetherFedWholeOrInPieces) {
    const std::string abc = "abc";
    const Digest expected{0xba, 0x78, 0x16, 0xbf, 0x8f, 0x01, 0xcf, 0xea, 0x41, 0x41, 0x40, 0xde, 0x5d, 0xae, 0x22, 0x23,
                          0xb0, 0x03, 0x61, 0xa3, 0x96, 0x17, 0x7a, 0x9c, 0xb4, 0x10, 0xff, 0x61, 0xf2, 0x00, 0x15, 0xad};
    const auto* p = reinterpret_cast<const uint8_t*>(abc.data());
    EXPECT_EQ(Sha256::of({p, 3}), expected);
    Sha256 pieces;
    pieces.update({p, 1});
    pieces.update({});
    pieces.update({p + 1, 2});
    EXPECT_EQ(pieces.final(), expected);

    EXPECT_TRUE(Sha256::matches({p, 3}, expected));
    for (size_t i = 0; i < expected.size(); ++i) {
        Digest other = expected;
        other[i] ^= 0x80;
        EXPECT_FALSE(Sha256::matches({p, 3}, other)) << i;
    }
}

}  // namespace
}  // namespace kiv::test
