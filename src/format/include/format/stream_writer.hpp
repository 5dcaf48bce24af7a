// Writes a container whose payload arrives in chunks: the caller writes
// head(), then each payload chunk as payload() hands it back, then the
// checksum that finish() returns. The bytes are exactly those of to_bytes()
// of the same record, and nothing but the head (header, metadata text, data
// length) is ever held.
//
//   auto writer = StreamWriter::start(algorithm, flags, metadata, payload_size);
//   if (!writer) ...;                  // what to_bytes() would refuse, same error
//   out(writer->head());
//   for (each chunk) out(*writer->payload(chunk));
//   out(*writer->finish());
#pragma once

#include <cstdint>
#include <span>

#include "algorithm/algorithm.hpp"
#include "bytes/bytes.hpp"
#include "error/result.hpp"
#include "format/container_layout.hpp"
#include "format/format_flags.hpp"
#include "format/sha256.hpp"
#include "format/stream_result.hpp"
#include "metadata/metadata.hpp"

namespace kiv {

class StreamWriter {
public:
    // Checks, in to_bytes()'s order and with its texts, what to_bytes()
    // checks (validate(), then the metadata text against its length field),
    // and builds the head. Also refuses ("Data length overflow") a
    // data_length whose container size would not fit in 64 bits, which no
    // in-memory record can have. Copies what it needs; keeps no reference.
    static Result<StreamWriter> start(Algorithm algorithm, FormatFlags flags, const KivMetadata& metadata,
                                      uint64_t data_length);

    // The first bytes of the container, owned by the writer (valid while it lives).
    std::span<const uint8_t> head() const noexcept { return head_; }
    // 52 + M + D: what the whole container will weigh.
    uint64_t total_size() const noexcept { return head_.size() + data_length_ + CHECKSUM_SIZE; }

    // Hashes the chunk and hands it back (the same view, the caller's memory)
    // as the next bytes to write. SizeFault::TooManyBytes, hashing nothing,
    // when the chunk goes past the declared data length.
    StreamResult<std::span<const uint8_t>> payload(std::span<const uint8_t> chunk);

    // The checksum, the last bytes to write, once exactly the declared data
    // length has gone through payload(); otherwise SizeFault::TooFewBytes.
    // Call it once.
    StreamResult<Digest> finish();

private:
    StreamWriter(Bytes head, uint64_t data_length);

    Bytes head_;
    uint64_t data_length_;
    uint64_t payload_left_;
    Sha256 hash_;
};

}  // namespace kiv
