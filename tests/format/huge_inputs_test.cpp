// Inputs of several GiB: a metadata text longer than the 32-bit length field
// can describe must never turn into a container, and a 1 GiB payload goes
// through writing and reading with no memory beyond the copies it needs.
// They need up to 7 GiB and several seconds, so they run only when
// KIV_HUGE_TESTS is set (the release pass of tests/run_all.sh sets it; the
// sanitizer passes do not). CTest runs each test in a process of its own, so
// the peak resident size below belongs to one test alone.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>

#include "format/binary_format.hpp"
#include "format/stream_writer.hpp"

namespace kiv {
namespace {

TEST(HugeMetadata, TextOverTheLengthFieldNeverBecomesAContainer) {
    if (std::getenv("KIV_HUGE_TESTS") == nullptr) GTEST_SKIP() << "set KIV_HUGE_TESTS=1 to run";

    KivMetadata metadata;
    metadata.enc_params.iv = {1, 2, 3, 4};
    // 3 GiB of bytes encode to exactly 4 GiB of base64: the text alone is
    // already one byte past the largest length the field can hold.
    metadata.custom["x"] = Bytes(size_t{3} << 30, 0);
    const auto record = KivBinaryFormat::create(Algorithm::MlKem768, std::move(metadata), Bytes{1, 2, 3});

    const auto bytes = record.to_bytes();
    ASSERT_FALSE(bytes.ok());
    EXPECT_EQ(bytes.error().message(),
              "Binary format error: Metadata too large: 4294967374 bytes, maximum 4294967295");
    EXPECT_FALSE(record.prepare().ok());
    EXPECT_EQ(record.total_size(), 0u);
    EXPECT_TRUE(record.serialize_prefix().empty());
    EXPECT_TRUE(record.validate().ok());
    const auto streamed = StreamWriter::start(record.algorithm(), record.flags(), record.metadata(), 3);
    ASSERT_FALSE(streamed.ok());
    EXPECT_EQ(streamed.error(), bytes.error());
}

uint64_t peak_resident_bytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // Linux reports KiB
}

TEST(HugePayload, OneGibPayloadRoundTripsWithOnlyTheCopiesItNeeds) {
    if (std::getenv("KIV_HUGE_TESTS") == nullptr) GTEST_SKIP() << "set KIV_HUGE_TESTS=1 to run";
    constexpr uint64_t GIB = uint64_t{1} << 30;

    KivMetadata metadata;
    metadata.enc_params.iv = {1, 2, 3, 4};
    Bytes payload(GIB);
    for (size_t i = 0; i < payload.size(); i += 4096) payload[i] = static_cast<uint8_t>(i >> 12);
    const auto record = KivBinaryFormat::create(Algorithm::MlKem768, std::move(metadata), std::move(payload));

    const auto bytes = record.to_bytes();
    ASSERT_TRUE(bytes.ok());
    ASSERT_EQ(bytes->size(), GIB + 52 + 60);
    ASSERT_EQ(record.total_size(), bytes->size());

    const auto parsed = KivBinaryFormat::from_bytes(*bytes);
    ASSERT_TRUE(parsed.ok());
    EXPECT_TRUE(std::ranges::equal(parsed->data(), record.data()));
    EXPECT_TRUE(parsed->checksum() == record.checksum());

    // Three full-size buffers are needed: the record's payload, the written
    // container and the parsed copy of the payload. Anything more than a few
    // MiB beyond them would be a hidden extra copy.
    EXPECT_LT(peak_resident_bytes(), 3 * GIB + (64u << 20));
}

}  // namespace
}  // namespace kiv
