// The streaming writer against to_bytes, on records built from the input:
// the same refusal with the same error, or the same bytes however the
// payload is cut; and what it writes reads back through the streaming reader.
//
// Input layout (a length past the end is cut short):
//   byte 0     algorithm: below 0x80 picks the (byte % 47)-th registered id,
//              otherwise bytes 1-2 give a raw id (mostly unregistered)
//   next byte  flags
//   next 2     L, u16 little-endian
//   next L     metadata text for json_to_metadata; if refused, the same
//              bytes serve as the IV (L = 0 gives the empty IV) of metadata
//              holding only an IV
//   the rest   payload
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "algorithm/algorithm.hpp"
#include "bytes/byte_reader.hpp"
#include "bytes/little_endian.hpp"
#include "format/binary_format.hpp"
#include "format/stream_reader.hpp"
#include "format/stream_writer.hpp"
#include "fuzz_check.hpp"
#include "fuzz_chunking.hpp"
#include "fuzz_inputs.hpp"

namespace {

std::span<const uint8_t> take_up_to(kiv::ByteReader& in, uint64_t n) {
    return *in.take(std::min<uint64_t>(n, in.remaining()));
}

// The next little-endian integer of the input, or `otherwise` once it runs out.
template <class T>
T next_or(kiv::ByteReader& in, T otherwise) {
    const auto bytes = in.take(sizeof(T));
    return bytes ? kiv::load_le<T>(bytes->data()) : otherwise;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    kiv::ByteReader in(input);
    const auto selector = next_or<uint8_t>(in, 0);
    const uint16_t id = selector < 0x80 ? fuzz::registered_ids()[selector % fuzz::registered_ids().size()]
                                        : next_or<uint16_t>(in, 0xFFFF);
    // An unregistered id still makes a record; validate() is what refuses it.
    const auto algorithm = static_cast<kiv::Algorithm>(id);
    const auto flags = kiv::FormatFlags::from_bits(next_or<uint8_t>(in, 0));
    const auto text = take_up_to(in, next_or<uint16_t>(in, 0));
    auto parsed = kiv::json_to_metadata(text);
    kiv::KivMetadata metadata;
    if (parsed) {
        metadata = std::move(parsed).value();
    } else {
        metadata.enc_params.iv.assign(text.begin(), text.end());
    }
    const auto payload = take_up_to(in, in.remaining());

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
