// Human-readable text for what inspect shows: flags, the algorithm, and the
// metadata as one line per field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "algorithm/algorithm.hpp"
#include "metadata/metadata.hpp"

namespace kiv::cli {

struct ShownField {
    std::string name;   // "encryption_params.iv", "custom.note"
    std::string value;  // "AQIDBA== (4 bytes)", "\"zstd\"", "3"
};

// Every field of the metadata, in a fixed order: encryption, key
// encapsulation, signature, compression, custom; map entries by key in byte
// order. Byte strings as base64 with their length, those over 48 bytes
// shortened to the base64 of their first 24 bytes, " … " and that of their
// last 24; texts and odd keys quoted in printable ASCII (shown_name.hpp), so
// that no control character reaches the terminal.
std::vector<ShownField> metadata_fields(const KivMetadata& metadata);

// "0x05 (compression, additional-auth)", "0xf0 (unnamed bits 0xf0)", "0x00 (none)".
std::string describe_flags(uint8_t bits);

// "ML-KEM-768 (ml-kem-768, id 0x0701)".
std::string describe_algorithm(Algorithm algorithm);

// A readable byte count: "117 bytes", "1073741876 bytes (1.0 GiB)".
std::string describe_size(uint64_t bytes);

}  // namespace kiv::cli
