/*
 * Turns an error's kind and payload into text. The two factories here format their numbers into
 * text_ at once, while message() adds the prefix for the kind on each call, so text() gives the
 * payload without it.
 */
#include "error/crypto_error.hpp"

#include <string>

#include "bytes/hex.hpp"

namespace kiv {

std::string hex_u16(uint16_t value) { return hex_number(value); }

CryptoError CryptoError::unknown_algorithm_id(int64_t id) {
    // Negating in unsigned arithmetic is defined even for the lowest int64_t, whose magnitude does
    // not fit the signed type; -1 gives 1 and prints as "-0x1".
    const uint64_t magnitude = id < 0 ? 0 - static_cast<uint64_t>(id) : static_cast<uint64_t>(id);
    return unknown_algorithm("Invalid algorithm ID: " + std::string(id < 0 ? "-" : "") + hex_number(magnitude));
}

CryptoError CryptoError::metadata_over_limit(uint64_t length, uint64_t limit) {
    return invalid_format("Metadata length " + std::to_string(length) + " exceeds the limit of " +
                          std::to_string(limit) + " bytes");
}

std::string CryptoError::message() const {
    switch (kind_) {
        case ErrorKind::InvalidFormat: return "Binary format error: " + text_;
        case ErrorKind::InvalidInput: return "Invalid input: " + text_;
        case ErrorKind::SerializationFailed: return "Serialization failed: " + text_;
        case ErrorKind::DeserializationFailed: return "Deserialization failed: " + text_;
        case ErrorKind::UnknownAlgorithm: return "Unknown algorithm: " + text_;
        case ErrorKind::ChecksumMismatch: return "Checksum validation failed";
        case ErrorKind::InvalidMagic: return "Invalid magic bytes";
        case ErrorKind::UnsupportedVersion: return "Unsupported version: " + hex_u16(version_);
        case ErrorKind::MetadataValidation: return "Metadata validation error: " + text_;
    }
    // Reached only by a kind without a case above, which gets an empty message.
    return {};
}

}  // namespace kiv
