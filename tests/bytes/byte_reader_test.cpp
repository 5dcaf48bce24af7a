/*
 * Checks that a bounded reader hands out pointers into the caller's buffer and refuses to pass its
 * end, and that integers are stored and loaded low byte first at odd offsets.
 */
#include "bytes/byte_reader.hpp"

#include <gtest/gtest.h>

#include "bytes/little_endian.hpp"

namespace kiv {
namespace {

TEST(ByteReader, TakesInPlaceAndNeverPastTheEnd) {
    const uint8_t bytes[] = {0xAA, 0x01, 0x07, 0x3C, 0, 0, 0, 1};
    // The reader is given three of the eight bytes, so its own bound must stop take(4), although
    // more memory follows.
    ByteReader reader({bytes, 3});
    EXPECT_FALSE(reader.take(4));
    EXPECT_FALSE(reader.take(UINT64_MAX));
    EXPECT_EQ(reader.position(), 0u);  // a failed read does not move
    const auto first = reader.take(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data(), bytes);
    EXPECT_EQ(reader.remaining(), 2u);
    const auto rest = reader.take(2);
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->data(), bytes + 1);
    EXPECT_EQ(reader.position(), 3u);
    // Taking nothing succeeds even at the end, where a single byte is refused.
    EXPECT_TRUE(reader.take(0));
    EXPECT_FALSE(reader.take(1));
}

TEST(LittleEndian, StoresAndLoadsAtAnyOffset) {
    const uint8_t bytes[] = {0xAA, 0x01, 0x07, 0x3C, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(load_le<uint8_t>(&bytes[0]), 0xAA);
    EXPECT_EQ(load_le<uint16_t>(&bytes[1]), 0x0701);  // odd offset
    EXPECT_EQ(load_le<uint32_t>(&bytes[3]), 0x3Cu);
    EXPECT_EQ(load_le<uint64_t>(&bytes[7]), 0x0807060504030201u);
    uint8_t raw[11] = {};
    // 0xBEEF is stored as EF, BE, and the byte before it must stay zero.
    store_le(&raw[1], uint16_t{0xBEEF});
    store_le(&raw[3], uint64_t{0x0807060504030201u});
    const uint8_t expected[11] = {0, 0xEF, 0xBE, 1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(std::equal(std::begin(raw), std::end(raw), std::begin(expected)));
}

}  // namespace
}  // namespace kiv
