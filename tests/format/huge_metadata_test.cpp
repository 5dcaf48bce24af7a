// A metadata text longer than the 32-bit length field can describe must never
// turn into a container. Building one needs about 7 GiB of memory and several
// seconds, so it runs only when KIV_HUGE_TESTS is set (the release pass of
// tests/run_all.sh sets it; the sanitizer passes do not).
#include <gtest/gtest.h>

#include <cstdlib>

#include "format/binary_format.hpp"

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
}

}  // namespace
}  // namespace kiv
