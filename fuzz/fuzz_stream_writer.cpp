// The streaming writer against to_bytes, on records built from the input:
// the same refusal with the same error, or the same bytes however the
// payload is cut; and what it writes reads back through the streaming reader.
//
// Input layout: a record as fuzz_inputs.hpp's read_record_input reads it. A
// metadata text that json_to_metadata refuses serves instead as the IV
// (L = 0 gives the empty IV) of metadata holding only an IV.
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "algorithm/algorithm.hpp"
#include "format/binary_format.hpp"
#include "format/stream_reader.hpp"
#include "format/stream_writer.hpp"
#include "fuzz_check.hpp"
#include "fuzz_chunking.hpp"
#include "fuzz_inputs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    const fuzz::RecordInput record_input = fuzz::read_record_input(input);
    // An unregistered id still makes a record; validate() is what refuses it.
    const auto algorithm = static_cast<kiv::Algorithm>(record_input.id);
    const auto flags = kiv::FormatFlags::from_bits(record_input.flags);
    const auto text = record_input.metadata_text;
    auto parsed = kiv::json_to_metadata(text);
    kiv::KivMetadata metadata;
    if (parsed) {
        metadata = std::move(parsed).value();
    } else {
        metadata.enc_params.iv.assign(text.begin(), text.end());
    }
    const auto payload = record_input.payload;

    const auto record = kiv::KivBinaryFormat::with_flags(algorithm, flags, metadata, {payload.begin(), payload.end()});
    const auto expected = record.to_bytes();
    auto writer = kiv::StreamWriter::start(algorithm, flags, metadata, payload.size());
    FUZZ_REQUIRE(writer.ok() == expected.ok());
    if (!expected) {
        FUZZ_REQUIRE(writer.error() == expected.error());
        return 0;
    }
    FUZZ_REQUIRE(writer->total_size() == expected->size());

    std::vector<uint8_t> out(writer->head().begin(), writer->head().end());
    fuzz::Chunker chunker(input);
    for (size_t at = 0; at < payload.size();) {
        const size_t n = chunker.next(payload.size() - at);
        auto piece = writer->payload(payload.subspan(at, n));
        FUZZ_REQUIRE(piece.ok() && piece->size() == n);
        out.insert(out.end(), piece->begin(), piece->end());
        at += n;
    }
    auto checksum = writer->finish();
    FUZZ_REQUIRE(checksum.ok());
    out.insert(out.end(), checksum->begin(), checksum->end());
    FUZZ_REQUIRE(out == *expected);

    kiv::StreamReader reader(out.size());
    auto step = reader.feed(out);
    FUZZ_REQUIRE(step.ok() && std::equal(step->begin(), step->end(), payload.begin(), payload.end()));
    auto back = reader.finish();
    FUZZ_REQUIRE(back.ok() && back->metadata == metadata && back->header.flags == flags);
    return 0;
}
