// The one description of the layout against the bytes of a real container.
#include <gtest/gtest.h>

#include "format/container_layout.hpp"
#include "fixed_fields.hpp"
#include "format/container_parts.hpp"

namespace kiv::test {
namespace {

// Sums the field table for several metadata and payload lengths and compares each running total
// with the computed offset. It then reads a container's header and data length and expects the
// writers to give the same bytes back. The sums rest on width_of, which takes a field's size from
// m or d when the field names that length, and from its fixed width otherwise.
uint64_t width_of(const layout::Field& field, uint64_t m, uint64_t d) {
    if (field.length_field == "M") return m;
    if (field.length_field == "D") return d;
    return field.width;
}

TEST(Layout, FieldsFollowOneAnotherWithoutGapsToTheContainersEnd) {
    for (const auto& [m, d] : {std::pair<uint64_t, uint64_t>{0, 0}, {60, 5}, {1000, 1u << 20}}) {
        uint64_t at = 0;
        for (const layout::Field& field : layout::FIELDS) {
            EXPECT_EQ(layout::offset_of(field, m, d), at) << field.name << " with M " << m << ", D " << d;
            EXPECT_EQ(field.width == 0, !field.length_field.empty()) << field.name;
            at += width_of(field, m, d);
        }
        // For M 60 and D 5 the widths must add up to 52 + 60 + 5 = 117.
        EXPECT_EQ(at, MIN_CONTAINER_SIZE + m + d);
    }
}

TEST(Layout, HeaderReadsAndWritesTheBytesOfAContainer) {
    const Bytes bytes = with([](auto& p) {
        // from_bytes refuses version 7, but read_header must return it as stored. The two bytes of
        // 0x0905 differ, so a swapped byte order would show.
        p.algorithm_id = 0x0905;
        p.flags = 0xF5;
        p.version = 7;
    });
    const ContainerHeader header = read_header(std::span(bytes).first<HEADER_SIZE>());
    EXPECT_EQ(header.magic, CONTAINER_MAGIC);
    EXPECT_EQ(header.version, 7);
    EXPECT_EQ(header.algorithm_id, 0x0905);
    EXPECT_EQ(header.flags.bits(), 0xF5);
    EXPECT_EQ(header.metadata_length, MINIMAL_METADATA.size());

    std::array<uint8_t, HEADER_SIZE> written;
    write_header(header, written);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), bytes.begin()));

    // A payload length of 0 will do, as this field stands before the payload.
    const auto length_field =
        std::span(bytes).subspan(layout::offset_of(layout::DATA_LENGTH, header.metadata_length, 0));
    EXPECT_EQ(read_data_length(length_field.first<DATA_LENGTH_SIZE>()), DATA.size());
    std::array<uint8_t, DATA_LENGTH_SIZE> length_written;
    write_data_length(DATA.size(), length_written);
    EXPECT_TRUE(std::equal(length_written.begin(), length_written.end(), length_field.begin()));
}

}  // namespace
}  // namespace kiv::test
