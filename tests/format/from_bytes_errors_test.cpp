// What the golden containers (vectors_test.cpp) cannot show: the kind of
// each error, and a metadata fault reported before a checksum that is wrong.
#include <gtest/gtest.h>

#include "format/container_parts.hpp"

namespace kiv::test {
namespace {

TEST(FromBytesErrors, ErrorKindsAreThoseOfTheFault) {
    EXPECT_EQ(KivBinaryFormat::from_bytes(Bytes(10, 0)).error().kind(), ErrorKind::InvalidFormat);
    const auto version = KivBinaryFormat::from_bytes(with([](auto& p) { p.version = 7; }));
    EXPECT_EQ(version.error().kind(), ErrorKind::UnsupportedVersion);
    EXPECT_EQ(version.error().version(), 7);
    Bytes flipped = worked();
    flipped[90] ^= 1;
    EXPECT_EQ(KivBinaryFormat::from_bytes(flipped).error().kind(), ErrorKind::ChecksumMismatch);
}

TEST(FromBytesErrors, BrokenJsonIsReportedAsMetadataFaultBeforeTheChecksum) {
    const auto result = KivBinaryFormat::from_bytes(with([](auto& p) {
        p.metadata = "{\"encryption_params\":";
        p.checksum = WRONG_CHECKSUM;
    }));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind(), ErrorKind::MetadataValidation);
    EXPECT_EQ(result.error().message().rfind("Metadata validation error: Invalid metadata JSON: ", 0), 0u)
        << result.error().message();
}

}  // namespace
}  // namespace kiv::test
