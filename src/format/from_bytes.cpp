// Reading a whole container at once. The framing checks run in the fixed
// order of container_checks.hpp, so a damaged container always reports the
// same first fault; once they have passed, every part lies at an offset they
// have proven to be inside the input.
#include <algorithm>

#include "container_checks.hpp"
#include "format/binary_format.hpp"
#include "format/sha256.hpp"
#include "fixed_fields.hpp"
#include "kept_bytes.hpp"
#include "prefix_writer.hpp"

namespace kiv {

// The record is built where it is returned: a record is large, and moving
// its maps costs as much as reading a small container's metadata.
Result<KivBinaryFormat> KivBinaryFormat::from_bytes(std::span<const uint8_t> bytes) {
    Result<KivBinaryFormat> result(std::in_place, Key{});
    if (auto read = read_into(bytes, *result); !read) result = std::move(read).error();
    return result;
}

Result<void> KivBinaryFormat::read_into(std::span<const uint8_t> bytes, KivBinaryFormat& record) {
    const uint64_t size = bytes.size();
    if (auto fault = checks::size_fault(size)) return *std::move(fault);
    const ContainerHeader header = read_header(bytes.first<HEADER_SIZE>());
    auto algorithm = checks::header_algorithm(header);
    if (!algorithm) return std::move(algorithm).error();

    const uint32_t m = header.metadata_length;
    if (auto fault = checks::metadata_room_fault(m, size)) return *std::move(fault);
    auto canonical = json_to_metadata_noting_form(bytes.subspan(HEADER_SIZE, m), record.metadata_);
    if (!canonical) return std::move(canonical).error();
    record.canonical_ = *canonical;

    if (auto fault = checks::data_length_room_fault(m, size)) return *std::move(fault);
    const uint64_t d =
        read_data_length(bytes.subspan(layout::offset_of(layout::DATA_LENGTH, m, 0)).first<DATA_LENGTH_SIZE>());
    if (auto fault = checks::data_length_fault(m, d, size)) return *std::move(fault);

    // The checks leave exactly the data and the checksum after the data length.
    const size_t data_end = size - CHECKSUM_SIZE;
    const std::span<const uint8_t> stored = bytes.subspan(data_end);
    const uint64_t data_offset = layout::offset_of(layout::DATA, m, 0);
    const auto data = bytes.subspan(data_offset, static_cast<size_t>(d));
    // A large payload is copied (once) as it is hashed, a small one only once
    // every check has passed. Either way the record is handed out only then.
    Bytes& payload = record.kept_.get().data;
    const bool copy_while_hashing = data.size() >= prefix::COPY_WHILE_HASHING_FROM;
    if (copy_while_hashing) {
        prefix::HashSink hash;
        hash.put(bytes.first(data_offset));
        payload.reserve(data.size());
        prefix::AppendSink copy{payload};
        prefix::put_hashing(copy, hash, data);
        if (!std::ranges::equal(hash.final(), stored)) return CryptoError::checksum_mismatch();
    } else if (!Sha256::matches(bytes.first(data_end), stored.first<CHECKSUM_SIZE>())) {
        return CryptoError::checksum_mismatch();
    }

    record.algorithm_ = *algorithm;
    record.flags_ = header.flags;
    std::copy(stored.begin(), stored.end(), record.checksum_.begin());
    if (auto valid = record.validate(); !valid) return valid;

    if (!copy_while_hashing) payload.assign(data.begin(), data.end());
    return {};
}

}  // namespace kiv
