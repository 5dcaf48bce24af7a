// The one error type of the core: a kind plus an optional payload, with the
// display text built on demand. Every fallible core operation returns a
// Result<T> holding either its value or one of these.
#pragma once

#include <cstdint>
#include <string>

namespace kiv {

// Lower-case hexadecimal with a 0x prefix and no leading zeros ("0x0", "0x1", "0xffff").
std::string hex_u16(uint16_t value);

enum class ErrorKind : uint8_t {
    InvalidFormat,
    InvalidInput,
    SerializationFailed,
    DeserializationFailed,
    UnknownAlgorithm,
    ChecksumMismatch,
    InvalidMagic,
    UnsupportedVersion,
    MetadataValidation,
};

class CryptoError {
public:
    static CryptoError invalid_format(std::string text) { return {ErrorKind::InvalidFormat, std::move(text)}; }
    static CryptoError invalid_input(std::string text) { return {ErrorKind::InvalidInput, std::move(text)}; }
    static CryptoError serialization_failed(std::string text) { return {ErrorKind::SerializationFailed, std::move(text)}; }
    static CryptoError deserialization_failed(std::string text) { return {ErrorKind::DeserializationFailed, std::move(text)}; }
    static CryptoError unknown_algorithm(std::string text) { return {ErrorKind::UnknownAlgorithm, std::move(text)}; }
    // The one way an id is refused: "Unknown algorithm: Invalid algorithm ID: 0x52". Any
    // integer, so that a face taking wider ones says the same ("-0x1", "0x10000").
    static CryptoError unknown_algorithm_id(int64_t id);
    // A reader of files and streams refuses a metadata text longer than its
    // limit: "Binary format error: Metadata length 17 exceeds the limit of 16 bytes".
    static CryptoError metadata_over_limit(uint64_t length, uint64_t limit);
    static CryptoError checksum_mismatch() { return {ErrorKind::ChecksumMismatch, {}}; }
    static CryptoError invalid_magic() { return {ErrorKind::InvalidMagic, {}}; }
    static CryptoError unsupported_version(uint8_t version) { return CryptoError(version); }
    static CryptoError metadata_validation(std::string text) { return {ErrorKind::MetadataValidation, std::move(text)}; }

    ErrorKind kind() const noexcept { return kind_; }
    // Text payload of the six text-carrying kinds; empty for the others.
    const std::string& text() const noexcept { return text_; }
    // Version byte carried by UnsupportedVersion; 0 for the others.
    uint8_t version() const noexcept { return version_; }

    // The display text, e.g. "Unsupported version: 0xff".
    std::string message() const;

    bool operator==(const CryptoError&) const = default;

private:
    CryptoError(ErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
    explicit CryptoError(uint8_t version) : kind_(ErrorKind::UnsupportedVersion), version_(version) {}

    ErrorKind kind_;
    uint8_t version_ = 0;
    std::string text_;
};

}  // namespace kiv
