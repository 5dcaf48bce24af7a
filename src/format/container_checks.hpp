// The reader's checks on a container's framing, in the order they run. Each
// step needs only what has been read so far and the container's total size,
// so a reader that has the whole container at once and one that is fed it in
// pieces run the very same checks and report the very same first fault.
//
// Reading order: size; header (magic, version, algorithm); room for the
// metadata; the metadata text itself (json_to_metadata); room for the data
// length; the data length; the checksum; validate().
#pragma once

#include <cstdint>
#include <optional>

#include "algorithm/algorithm.hpp"
#include "error/result.hpp"
#include "format/container_layout.hpp"

namespace kiv::checks {

// "Buffer too small" when the whole container is shorter than 52 bytes.
std::optional<CryptoError> size_fault(uint64_t total_size);

// Magic, version and algorithm id, in that order; the algorithm when all pass.
Result<Algorithm> header_algorithm(const ContainerHeader& header);

// "Metadata length {M} exceeds the limit of {limit} bytes": a reader's own
// limit, checked right after the header, before anything is allocated for
// the text. Not one of from_bytes's checks.
std::optional<CryptoError> metadata_limit_fault(uint32_t metadata_length, uint64_t limit);

// "Metadata length exceeds buffer": no room for the header, the metadata and
// the checksum (the data length field is checked after the metadata, so a
// broken metadata text is reported before a truncation).
std::optional<CryptoError> metadata_room_fault(uint32_t metadata_length, uint64_t total_size);

// "Truncated before data length".
std::optional<CryptoError> data_length_room_fault(uint32_t metadata_length, uint64_t total_size);

// "Data length overflow": the data would end past 2^64 - 1 whatever the size.
std::optional<CryptoError> data_length_overflow_fault(uint32_t metadata_length, uint64_t data_length);

// "Data length overflow", then "Length mismatch": the data length must make
// the container exactly total_size bytes long.
std::optional<CryptoError> data_length_fault(uint32_t metadata_length, uint64_t data_length, uint64_t total_size);

}  // namespace kiv::checks
