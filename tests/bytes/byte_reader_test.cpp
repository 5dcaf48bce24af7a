#include "bytes/byte_reader.hpp"

#include <gtest/gtest.h>

#include "bytes/byte_writer.hpp"

namespace kiv {
namespace {

TEST(ByteReader, ReadsLittleEndianAtAnyOffsetAndNeverPastTheEnd) {
    const uint8_t bytes[] = {0xAA, 0x01, 0x07, 0x3C, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    ByteReader reader(bytes);
    EXPECT_EQ(reader.u8(), 0xAA);
    EXPECT_EQ(reader.u16le(), 0x0701);  // odd offset
    EXPECT_EQ(reader.u32le(), 0x3Cu);
    EXPECT_EQ(reader.u64le(), 0x0807060504030201u);
    EXPECT_EQ(reader.remaining(), 0u);
    EXPECT_FALSE(reader.u8());

    ByteReader short_reader({bytes, 3});
    EXPECT_FALSE(short_reader.u32le());
    EXPECT_FALSE(short_reader.take(UINT64_MAX));
    EXPECT_EQ(short_reader.position(), 0u);  // a failed read does not move
    const auto all = short_reader.take(3);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->data(), bytes);
    EXPECT_TRUE(short_reader.take(0));
}

TEST(ByteWriter, WritesWhatTheReaderReads) {
    Bytes out;
    ByteWriter(out).u8(0xAA).u16le(0x0701).u32le(0x3C).u64le(0x0807060504030201u).text("ok");
    const Bytes expected{0xAA, 0x01, 0x07, 0x3C, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 'o', 'k'};
    EXPECT_EQ(out, expected);
    EXPECT_EQ(load_le<uint64_t>(&out[7]), 0x0807060504030201u);
    uint8_t raw[2];
    store_le(raw, uint16_t{0xBEEF});
    EXPECT_EQ(raw[0], 0xEF);
    EXPECT_EQ(raw[1], 0xBE);
}

}  // namespace
}  // namespace kiv
