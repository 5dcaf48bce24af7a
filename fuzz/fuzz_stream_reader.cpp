// The streaming reader against from_bytes: any bytes, cut into chunks of
// sizes drawn from the input, must give the same verdict and the same error
// text, whether the reader is told their number or not; an accepted
// container must give the same parts, and its payload must come out whole
// and in order. The reader's metadata limit is the one check from_bytes does
// not have: it is tried at, below and far above the declared length, and
// must refuse exactly where the model says. After the end, the stored
// checksum is kept exactly when the container's lengths were right.
//
// As in fuzz_container, every input is read as given and resealed
// (fuzz_inputs.hpp), so that mutated headers, metadata and lengths get past
// the checksum.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "algorithm/algorithm.hpp"
#include "bytes/little_endian.hpp"
#include "format/binary_format.hpp"
#include "format/sha256.hpp"
#include "format/stream_reader.hpp"
#include "fuzz_check.hpp"
#include "fuzz_chunking.hpp"
#include "fuzz_inputs.hpp"

namespace {

uint32_t declared_metadata_length(std::span<const uint8_t> input) {
    return kiv::load_le<uint32_t>(&input[kiv::layout::METADATA_LENGTH.offset]);
}

// What from_bytes gives on `input`, with the streaming reader's own limit
// applied where it has its place: after the header's checks and the room
// check, before the text is read.
struct Expected {
    explicit Expected(std::span<const uint8_t> input, uint64_t limit) : whole(kiv::KivBinaryFormat::from_bytes(input)) {
        if (input.size() < kiv::MIN_CONTAINER_SIZE) return;
        const bool header_passes = std::equal(kiv::CONTAINER_MAGIC.begin(), kiv::CONTAINER_MAGIC.end(), input.begin()) &&
                                   input[kiv::layout::VERSION.offset] == kiv::CONTAINER_VERSION &&
                                   kiv::from_id(kiv::load_le<uint16_t>(&input[kiv::layout::ALGORITHM_ID.offset]));
        const uint64_t m = declared_metadata_length(input);
        if (header_passes && m + kiv::HEADER_SIZE + kiv::CHECKSUM_SIZE <= input.size() && m > limit)
            over_limit = kiv::CryptoError::metadata_over_limit(m, limit);
    }

    bool ok() const { return !over_limit && whole.ok(); }
    const kiv::CryptoError& error() const { return over_limit ? *over_limit : whole.error(); }

    kiv::Result<kiv::KivBinaryFormat> whole;
    std::optional<kiv::CryptoError> over_limit;
};

// The reader's own limit for one run: the default, or one near the declared
// metadata length (at it, one below it), chosen by the input.
uint64_t limit_for(std::span<const uint8_t> input, int run) {
    if (run == 0 || input.size() < kiv::HEADER_SIZE) return kiv::DEFAULT_MAX_METADATA_LENGTH;
    const uint64_t m = declared_metadata_length(input);
    return run == 1 ? m : (m == 0 ? 0 : m - 1);
}

void check_streamed(std::span<const uint8_t> input, std::optional<uint64_t> size, uint64_t limit) {
    const Expected expected(input, limit);

    kiv::StreamReader reader(size);
    FUZZ_REQUIRE(reader.set_max_metadata_length(limit));
    fuzz::Chunker chunker(input);
    std::vector<uint8_t> payload;
    size_t at = 0;
    while (at < input.size()) {
        const size_t n = chunker.next(input.size() - at);
        auto step = reader.feed(input.subspan(at, n));
        if (!step) {
            // A fault may show before the last byte, never a size fault.
            FUZZ_REQUIRE(step.is_container_fault());
            FUZZ_REQUIRE(!expected.ok());
            FUZZ_REQUIRE(step.error() == expected.error());
            FUZZ_REQUIRE(step.error().message() == expected.error().message());
            FUZZ_REQUIRE(!reader.checksum());
            return;
        }
        // Payload is handed out only inside the data region, in order.
        FUZZ_REQUIRE(step->empty() || (step->data() >= input.data() + at && step->data() + step->size() <= input.data() + at + n));
        payload.insert(payload.end(), step->begin(), step->end());
        at += n;
    }
    FUZZ_REQUIRE(!reader.checksum());
    auto verdict = reader.finish();
    FUZZ_REQUIRE(!verdict.is_size_fault());
    FUZZ_REQUIRE(verdict.ok() == expected.ok());
    // The stored checksum stays readable exactly when the lengths were right.
    const bool framed = reader.data_length() && reader.position() == reader.total_size();
    FUZZ_REQUIRE(reader.checksum().has_value() == framed);
    if (framed) FUZZ_REQUIRE(std::ranges::equal(*reader.checksum(), input.last<kiv::CHECKSUM_SIZE>()));
    if (!expected.ok()) {
        FUZZ_REQUIRE(verdict.error() == expected.error());
        FUZZ_REQUIRE(verdict.error().message() == expected.error().message());
        return;
    }
    const auto& whole = expected.whole;
    const kiv::StreamedContainer& c = *verdict;
    FUZZ_REQUIRE(c.header.version == whole->version());
    FUZZ_REQUIRE(c.algorithm == whole->algorithm());
    FUZZ_REQUIRE(c.header.algorithm_id == kiv::id(whole->algorithm()));
    FUZZ_REQUIRE(c.header.flags == whole->flags());
    FUZZ_REQUIRE(c.metadata == whole->metadata());
    FUZZ_REQUIRE(c.data_length == whole->data().size());
    FUZZ_REQUIRE(c.checksum == whole->checksum());
    FUZZ_REQUIRE(reader.checksum() == whole->checksum());
    FUZZ_REQUIRE(reader.metadata_length() == c.header.metadata_length);
    FUZZ_REQUIRE(std::ranges::equal(payload, whole->data()));
}

// Sized and unsized, each under the default limit and under limits at and
// just below the declared metadata length.
void check_all_readers(std::span<const uint8_t> input) {
    for (int run = 0; run < 3; ++run) {
        const uint64_t limit = limit_for(input, run);
        check_streamed(input, input.size(), limit);
        check_streamed(input, std::nullopt, limit);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::as_given_and_resealed({data, size}, check_all_readers);
    return 0;
}
