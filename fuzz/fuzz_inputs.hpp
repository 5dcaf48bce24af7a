// Ways of turning fuzz input into something the container code gets further
// with, shared by the harnesses.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "algorithm/algorithm.hpp"
#include "bytes/byte_reader.hpp"
#include "bytes/little_endian.hpp"
#include "format/binary_format.hpp"
#include "format/sha256.hpp"

namespace fuzz {

// Every registered algorithm id, in ascending order.
inline const std::vector<uint16_t>& registered_ids() {
    static const auto ids = [] {
        std::vector<uint16_t> out;
        for (uint32_t v = 0; v <= 0xFFFF; ++v)
            if (kiv::from_id(static_cast<uint16_t>(v))) out.push_back(static_cast<uint16_t>(v));
        return out;
    }();
    return ids;
}

// A record to write, as the writer harnesses read it from their input (a
// length past the end is cut short):
//   byte 0     algorithm: below 0x80 picks the (byte % 47)-th registered id,
//              otherwise the next 2 bytes give a raw id (mostly unregistered)
//   next byte  flags
//   next 2     L, u16 little-endian
//   next L     metadata text
//   the rest   payload
struct RecordInput {
    uint16_t id;
    uint8_t flags;
    std::span<const uint8_t> metadata_text;
    std::span<const uint8_t> payload;
};

namespace detail {

inline std::span<const uint8_t> take_up_to(kiv::ByteReader& in, uint64_t n) {
    return *in.take(std::min<uint64_t>(n, in.remaining()));
}

// The next little-endian integer of the input, or `otherwise` once it runs out.
template <class T>
T next_or(kiv::ByteReader& in, T otherwise) {
    const auto bytes = in.take(sizeof(T));
    return bytes ? kiv::load_le<T>(bytes->data()) : otherwise;
}

}  // namespace detail

inline RecordInput read_record_input(std::span<const uint8_t> input) {
    kiv::ByteReader in(input);
    RecordInput out{};
    const auto selector = detail::next_or<uint8_t>(in, 0);
    out.id = selector < 0x80 ? registered_ids()[selector % registered_ids().size()]
                             : detail::next_or<uint16_t>(in, 0xFFFF);
    out.flags = detail::next_or<uint8_t>(in, 0);
    out.metadata_text = detail::take_up_to(in, detail::next_or<uint16_t>(in, 0));
    out.payload = detail::take_up_to(in, in.remaining());
    return out;
}

// Runs `check` on the input as given and, when it is long enough to end in
// a checksum, again with its last 32 bytes replaced by the digest of
// everything before them: a random mutation almost never keeps the checksum
// right, which would stop a reader at the checksum every time.
template <class Check>
void as_given_and_resealed(std::span<const uint8_t> input, Check check) {
    check(input);
    if (input.size() < kiv::MIN_CONTAINER_SIZE) return;
    std::vector<uint8_t> resealed(input.begin(), input.end());
    const auto digest = kiv::Sha256::of(std::span(resealed).first(resealed.size() - kiv::CHECKSUM_SIZE));
    std::copy(digest.begin(), digest.end(), resealed.end() - kiv::CHECKSUM_SIZE);
    check(std::span<const uint8_t>(resealed));
}

}  // namespace fuzz
