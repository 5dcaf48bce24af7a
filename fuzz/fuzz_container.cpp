// Any bytes into the container reader. Whatever it accepts must validate,
// write, read back to an equal record and write again to the same bytes.
//
// Every input is read as given and resealed (fuzz_inputs.hpp), which lets
// mutated metadata and lengths reach the end of the reader.
//
// The outcome is also predicted independently, step by step from the layout,
// and the reader must report exactly the predicted error (or succeed when
// none is predicted), so a check run in the wrong order or off by one byte
// shows up even when it does not crash.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bytes/little_endian.hpp"
#include "format/binary_format.hpp"
#include "format/sha256.hpp"
#include "fuzz_check.hpp"
#include "fuzz_inputs.hpp"

namespace {

bool same_record(const kiv::KivBinaryFormat& a, const kiv::KivBinaryFormat& b) {
    return a.algorithm() == b.algorithm() && a.flags() == b.flags() && a.metadata() == b.metadata() &&
           std::ranges::equal(a.data(), b.data());
}

// The reader reports only these kinds; the others belong to other callers.
bool is_reader_error(kiv::ErrorKind kind) {
    switch (kind) {
        case kiv::ErrorKind::InvalidFormat:
        case kiv::ErrorKind::InvalidMagic:
        case kiv::ErrorKind::UnsupportedVersion:
        case kiv::ErrorKind::UnknownAlgorithm:
        case kiv::ErrorKind::MetadataValidation:
        case kiv::ErrorKind::ChecksumMismatch:
            return true;
        default:
            return false;
    }
}

__extension__ typedef unsigned __int128 u128;

std::string decimal(u128 value) {
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return digits;
}

// The first fault of the container in reading order, or nullopt for a
// container that must be accepted.
std::optional<kiv::CryptoError> predicted_error(std::span<const uint8_t> in) {
    using kiv::CryptoError;
    const uint64_t length = in.size();
    if (length < 52)
        return CryptoError::invalid_format("Buffer too small: " + std::to_string(length) + " bytes, minimum 52");
    if (!std::equal(kiv::CONTAINER_MAGIC.begin(), kiv::CONTAINER_MAGIC.end(), in.begin()))
        return CryptoError::invalid_magic();
    if (in[4] != 1) return CryptoError::unsupported_version(in[4]);
    const auto id = kiv::load_le<uint16_t>(&in[5]);
    if (!kiv::from_id(id)) return CryptoError::unknown_algorithm_id(id);
    const uint64_t m = kiv::load_le<uint32_t>(&in[8]);
    if (m + 44 > length) return CryptoError::invalid_format("Metadata length exceeds buffer");
    auto metadata = kiv::json_to_metadata(in.subspan(12, m));
    if (!metadata) return metadata.error();
    if (m + 52 > length) return CryptoError::invalid_format("Truncated before data length");
    const uint64_t d = kiv::load_le<uint64_t>(&in[12 + m]);
    if (d > UINT64_MAX - (m + 20)) return CryptoError::invalid_format("Data length overflow");
    const uint64_t end = d + m + 20;
    // E + 32 may pass 2^64 - 1; the text must still name the true size.
    const u128 expected = static_cast<u128>(end) + 32;
    if (expected != length)
        return CryptoError::invalid_format("Length mismatch: expected " + decimal(expected) + " bytes, got " +
                                           std::to_string(length));
    auto digest = kiv::Sha256::of(in.first(end));
    if (!std::equal(digest.begin(), digest.end(), in.begin() + end)) return CryptoError::checksum_mismatch();
    if (metadata->enc_params.iv.empty())
        return CryptoError::metadata_validation("Encryption IV cannot be empty");
    return std::nullopt;
}

void check_container(std::span<const uint8_t> input) {
    auto parsed = kiv::KivBinaryFormat::from_bytes(input);
    auto predicted = predicted_error(input);
    FUZZ_REQUIRE(parsed.ok() == !predicted);
    if (!parsed) {
        FUZZ_REQUIRE(parsed.error() == *predicted);
        FUZZ_REQUIRE(is_reader_error(parsed.error().kind()));
        FUZZ_REQUIRE(!parsed.error().message().empty());
        return;
    }
    const kiv::KivBinaryFormat& record = *parsed;
    FUZZ_REQUIRE(input.size() >= kiv::MIN_CONTAINER_SIZE);
    // The record keeps the trailer it was read with.
    FUZZ_REQUIRE(std::equal(record.checksum().begin(), record.checksum().end(), input.end() - 32));
    FUZZ_REQUIRE(record.validate().ok());

    auto written = record.to_bytes();
    FUZZ_REQUIRE(written.ok());
    FUZZ_REQUIRE(record.total_size() == written->size());
    FUZZ_REQUIRE(written->size() == record.serialize_prefix().size() + 32);

    auto prepared = record.prepare();
    FUZZ_REQUIRE(prepared.ok());
    FUZZ_REQUIRE(prepared->size() == written->size());
    std::vector<uint8_t> direct(written->size());
    prepared->write_to(direct);
    FUZZ_REQUIRE(direct == *written);

    auto reread = kiv::KivBinaryFormat::from_bytes(*written);
    FUZZ_REQUIRE(reread.ok());
    FUZZ_REQUIRE(same_record(record, *reread));
    FUZZ_REQUIRE(reread->checksum() == reread->calculate_checksum());
    auto rewritten = reread->to_bytes();
    FUZZ_REQUIRE(rewritten.ok());
    FUZZ_REQUIRE(*rewritten == *written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::as_given_and_resealed({data, size}, check_container);
    return 0;
}
