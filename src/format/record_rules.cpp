/*
 * Checks a record's fields and its metadata size, handing back the first fault as an error value;
 * validate() serializes nothing, so the size is known only once writable_metadata_text() has built
 * the JSON.
 */
#include "record_rules.hpp"

#include "fixed_fields.hpp"

namespace kiv::rules {

Result<void> validate(const std::array<uint8_t, 4>& magic, uint8_t version, Algorithm algorithm,
                      const KivMetadata& metadata) {
    if (!is_container_magic(magic)) return CryptoError::invalid_magic();
    if (version != CONTAINER_VERSION) return CryptoError::unsupported_version(version);
    // The id is mapped back through from_id(), so an Algorithm value without a registered id is
    // refused here.
    if (!from_id(id(algorithm))) return CryptoError::unknown_algorithm_id(id(algorithm));
    if (metadata.enc_params.iv.empty()) return CryptoError::metadata_validation("Encryption IV cannot be empty");
    return {};
}

CryptoError metadata_too_large(uint64_t size) {
    return CryptoError::invalid_format("Metadata too large: " + std::to_string(size) + " bytes, maximum " +
                                       std::to_string(MAX_METADATA_LENGTH));
}

Result<std::string> writable_metadata_text(const KivMetadata& metadata) {
    std::string text = metadata_to_json(metadata);
    // A text of exactly MAX_METADATA_LENGTH bytes still passes.
    if (!fits_length_field(text)) return metadata_too_large(text.size());
    return text;
}

}  // namespace kiv::rules
