// The streaming writer against to_bytes: the same bytes for the same record,
// however the payload is cut, and the same refusals with the same texts.
#include <gtest/gtest.h>

#include "format/container_parts.hpp"
#include "format/test_vectors.hpp"
#include "format/stream_writer.hpp"

namespace kiv::test {
namespace {

// Drives the writer in the order it needs: start with the declared payload length, take the head,
// pass the payload in pieces, then finish for the checksum. The helper joins these outputs into
// one container, which must equal what to_bytes gives, and its size must match total_size. The
// other tests stop along that path, at a start that is refused or at a payload that does not fit
// its declared length. Here chunk must not be 0, or the loop would never advance.
Bytes write_streamed(const KivBinaryFormat& record, size_t chunk) {
    auto writer = StreamWriter::start(record.algorithm(), record.flags(), record.metadata(), record.data().size());
    EXPECT_TRUE(writer.ok());
    Bytes out(writer->head().begin(), writer->head().end());
    const std::span<const uint8_t> data = record.data();
    // The last piece is cut to what is left, and an empty payload skips the loop, so finish
    // directly follows the head.
    for (size_t at = 0; at < data.size(); at += chunk) {
        auto piece = writer->payload(data.subspan(at, std::min(chunk, data.size() - at)));
        EXPECT_TRUE(piece.ok());
        out.insert(out.end(), piece->begin(), piece->end());
    }
    auto checksum = writer->finish();
    EXPECT_TRUE(checksum.ok());
    out.insert(out.end(), checksum->begin(), checksum->end());
    EXPECT_EQ(out.size(), writer->total_size());
    return out;
}

TEST(StreamWriter, WritesWhatToBytesWritesInEveryChunking) {
    // Records as read from the valid golden containers (their metadata then
    // goes out in canonical form, as to_bytes writes it), and built ones.
    std::vector<KivBinaryFormat> records;
    for (const TestVector& v : test_vectors())
        if (!v.error) records.push_back(KivBinaryFormat::from_bytes(v.bytes).value());
    records.push_back(KivBinaryFormat::from_bytes(large_container()).value());
    records.push_back(KivBinaryFormat::with_flags(Algorithm::Classical, FormatFlags{}.with_experimental(),
                                                  minimal_metadata(), Bytes(3000, 0x11)));
    for (const auto& record : records) {
        const Bytes expected = record.to_bytes().value();
        // The 3000-byte record ends in a short piece for 7 (428 pieces, then 4 bytes) and for 64
        // (46 pieces, then 56 bytes), while 1 << 20 takes it whole.
        for (size_t chunk : {1, 7, 64, 1 << 20}) EXPECT_EQ(write_streamed(record, chunk), expected) << chunk;
    }
}

TEST(StreamWriter, RefusesWhatToBytesRefusesWithTheSameError) {
    // Only the tag is set and the IV stays empty. The record can still be created; the refusal
    // comes from to_bytes, and from the writer already at start, before any payload.
    KivMetadata no_iv;
    no_iv.enc_params.tag = {9};
    const auto record = KivBinaryFormat::create(Algorithm::MlKem768, no_iv, DATA);
    const auto writer = StreamWriter::start(Algorithm::MlKem768, FormatFlags{}, no_iv, DATA.size());
    ASSERT_FALSE(writer.ok());
    EXPECT_EQ(writer.error(), record.to_bytes().error());

    const auto unknown = static_cast<Algorithm>(0x0001);
    const auto bad_id = StreamWriter::start(unknown, FormatFlags{}, minimal_metadata(), 0);
    ASSERT_FALSE(bad_id.ok());
    EXPECT_EQ(bad_id.error(), KivBinaryFormat::create(unknown, minimal_metadata(), {}).to_bytes().error());
    EXPECT_EQ(bad_id.error().message(), "Unknown algorithm: Invalid algorithm ID: 0x1");
}

TEST(StreamWriter, RefusesADataLengthNoContainerSizeCanHold) {
    // Only the length is declared, so no payload of that size is needed. The total is 52 +
    // metadata + data, which here comes to exactly UINT64_MAX, the largest size that fits.
    const auto ok = StreamWriter::start(Algorithm::MlKem768, FormatFlags{}, minimal_metadata(),
                                        UINT64_MAX - 52 - MINIMAL_METADATA.size());
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->total_size(), UINT64_MAX);
    // One byte more would wrap the 64-bit total round to 0.
    const auto over = StreamWriter::start(Algorithm::MlKem768, FormatFlags{}, minimal_metadata(),
                                          UINT64_MAX - 51 - MINIMAL_METADATA.size());
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().message(), "Binary format error: Data length overflow");
}

TEST(StreamWriter, PayloadOfAnotherLengthThanDeclaredIsASizeFault) {
    auto writer = StreamWriter::start(Algorithm::MlKem768, FormatFlags{}, minimal_metadata(), 5);
    ASSERT_TRUE(writer.ok());
    const Bytes six(6, 0);
    const auto over = writer->payload(six);
    ASSERT_TRUE(over.is_size_fault());
    EXPECT_EQ(over.size_fault(), SizeFault::TooManyBytes);
    // The refused six bytes do not count towards the declared five, so four still fit and leave
    // one outstanding.
    ASSERT_TRUE(writer->payload(std::span(DATA).first(4)).ok());
    const auto early = writer->finish();
    ASSERT_TRUE(early.is_size_fault());
    EXPECT_EQ(early.size_fault(), SizeFault::TooFewBytes);
    // The refused chunk was not hashed: the right last byte still gives the worked container.
    ASSERT_TRUE(writer->payload(std::span(DATA).subspan(4)).ok());
    const Bytes expected = worked();
    // The earlier finish failed without closing the writer, so it can be called again once all
    // five bytes are in.
    auto checksum = writer->finish();
    ASSERT_TRUE(checksum.ok());
    EXPECT_TRUE(std::equal(checksum->begin(), checksum->end(), expected.end() - 32));
}

}  // namespace
}  // namespace kiv::test
