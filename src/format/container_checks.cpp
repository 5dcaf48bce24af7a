// Every length read from a container is checked against the container's size
// in arithmetic that cannot wrap, before anything is allocated from it.
#include "container_checks.hpp"

#include <algorithm>
#include <string>

#include "bytes/byte_writer.hpp"

namespace kiv::checks {
namespace {

__extension__ typedef unsigned __int128 u128;

std::string decimal(u128 value) {
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

}  // namespace

Header parse_header(std::span<const uint8_t, HEADER_SIZE> bytes) noexcept {
    Header header;  // every field is set below; zeroing first made the processor stall on the return
    std::copy_n(bytes.begin(), header.magic.size(), header.magic.begin());
    header.version = bytes[4];
    header.algorithm_id = load_le<uint16_t>(&bytes[5]);
    header.flags = bytes[7];
    header.metadata_length = load_le<uint32_t>(&bytes[METADATA_LENGTH_OFFSET]);
    return header;
}

std::optional<CryptoError> size_fault(uint64_t total_size) {
    if (total_size >= MIN_CONTAINER_SIZE) return std::nullopt;
    return CryptoError::invalid_format("Buffer too small: " + std::to_string(total_size) + " bytes, minimum " +
                                       std::to_string(MIN_CONTAINER_SIZE));
}

Result<Algorithm> header_algorithm(const Header& header) {
    if (!is_container_magic(header.magic)) return CryptoError::invalid_magic();
    if (header.version != CONTAINER_VERSION) return CryptoError::unsupported_version(header.version);
    const auto algorithm = from_id(header.algorithm_id);
    if (!algorithm) return CryptoError::unknown_algorithm_id(header.algorithm_id);
    return *algorithm;
}

std::optional<CryptoError> metadata_room_fault(uint32_t metadata_length, uint64_t total_size) {
    if (uint64_t{metadata_length} + HEADER_SIZE + CHECKSUM_SIZE <= total_size) return std::nullopt;
    return CryptoError::invalid_format("Metadata length exceeds buffer");
}

std::optional<CryptoError> data_length_room_fault(uint32_t metadata_length, uint64_t total_size) {
    if (uint64_t{metadata_length} + MIN_CONTAINER_SIZE <= total_size) return std::nullopt;
    return CryptoError::invalid_format("Truncated before data length");
}

std::optional<CryptoError> data_length_fault(uint32_t metadata_length, uint64_t data_length, uint64_t total_size) {
    const u128 data_end = u128{data_length} + data_offset(metadata_length);
    if (data_end > UINT64_MAX) return CryptoError::invalid_format("Data length overflow");
    if (data_end + CHECKSUM_SIZE == total_size) return std::nullopt;
    return CryptoError::invalid_format("Length mismatch: expected " + decimal(data_end + CHECKSUM_SIZE) +
                                       " bytes, got " + std::to_string(total_size));
}

}  // namespace kiv::checks
