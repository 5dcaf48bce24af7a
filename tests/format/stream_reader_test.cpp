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

enum class Sizing : uint8_t { Sized, Unsized };

// Feeds `input` in pieces of `chunk` bytes (or pseudo-random sizes when
// `rng` is given), stopping at the first fault as a caller would; the reader
// is told the size unless `sizing` says otherwise.
Streamed stream(const Bytes& input, size_t chunk, std::minstd_rand* rng = nullptr, Sizing sizing = Sizing::Sized) {
    StreamReader reader(sizing == Sizing::Sized ? std::optional<uint64_t>(input.size()) : std::nullopt);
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

// The unsized reader learns the size only at the end, so it must hold back
// a fault of the content until it knows whether from_bytes would report a
// size fault first. Every cut of every table container, and each with bytes
// after its end, checks that it does so at each place.
TEST(UnsizedStreamReader, AgreesWithFromBytesOnEveryCutAndEveryOverlongInput) {
    std::minstd_rand rng(11);
    for (const TestVector& v : test_vectors()) {
        for (size_t chunk : CHUNKINGS) {
            expect_same_as_from_bytes(v.bytes, stream(v.bytes, chunk, nullptr, Sizing::Unsized),
                                      v.name + ", unsized, chunks of " + std::to_string(chunk));
        }
        for (size_t cut = 0; cut < v.bytes.size(); ++cut) {
            const Bytes input(v.bytes.begin(), v.bytes.begin() + static_cast<ptrdiff_t>(cut));
            expect_same_as_from_bytes(input, stream(input, 0, nullptr, Sizing::Unsized),
                                      v.name + ", unsized, cut at " + std::to_string(cut));
            expect_same_as_from_bytes(input, stream(input, 0, &rng, Sizing::Unsized),
                                      v.name + ", unsized, random chunks, cut at " + std::to_string(cut));
        }
        for (size_t extra : {1, 31, 32, 33, 100}) {
            Bytes input = v.bytes;
            input.resize(input.size() + extra, 0xA5);
            expect_same_as_from_bytes(input, stream(input, 0, &rng, Sizing::Unsized),
                                      v.name + ", unsized, " + std::to_string(extra) + " bytes after its end");
        }
    }
    const Bytes large = large_container();
    expect_same_as_from_bytes(large, stream(large, 4096, nullptr, Sizing::Unsized), "large, unsized");
}

TEST(UnsizedStreamReader, HoldsAContentFaultOnlyUntilNoSizeFaultCanPrecedeIt) {
    // A wrong magic is final once 52 bytes are in; before, a short input
    // would be "Buffer too small".
    const Bytes bad_magic = with([](auto& p) { p.magic[0] = 0; });
    StreamReader reader;
    EXPECT_TRUE(reader.feed(std::span(bad_magic).first(MIN_CONTAINER_SIZE - 1)).ok());
    const auto step = reader.feed(std::span(bad_magic).subspan(MIN_CONTAINER_SIZE - 1, 1));
    ASSERT_TRUE(step.is_container_fault());
    EXPECT_EQ(step.error(), CryptoError::invalid_magic());
    EXPECT_EQ(reader.finish().error(), CryptoError::invalid_magic());

    // Bytes after the end are counted, not refused, so that the text names
    // the size from_bytes would see; the size expected is known meanwhile.
    Bytes overlong = worked();
    overlong.resize(overlong.size() + 1000);
    StreamReader counting;
    EXPECT_TRUE(counting.feed(overlong).ok());
    EXPECT_FALSE(counting.sized());
    EXPECT_EQ(counting.total_size(), worked().size());
    EXPECT_EQ(counting.position(), overlong.size());
    EXPECT_EQ(counting.finish().error().message(), "Binary format error: Length mismatch: expected 117 bytes, got 1117");
}

TEST(UnsizedStreamReader, TakesNoMoreBytesAfterItsVerdict) {
    const Bytes input = worked();
    StreamReader reader;
    ASSERT_TRUE(reader.feed(input).ok());
    ASSERT_TRUE(reader.finish().ok());
    EXPECT_TRUE(reader.feed({}).ok());
    const auto more = reader.feed(std::span(input).first(1));
    ASSERT_TRUE(more.is_size_fault());
    EXPECT_EQ(more.size_fault(), SizeFault::TooManyBytes);
    EXPECT_EQ(reader.position(), input.size());
}

// A container whose metadata text is `m` bytes long: the minimal metadata
// padded with spaces, which JSON allows between its tokens.
Bytes with_metadata_length(size_t m) {
    return with([m](auto& p) { p.metadata.insert(1, m - p.metadata.size(), ' '); });
}

TEST(StreamReader, RefusesAMetadataTextOverItsLimitAndReadsOneAtIt) {
    const size_t m = MINIMAL_METADATA.size() + 10;
    const Bytes input = with_metadata_length(m);
    struct Case {
        uint64_t limit;
        std::optional<std::string> error;
    };
    const Case cases[] = {
        {m, std::nullopt},
        {m - 1, "Binary format error: Metadata length " + std::to_string(m) + " exceeds the limit of " +
                    std::to_string(m - 1) + " bytes"},
        {0, "Binary format error: Metadata length " + std::to_string(m) + " exceeds the limit of 0 bytes"},
    };
    for (const Case& c : cases) {
        for (const Sizing sizing : {Sizing::Sized, Sizing::Unsized}) {
            const std::string what = "limit " + std::to_string(c.limit) + (sizing == Sizing::Sized ? ", sized" : ", unsized");
            StreamReader reader(sizing == Sizing::Sized ? std::optional<uint64_t>(input.size()) : std::nullopt);
            ASSERT_TRUE(reader.set_max_metadata_length(c.limit)) << what;
            EXPECT_EQ(reader.max_metadata_length(), c.limit) << what;
            // Sized, the limit is known to be passed as soon as the header is
            // in; unsized, once no size fault can come before it.
            const size_t known_at = sizing == Sizing::Sized ? HEADER_SIZE : m + HEADER_SIZE + CHECKSUM_SIZE;
            EXPECT_TRUE(reader.feed(std::span(input).first(known_at - 1)).ok()) << what;
            const auto step = reader.feed(std::span(input).subspan(known_at - 1));
            const auto verdict = reader.finish();
            if (!c.error) {
                EXPECT_TRUE(step.ok()) << what;
                EXPECT_TRUE(verdict.ok()) << what;
                continue;
            }
            ASSERT_TRUE(step.is_container_fault()) << what;
            EXPECT_EQ(step.error().kind(), ErrorKind::InvalidFormat) << what;
            EXPECT_EQ(step.error().message(), *c.error) << what;
            EXPECT_EQ(verdict.error(), step.error()) << what;
            // Nothing of the text was read.
            EXPECT_EQ(reader.metadata(), nullptr) << what;
            EXPECT_FALSE(reader.metadata_length()) << what;
        }
    }
}

TEST(StreamReader, TheLimitIsCheckedInFromBytesOrderAndFixedOnceTheHeaderIsIn) {
    StreamReader reader;
    EXPECT_EQ(reader.max_metadata_length(), DEFAULT_MAX_METADATA_LENGTH);
    EXPECT_EQ(DEFAULT_MAX_METADATA_LENGTH, uint64_t{16} << 20);
    const Bytes input = worked();
    ASSERT_TRUE(reader.feed(std::span(input).first(HEADER_SIZE - 1)).ok());
    EXPECT_TRUE(reader.set_max_metadata_length(5));
    ASSERT_TRUE(reader.feed(std::span(input).subspan(HEADER_SIZE - 1, 1)).ok());  // held: the size may be short
    EXPECT_FALSE(reader.set_max_metadata_length(MAX_METADATA_LENGTH));
    EXPECT_EQ(reader.max_metadata_length(), 5u);
    EXPECT_EQ(reader.feed(std::span(input).subspan(HEADER_SIZE)).error().message(),
              "Binary format error: Metadata length 60 exceeds the limit of 5 bytes");

    // A truncated file declaring more than the limit is reported as
    // truncated, as from_bytes does: the room check comes first.
    const Bytes huge_declared = with([](auto& p) { p.metadata_length = uint32_t{1} << 30; });
    StreamReader sized(huge_declared.size());
    EXPECT_EQ(sized.feed(huge_declared).error().message(), "Binary format error: Metadata length exceeds buffer");
}

TEST(StreamReader, KeepsTheChecksumAndTheMetadataLengthAfterTheEnd) {
    const Bytes input = worked();
    const auto stored = [](const Bytes& bytes) {
        Digest d;
        std::copy(bytes.end() - CHECKSUM_SIZE, bytes.end(), d.begin());
        return d;
    };
    Bytes flipped = input;
    flipped.back() ^= 1;
    const Bytes bad_iv = with([](auto& p) { p.metadata = R"({"encryption_params":{"iv":"","params":{},"tag":""}})"; });
    struct Case {
        std::string name;
        Bytes bytes;
        bool checksum_kept;
    };
    Bytes overlong = input;
    overlong.push_back(0);
    const Case cases[] = {
        {"valid", input, true},
        {"checksum mismatch", flipped, true},
        {"metadata rule broken", bad_iv, true},
        {"one byte short", Bytes(input.begin(), input.end() - 1), false},
        {"one byte over", overlong, false},
    };
    for (const Case& c : cases) {
        for (const Sizing sizing : {Sizing::Sized, Sizing::Unsized}) {
            if (sizing == Sizing::Sized && !c.checksum_kept) continue;  // a size fault, not the container's
            const std::string what = c.name + (sizing == Sizing::Sized ? ", sized" : ", unsized");
            StreamReader reader(sizing == Sizing::Sized ? std::optional<uint64_t>(c.bytes.size()) : std::nullopt);
            (void)reader.feed(c.bytes);
            EXPECT_FALSE(reader.checksum()) << what << ": nothing before the end";
            const auto verdict = reader.finish();
            EXPECT_EQ(verdict.ok(), c.name == "valid") << what;
            EXPECT_EQ(reader.metadata_length(), load_le<uint32_t>(&c.bytes[layout::METADATA_LENGTH.offset])) << what;
            if (!c.checksum_kept) {
                EXPECT_FALSE(reader.checksum()) << what;
                continue;
            }
            ASSERT_TRUE(reader.checksum()) << what;
            EXPECT_EQ(*reader.checksum(), stored(c.bytes)) << what;
        }
    }
}

}  // namespace
}  // namespace kiv::test
