// The streaming reader against from_bytes: on every container of the tables,
// cut into chunks of many sizes, the same verdict, the same text and the same
// parts; and how it reports a byte count that disagrees with the size it was
// promised.
#include <gtest/gtest.h>

#include <random>

#include "format/container_parts.hpp"
#include "format/test_vectors.hpp"
#include "format/stream_reader.hpp"

namespace kiv::test {
namespace {

// Chunk sizes to cut an input into; 0 means "the whole input at once".
const std::vector<size_t> CHUNKINGS{0, 1, 2, 3, 5, 12, 13, 64, 4096};

struct Streamed {
    StreamResult<StreamedContainer> verdict;
    Bytes payload;
};

// Feeds `input` in pieces of `chunk` bytes (or pseudo-random sizes when
// `rng` is given), stopping at the first fault as a caller would.
Streamed stream(const Bytes& input, size_t chunk, std::minstd_rand* rng = nullptr) {
    StreamReader reader(input.size());
    Bytes payload;
    size_t at = 0;
    while (at < input.size()) {
        size_t n = chunk == 0 ? input.size() : chunk;
        if (rng) n = std::uniform_int_distribution<size_t>(0, 40)(*rng);
        n = std::min(n, input.size() - at);
        auto step = reader.feed(std::span(input).subspan(at, n));
        if (!step) {
            EXPECT_TRUE(step.is_container_fault());
            return {step.error(), payload};
        }
        payload.insert(payload.end(), step->begin(), step->end());
        at += n;
    }
    return {reader.finish(), payload};
}

void expect_same_as_from_bytes(const Bytes& input, const Streamed& got, const std::string& what) {
    const auto expected = KivBinaryFormat::from_bytes(input);
    ASSERT_EQ(got.verdict.ok(), expected.ok()) << what;
    if (!expected) {
        ASSERT_TRUE(got.verdict.is_container_fault()) << what;
        EXPECT_EQ(got.verdict.error(), expected.error()) << what;
        EXPECT_EQ(got.verdict.error().message(), expected.error().message()) << what;
        return;
    }
    auto verdict = got.verdict;
    const StreamedContainer& c = *verdict;
    EXPECT_EQ(c.header.version, expected->version()) << what;
    EXPECT_EQ(c.algorithm, expected->algorithm()) << what;
    EXPECT_EQ(c.header.algorithm_id, id(expected->algorithm())) << what;
    EXPECT_EQ(c.header.flags, expected->flags()) << what;
    EXPECT_EQ(c.metadata, expected->metadata()) << what;
    EXPECT_EQ(c.data_length, expected->data().size()) << what;
    EXPECT_EQ(c.checksum, expected->checksum()) << what;
    EXPECT_EQ(got.payload, copy_of(expected->data())) << what;
}

TEST(StreamReader, AgreesWithFromBytesOnEveryGoldenContainerInEveryChunking) {
    std::minstd_rand rng(7);
    for (const TestVector& v : test_vectors()) {
        for (size_t chunk : CHUNKINGS) {
            const Streamed got = stream(v.bytes, chunk);
            expect_same_as_from_bytes(v.bytes, got, v.name + ", chunks of " + std::to_string(chunk));
            if (v.error) {
                EXPECT_EQ(got.verdict.error().message(), *v.error) << v.name;
            }
        }
        expect_same_as_from_bytes(v.bytes, stream(v.bytes, 0, &rng), v.name + ", random chunks");
    }
}

TEST(StreamReader, AgreesWithFromBytesOnALargePayloadInEveryChunking) {
    std::minstd_rand rng(7);
    const Bytes input = large_container();
    for (size_t chunk : CHUNKINGS) {
        expect_same_as_from_bytes(input, stream(input, chunk), "chunks of " + std::to_string(chunk));
    }
    expect_same_as_from_bytes(input, stream(input, 0, &rng), "random chunks");
}

TEST(StreamReader, ReportsAHeaderFaultWithoutWaitingForTheRest) {
    const Bytes input = with([](auto& p) { p.version = 2; });
    StreamReader reader(input.size());
    EXPECT_TRUE(reader.feed(std::span(input).first(11)).ok());
    const auto step = reader.feed(std::span(input).subspan(11, 1));
    ASSERT_TRUE(step.is_container_fault());
    EXPECT_EQ(step.error().message(), "Unsupported version: 0x2");
    // Every later call gives the same fault.
    EXPECT_EQ(reader.feed(std::span(input).subspan(12)).error(), step.error());
    EXPECT_EQ(reader.finish().error(), step.error());
}

TEST(StreamReader, TooSmallATotalIsAFaultBeforeAnyByte) {
    StreamReader reader(10);
    EXPECT_EQ(reader.finish().error().message(), "Binary format error: Buffer too small: 10 bytes, minimum 52");
}

TEST(StreamReader, KeepsWhatPassedItsChecksWhenALaterOneFails) {
    // Header fault: the header as stored is known, its algorithm is not.
    const Bytes unknown = with([](auto& p) { p.algorithm_id = 0x0052; });
    StreamReader zeroth(unknown.size());
    EXPECT_FALSE(zeroth.feed(unknown).ok());
    ASSERT_NE(zeroth.header(), nullptr);
    EXPECT_EQ(zeroth.header()->algorithm_id, 0x0052);
    EXPECT_EQ(zeroth.header()->version, 1);
    EXPECT_FALSE(zeroth.algorithm());

    // Metadata fault: the header is known, the metadata is not.
    const Bytes broken = with([](auto& p) { p.metadata = "{}"; p.flags = 0x03; });
    StreamReader first(broken.size());
    EXPECT_FALSE(first.feed(broken).ok());
    ASSERT_NE(first.header(), nullptr);
    EXPECT_EQ(first.algorithm(), Algorithm::MlKem768);
    EXPECT_EQ(first.header()->flags.bits(), 0x03);
    EXPECT_EQ(first.metadata(), nullptr);
    EXPECT_FALSE(first.data_length());

    // Checksum fault: everything but the verdict is known.
    Bytes flipped = worked();
    flipped.back() ^= 1;
    StreamReader second(flipped.size());
    EXPECT_TRUE(second.feed(flipped).ok());
    EXPECT_EQ(second.finish().error(), CryptoError::checksum_mismatch());
    ASSERT_NE(second.metadata(), nullptr);
    EXPECT_EQ(*second.metadata(), minimal_metadata());
    EXPECT_EQ(second.data_length(), DATA.size());
}

TEST(StreamReader, MoreBytesThanPromisedAreRefusedWholeAndFewerAreNoVerdict) {
    const Bytes input = worked();
    StreamReader reader(input.size());
    ASSERT_TRUE(reader.feed(std::span(input).first(100)).ok());

    const Bytes too_long(input.size() - 100 + 1, 0);
    const auto over = reader.feed(too_long);
    ASSERT_TRUE(over.is_size_fault());
    EXPECT_EQ(over.size_fault(), SizeFault::TooManyBytes);
    EXPECT_EQ(reader.position(), 100u);  // nothing of it consumed

    const auto early = reader.finish();
    ASSERT_TRUE(early.is_size_fault());
    EXPECT_EQ(early.size_fault(), SizeFault::TooFewBytes);

    // Neither disturbs the reading: the true rest still makes a valid container.
    ASSERT_TRUE(reader.feed(std::span(input).subspan(100)).ok());
    EXPECT_TRUE(reader.finish().ok());
}

TEST(StreamReader, AContainerFaultWinsOverASizeFault) {
    // A truncated file whose header is already wrong: the header fault is
    // what the bytes show, whatever their number.
    const Bytes input = with([](auto& p) { p.magic[0] = 0; });
    StreamReader reader(input.size());
    EXPECT_TRUE(reader.feed(std::span(input).first(12)).is_container_fault());
    EXPECT_EQ(reader.finish().error(), CryptoError::invalid_magic());
}

}  // namespace
}  // namespace kiv::test
