// Reading and writing the fixed fields (the header and the data length) at
// the offsets and widths container_layout.hpp gives them: the read and the
// write of each field side by side. In line, because every reader and writer
// of containers calls them on its fast path.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <type_traits>

#include "bytes/little_endian.hpp"
#include "format/container_layout.hpp"

namespace kiv {
namespace fields {

// The integer type a fixed-width field holds.
template <const layout::Field& F>
using IntOf = std::conditional_t<F.width == 1, uint8_t,
              std::conditional_t<F.width == 2, uint16_t, std::conditional_t<F.width == 4, uint32_t, uint64_t>>>;

template <const layout::Field& F>
IntOf<F> load(std::span<const uint8_t, HEADER_SIZE> header) noexcept {
    static_assert(F.anchor == layout::Anchor::Start && F.offset + sizeof(IntOf<F>) <= HEADER_SIZE);
    return load_le<IntOf<F>>(&header[F.offset]);
}

// The value of field F placed where F lies in the header's first eight bytes,
// read as one little-endian word.
template <const layout::Field& F>
uint64_t in_first_word(IntOf<F> value) noexcept {
    static_assert(F.anchor == layout::Anchor::Start && F.offset + F.width <= sizeof(uint64_t));
    return uint64_t{value} << (8 * F.offset);
}

}  // namespace fields

inline ContainerHeader read_header(std::span<const uint8_t, HEADER_SIZE> bytes) noexcept {
    using namespace layout;
    // Every field is set below: a header zeroed first, then filled, made the
    // processor wait on the stores when the caller read it back whole.
    ContainerHeader header;
    std::copy_n(&bytes[MAGIC.offset], MAGIC.width, header.magic.begin());
    header.version = fields::load<VERSION>(bytes);
    header.algorithm_id = fields::load<ALGORITHM_ID>(bytes);
    header.flags = FormatFlags::from_bits(fields::load<FLAGS>(bytes));
    header.metadata_length = fields::load<METADATA_LENGTH>(bytes);
    return header;
}

inline void write_header(const ContainerHeader& header, std::span<uint8_t, HEADER_SIZE> out) noexcept {
    using namespace layout;
    // The fields before M are stored as one word and M as another, rather
    // than byte by byte: the header is usually hashed right after it is
    // written, and a wide read of bytes just stored one at a time waits until
    // every one of those stores is done.
    static_assert(METADATA_LENGTH.offset == sizeof(uint64_t));
    store_le(&out[MAGIC.offset], fields::in_first_word<MAGIC>(load_le<uint32_t>(header.magic.data())) |
                                     fields::in_first_word<VERSION>(header.version) |
                                     fields::in_first_word<ALGORITHM_ID>(header.algorithm_id) |
                                     fields::in_first_word<FLAGS>(header.flags.bits()));
    store_le(&out[METADATA_LENGTH.offset], header.metadata_length);
}

inline uint64_t read_data_length(std::span<const uint8_t, DATA_LENGTH_SIZE> bytes) noexcept {
    static_assert(DATA_LENGTH_SIZE == sizeof(uint64_t));
    return load_le<uint64_t>(bytes.data());
}

inline void write_data_length(uint64_t data_length, std::span<uint8_t, DATA_LENGTH_SIZE> out) noexcept {
    store_le(out.data(), data_length);
}

// Whether `magic` is CONTAINER_MAGIC.
inline bool is_container_magic(const std::array<uint8_t, layout::MAGIC.width>& magic) noexcept {
    // Compared as one word: comparing the arrays compiles to a call to
    // memcmp, dearer than the rest of the check.
    return load_le<uint32_t>(magic.data()) == load_le<uint32_t>(CONTAINER_MAGIC.data());
}

}  // namespace kiv
