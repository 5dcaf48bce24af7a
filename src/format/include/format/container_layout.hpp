// The container's byte layout, described once. Every reader and writer of
// containers (whole or streamed), the header type below and the `kiv`
// program take offsets and widths from these descriptions, and the
// documentation draws its picture of the layout from them.
//
//   offset      width  content
//   0           4      magic 4B 49 56 01
//   4           1      version (1)
//   5           2      algorithm id
//   7           1      flags
//   8           4      M, the length of the metadata text
//   12          M      metadata: compact UTF-8 JSON
//   12+M        8      D, the length of the data
//   20+M        D      data
//   20+M+D      32     SHA-256 of everything before it
//
// Integers are unsigned and little-endian; there is no padding.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "format/format_flags.hpp"
#include "format/sha256.hpp"

namespace kiv {

namespace layout {

// What a field's offset counts from: the start of the container, the end of
// the metadata text (12 + M) or the end of the data (20 + M + D).
enum class Anchor : uint8_t { Start, MetadataEnd, DataEnd };

struct Field {
    std::string_view name;
    Anchor anchor;
    uint64_t offset;  // from the anchor
    // In bytes; 0 for the two parts whose length another field gives.
    uint64_t width;
    // For those two parts: the field that gives their length ("M" or "D").
    std::string_view length_field;
    std::string_view meaning;
};

inline constexpr Field MAGIC{"magic", Anchor::Start, 0, 4, "", "magic: 4B 49 56 01 (\"KIV\" and 0x01)"};
inline constexpr Field VERSION{"version", Anchor::Start, 4, 1, "", "format version, 1"};
inline constexpr Field ALGORITHM_ID{"algorithm_id", Anchor::Start, 5, 2, "", "algorithm id"};
inline constexpr Field FLAGS{"flags", Anchor::Start, 7, 1, "", "flag bits"};
inline constexpr Field METADATA_LENGTH{"metadata_length", Anchor::Start, 8, 4, "", "M: length of the metadata text"};
inline constexpr Field METADATA{"metadata", Anchor::Start, 12, 0, "M", "metadata: compact UTF-8 JSON"};
inline constexpr Field DATA_LENGTH{"data_length", Anchor::MetadataEnd, 0, 8, "", "D: length of the data"};
inline constexpr Field DATA{"data", Anchor::MetadataEnd, 8, 0, "D", "data: the payload"};
inline constexpr Field CHECKSUM{"checksum", Anchor::DataEnd, 0, sizeof(Digest), "",
                                "SHA-256 of everything before it"};

// In the order they follow one another.
inline constexpr std::array FIELDS{MAGIC, VERSION, ALGORITHM_ID, FLAGS, METADATA_LENGTH,
                                   METADATA, DATA_LENGTH, DATA, CHECKSUM};

// Where `field` starts in a container whose metadata text is M bytes long and
// whose data is D bytes long. The caller keeps the sum within 64 bits.
constexpr uint64_t offset_of(const Field& field, uint64_t metadata_length, uint64_t data_length) noexcept {
    switch (field.anchor) {
        case Anchor::Start: return field.offset;
        case Anchor::MetadataEnd: return METADATA.offset + metadata_length + field.offset;
        case Anchor::DataEnd: return METADATA.offset + metadata_length + DATA.offset + data_length + field.offset;
    }
    return 0;
}

}  // namespace layout

inline constexpr std::array<uint8_t, layout::MAGIC.width> CONTAINER_MAGIC{0x4B, 0x49, 0x56, 0x01};
inline constexpr uint8_t CONTAINER_VERSION = 1;

// The fixed header (everything before the metadata text), the data length
// field and the checksum.
inline constexpr size_t HEADER_SIZE = layout::METADATA.offset;
inline constexpr size_t DATA_LENGTH_SIZE = layout::DATA_LENGTH.width;
inline constexpr size_t CHECKSUM_SIZE = layout::CHECKSUM.width;
// A container with empty metadata text and empty data.
inline constexpr size_t MIN_CONTAINER_SIZE = HEADER_SIZE + DATA_LENGTH_SIZE + CHECKSUM_SIZE;
// The largest M the metadata length field can hold.
inline constexpr uint64_t MAX_METADATA_LENGTH = (uint64_t{1} << (8 * layout::METADATA_LENGTH.width)) - 1;

// The fields of the fixed header, as stored: nothing here has been checked.
// (The format layer reads and writes them: src/format/fixed_fields.hpp.)
struct ContainerHeader {
    std::array<uint8_t, layout::MAGIC.width> magic;
    uint8_t version;
    uint16_t algorithm_id;
    FormatFlags flags;
    uint32_t metadata_length;

    bool operator==(const ContainerHeader&) const = default;
};

}  // namespace kiv
