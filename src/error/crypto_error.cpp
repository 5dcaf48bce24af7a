#include "error/crypto_error.hpp"

namespace kiv {

std::string hex_u16(uint16_t value) {
    static constexpr char digits[] = "0123456789abcdef";
    char buf[4];
    int n = 0;
    do {
        buf[n++] = digits[value & 0xF];
        value = static_cast<uint16_t>(value >> 4);
    } while (value != 0);
    std::string out = "0x";
    while (n > 0) out.push_back(buf[--n]);
    return out;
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
    return {};
}

}  // namespace kiv
