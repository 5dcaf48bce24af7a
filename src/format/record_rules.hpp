// The rules a container record must satisfy, shared by everything that
// writes or finishes reading one: the record's validate(), prepare() and
// to_bytes(), the streaming writer and the streaming reader. One copy of the
// checks means they refuse the same records with the same texts.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "algorithm/algorithm.hpp"
#include "error/result.hpp"
#include "format/container_layout.hpp"
#include "metadata/metadata.hpp"

namespace kiv::rules {

// validate(): magic, version, registered algorithm, non-empty IV, in that order.
Result<void> validate(const std::array<uint8_t, 4>& magic, uint8_t version, Algorithm algorithm,
                      const KivMetadata& metadata);

// Whether the 32-bit metadata length field can describe `metadata_text`.
inline bool fits_length_field(std::string_view metadata_text) { return metadata_text.size() <= MAX_METADATA_LENGTH; }

// InvalidFormat "Metadata too large: ..." for a text of `size` bytes, which
// the 32-bit length field cannot describe.
CryptoError metadata_too_large(uint64_t size);

// The canonical metadata text, or InvalidFormat ("Metadata too large: ...")
// when the 32-bit length field cannot describe it.
Result<std::string> writable_metadata_text(const KivMetadata& metadata);

}  // namespace kiv::rules
