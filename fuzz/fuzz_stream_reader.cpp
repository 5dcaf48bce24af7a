// The streaming reader against from_bytes: any bytes, cut into chunks of
// sizes drawn from the input, must give the same verdict and the same error
// text; an accepted container must give the same parts, and its payload must
// come out whole and in order.
//
// As in fuzz_container, every input is read as given and resealed
// (fuzz_inputs.hpp), so that mutated headers, metadata and lengths get past
// the checksum.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "format/binary_format.hpp"
#include "format/sha256.hpp"
#include "format/stream_reader.hpp"
#include "fuzz_check.hpp"
#include "fuzz_chunking.hpp"
#include "fuzz_inputs.hpp"

namespace {

void check_streamed(std::span<const uint8_t> input) {
    const auto whole = kiv::KivBinaryFormat::from_bytes(input);

    kiv::StreamReader reader(input.size());
    fuzz::Chunker chunker(input);
    std::vector<uint8_t> payload;
    size_t at = 0;
    while (at < input.size()) {
        const size_t n = chunker.next(input.size() - at);
        auto step = reader.feed(input.subspan(at, n));
        if (!step) {
            // A fault may show before the last byte, never a size fault.
            FUZZ_REQUIRE(step.is_container_fault());
            FUZZ_REQUIRE(!whole.ok());
            FUZZ_REQUIRE(step.error() == whole.error());
            FUZZ_REQUIRE(step.error().message() == whole.error().message());
            return;
        }
        // Payload is handed out only inside the data region, in order.
        FUZZ_REQUIRE(step->empty() || (step->data() >= input.data() + at && step->data() + step->size() <= input.data() + at + n));
        payload.insert(payload.end(), step->begin(), step->end());
        at += n;
    }
    auto verdict = reader.finish();
    FUZZ_REQUIRE(!verdict.is_size_fault());
    FUZZ_REQUIRE(verdict.ok() == whole.ok());
    if (!whole) {
        FUZZ_REQUIRE(verdict.error() == whole.error());
        FUZZ_REQUIRE(verdict.error().message() == whole.error().message());
        return;
    }
    const kiv::StreamedContainer& c = *verdict;
    FUZZ_REQUIRE(c.header.version == whole->version());
    FUZZ_REQUIRE(c.algorithm == whole->algorithm());
    FUZZ_REQUIRE(c.header.algorithm_id == kiv::id(whole->algorithm()));
    FUZZ_REQUIRE(c.header.flags == whole->flags());
    FUZZ_REQUIRE(c.metadata == whole->metadata());
    FUZZ_REQUIRE(c.data_length == whole->data().size());
    FUZZ_REQUIRE(c.checksum == whole->checksum());
    FUZZ_REQUIRE(std::ranges::equal(payload, whole->data()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::as_given_and_resealed({data, size}, check_streamed);
    return 0;
}
