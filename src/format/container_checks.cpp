// Every length read from a container is checked against the container's size
// in arithmetic that cannot wrap, before anything is allocated from it.
#include "container_checks.hpp"

#include <algorithm>
#include <string>

#include "fixed_fields.hpp"

namespace kiv::checks {
namespace {

// Wide enough for a 64-bit data length plus an offset and the checksum; __extension__ keeps
// pedantic builds from warning about the non-standard type.
__extension__ typedef unsigned __int128 u128;

// std::to_string has no overload for 128-bit values, hence this one.
std::string decimal(u128 value) {
    std::string digits;
    // Digits come out lowest first, 67 as '7' then '6', and are reversed below; testing after the
    // first pass makes zero print as "0".
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

}  // namespace

std::optional<CryptoError> size_fault(uint64_t total_size) {
    if (total_size >= MIN_CONTAINER_SIZE) return std::nullopt;
    return CryptoError::invalid_format("Buffer too small: " + std::to_string(total_size) + " bytes, minimum " +
                                       std::to_string(MIN_CONTAINER_SIZE));
}

Result<Algorithm> header_algorithm(const ContainerHeader& header) {
    if (!is_container_magic(header.magic)) return CryptoError::invalid_magic();
    if (header.version != CONTAINER_VERSION) return CryptoError::unsupported_version(header.version);
    const auto algorithm = from_id(header.algorithm_id);
    if (!algorithm) return CryptoError::unknown_algorithm_id(header.algorithm_id);
    return *algorithm;
}

std::optional<CryptoError> metadata_limit_fault(uint32_t metadata_length, uint64_t limit) {
    if (metadata_length <= limit) return std::nullopt;
    return CryptoError::metadata_over_limit(metadata_length, limit);
}

// With a 10-byte text and a 60-byte container this passes (10 + 12 + 32 = 54), yet
// data_length_room_fault then fails, as 10 + 52 = 62.
std::optional<CryptoError> metadata_room_fault(uint32_t metadata_length, uint64_t total_size) {
    // Widened before adding, since a length near 2^32 would wrap in 32 bits.
    if (uint64_t{metadata_length} + HEADER_SIZE + CHECKSUM_SIZE <= total_size) return std::nullopt;
    return CryptoError::invalid_format("Metadata length exceeds buffer");
}

std::optional<CryptoError> data_length_room_fault(uint32_t metadata_length, uint64_t total_size) {
    if (uint64_t{metadata_length} + MIN_CONTAINER_SIZE <= total_size) return std::nullopt;
    return CryptoError::invalid_format("Truncated before data length");
}

std::optional<CryptoError> data_length_overflow_fault(uint32_t metadata_length, uint64_t data_length) {
    // The sum is where the payload ends: with no metadata the data starts at 20, so a length of
    // 2^64 - 1 is caught here instead of wrapping to 19.
    const u128 data_end = u128{data_length} + layout::offset_of(layout::DATA, metadata_length, 0);
    if (data_end <= UINT64_MAX) return std::nullopt;
    return CryptoError::invalid_format("Data length overflow");
}

std::optional<CryptoError> data_length_fault(uint32_t metadata_length, uint64_t data_length, uint64_t total_size) {
    if (auto fault = data_length_overflow_fault(metadata_length, data_length)) return fault;
    const u128 data_end = u128{data_length} + layout::offset_of(layout::DATA, metadata_length, 0);
    // Equality refuses trailing bytes as well as missing ones: 10 bytes of metadata and 5 of data
    // need exactly 35 + 32 = 67. The checksum's 32 bytes can still carry the sum past 64 bits, so
    // it stays in u128.
    if (data_end + CHECKSUM_SIZE == total_size) return std::nullopt;
    return CryptoError::invalid_format("Length mismatch: expected " + decimal(data_end + CHECKSUM_SIZE) +
                                       " bytes, got " + std::to_string(total_size));
}

}  // namespace kiv::checks
