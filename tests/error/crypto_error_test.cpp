/*
 * Checks that errors carry the right kind and exact display text, and that results hold either a
 * value or such an error. A table drives the factory functions through kind() and message(), while
 * separate checks cover the hexadecimal form of numbers at the edges of their ranges. The texts
 * are compared whole, so a change of prefix, spacing or letter case fails here.
 */
#include <gtest/gtest.h>

#include "error/crypto_error.hpp"
#include "error/result.hpp"

namespace kiv {
namespace {

struct Row {
    CryptoError error;
    ErrorKind kind;
    const char* text;
};

TEST(CryptoError, DisplayTextsOfEveryKind) {
    const Row rows[] = {
        {CryptoError::invalid_format("Data length overflow"), ErrorKind::InvalidFormat,
         "Binary format error: Data length overflow"},
        {CryptoError::invalid_input("x"), ErrorKind::InvalidInput, "Invalid input: x"},
        {CryptoError::serialization_failed("y"), ErrorKind::SerializationFailed, "Serialization failed: y"},
        {CryptoError::deserialization_failed("z"), ErrorKind::DeserializationFailed, "Deserialization failed: z"},
        {CryptoError::unknown_algorithm("Invalid algorithm ID: 0x1"), ErrorKind::UnknownAlgorithm,
         "Unknown algorithm: Invalid algorithm ID: 0x1"},
        {CryptoError::checksum_mismatch(), ErrorKind::ChecksumMismatch, "Checksum validation failed"},
        {CryptoError::invalid_magic(), ErrorKind::InvalidMagic, "Invalid magic bytes"},
        {CryptoError::unsupported_version(2), ErrorKind::UnsupportedVersion, "Unsupported version: 0x2"},
        {CryptoError::unsupported_version(0), ErrorKind::UnsupportedVersion, "Unsupported version: 0x0"},
        {CryptoError::unsupported_version(255), ErrorKind::UnsupportedVersion, "Unsupported version: 0xff"},
        {CryptoError::metadata_validation("Missing encryption_params"), ErrorKind::MetadataValidation,
         "Metadata validation error: Missing encryption_params"},
        {CryptoError::invalid_format(""), ErrorKind::InvalidFormat, "Binary format error: "},
    };
    // An empty detail still keeps its prefix, with the trailing space after the colon, as the last
    // row expects.
    for (const Row& row : rows) {
        EXPECT_EQ(row.error.kind(), row.kind);
        EXPECT_EQ(row.error.message(), row.text);
    }
}

// Digits are lower case without zero padding, so 0x0701 gives "0x701" and not "0x0701".
TEST(CryptoError, HexFormatting) {
    EXPECT_EQ(hex_u16(0), "0x0");
    EXPECT_EQ(hex_u16(1), "0x1");
    EXPECT_EQ(hex_u16(0x0701), "0x701");
    EXPECT_EQ(hex_u16(0xFFFF), "0xffff");
    EXPECT_EQ(CryptoError::unknown_algorithm_id(0x52).message(), "Unknown algorithm: Invalid algorithm ID: 0x52");
    // One past the 16-bit range: cutting the value to 16 bits would give 0x0 instead.
    EXPECT_EQ(CryptoError::unknown_algorithm_id(0x10000).message(), "Unknown algorithm: Invalid algorithm ID: 0x10000");
    // Negative numbers print as a sign and a magnitude, not as the two's complement pattern of f
    // digits.
    EXPECT_EQ(CryptoError::unknown_algorithm_id(-1).message(), "Unknown algorithm: Invalid algorithm ID: -0x1");
    // The magnitude here is 2^63, one more than INT64_MAX, so it cannot be reached by negating the
    // value as a signed 64-bit number.
    EXPECT_EQ(CryptoError::unknown_algorithm_id(INT64_MIN).message(),
              "Unknown algorithm: Invalid algorithm ID: -0x8000000000000000");
}

// Values and errors both convert implicitly into a Result, and a default-made Result<void> means
// success. The ASSERT checks stop the test before it reads a side that the result does not hold.
TEST(Result, CarriesValueOrError) {
    Result<int> good = 7;
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 7);
    Result<int> bad = CryptoError::invalid_magic();
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().kind(), ErrorKind::InvalidMagic);
    Result<void> done;
    EXPECT_TRUE(done.ok());
    Result<void> failed = CryptoError::checksum_mismatch();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "Checksum validation failed");
}

}  // namespace
}  // namespace kiv
