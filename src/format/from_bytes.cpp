// Reading a container. The checks run in a fixed order, each with its own
// text, so that a damaged container always reports the same first fault.
// Every length read from the input is checked against the input's size in
// arithmetic that cannot wrap before anything is allocated from it.
#include <algorithm>
#include <string>

#include "format/binary_format.hpp"
#include "format/byte_reader.hpp"
#include "format/sha256.hpp"

namespace kiv {
namespace {

__extension__ typedef unsigned __int128 u128;

constexpr uint64_t kHeaderSize = 12;
constexpr uint64_t kDataLengthSize = 8;
constexpr uint64_t kChecksumSize = 32;

std::string decimal(u128 value) {
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

struct Header {
    std::span<const uint8_t> magic;
    uint8_t version;
    uint16_t algorithm_id;
    uint8_t flags;
    uint32_t metadata_length;
};

std::optional<Header> read_header(ByteReader& reader) {
    auto magic = reader.take(CONTAINER_MAGIC.size());
    auto version = reader.u8();
    auto algorithm_id = reader.u16le();
    auto flags = reader.u8();
    auto metadata_length = reader.u32le();
    if (!magic || !version || !algorithm_id || !flags || !metadata_length) return std::nullopt;
    return Header{*magic, *version, *algorithm_id, *flags, *metadata_length};
}

CryptoError too_small(uint64_t size) {
    return CryptoError::invalid_format("Buffer too small: " + std::to_string(size) + " bytes, minimum " +
                                       std::to_string(MIN_CONTAINER_SIZE));
}

}  // namespace

Result<KivBinaryFormat> KivBinaryFormat::from_bytes(std::span<const uint8_t> bytes) {
    const uint64_t size = bytes.size();
    if (size < MIN_CONTAINER_SIZE) return too_small(size);

    ByteReader reader(bytes);
    const auto header = read_header(reader);
    if (!header) return too_small(size);
    if (!std::equal(header->magic.begin(), header->magic.end(), CONTAINER_MAGIC.begin())) {
        return CryptoError::invalid_magic();
    }
    if (header->version != CONTAINER_VERSION) return CryptoError::unsupported_version(header->version);
    const auto algorithm = from_id(header->algorithm_id);
    if (!algorithm) return CryptoError::unknown_algorithm("Invalid algorithm ID: " + hex_u16(header->algorithm_id));

    // Room for the header, the metadata and the checksum; the data length
    // field is only required once the metadata has been read, so that a
    // broken metadata text is reported before a truncation.
    const uint64_t m = header->metadata_length;
    const auto exceeds = [] { return CryptoError::invalid_format("Metadata length exceeds buffer"); };
    if (m + kHeaderSize + kChecksumSize > size) return exceeds();
    const auto metadata_text = reader.take(m);
    if (!metadata_text) return exceeds();
    auto metadata = json_to_metadata(*metadata_text);
    if (!metadata) return std::move(metadata).error();

    const auto truncated = [] { return CryptoError::invalid_format("Truncated before data length"); };
    if (m + kHeaderSize + kDataLengthSize + kChecksumSize > size) return truncated();
    const auto data_length = reader.u64le();
    if (!data_length) return truncated();

    const u128 data_end = u128{*data_length} + m + kHeaderSize + kDataLengthSize;
    if (data_end > UINT64_MAX) return CryptoError::invalid_format("Data length overflow");
    const auto mismatch = [&] {
        return CryptoError::invalid_format("Length mismatch: expected " + decimal(data_end + kChecksumSize) +
                                           " bytes, got " + std::to_string(size));
    };
    if (data_end + kChecksumSize != size) return mismatch();
    const auto data = reader.take(*data_length);
    const auto stored = reader.take(kChecksumSize);
    if (!data || !stored) return mismatch();

    const Digest computed = Sha256::of(bytes.first(static_cast<size_t>(data_end)));
    if (!std::equal(computed.begin(), computed.end(), stored->begin())) return CryptoError::checksum_mismatch();

    KivBinaryFormat record;
    record.algorithm_ = *algorithm;
    record.flags_ = FormatFlags::from_bits(header->flags);
    record.metadata_ = std::move(metadata).value();
    std::copy(stored->begin(), stored->end(), record.checksum_.begin());
    if (auto valid = record.validate(); !valid) return std::move(valid).error();

    // Only now, with every check passed, is the payload copied (once).
    record.data_.assign(data->begin(), data->end());
    return record;
}

}  // namespace kiv
