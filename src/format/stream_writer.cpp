// The streaming form of to_bytes(): the same checks (record_rules.hpp) and
// the same layout (prefix_writer.hpp), with the payload passing through.
#include "format/stream_writer.hpp"

#include <string>

#include "prefix_writer.hpp"
#include "record_rules.hpp"

namespace kiv {

StreamWriter::StreamWriter(Bytes head, uint64_t data_length)
    : head_(std::move(head)), data_length_(data_length), payload_left_(data_length) {
    // The checksum covers the head as well, so the head must enter the hash before the first
    // payload chunk.
    hash_.update(head_);
}

Result<StreamWriter> StreamWriter::start(Algorithm algorithm, FormatFlags flags, const KivMetadata& metadata,
                                         uint64_t data_length) {
    if (auto valid = rules::validate(algorithm, metadata); !valid)
        return std::move(valid).error();
    auto text = rules::writable_metadata_text(metadata);
    if (!text) return std::move(text).error();

    const uint64_t head_size = prefix::head_size(*text);
    // Subtracting from the maximum avoids a sum that could wrap. With M = 100 the head is 120
    // bytes, so data_length may be at most UINT64_MAX - 152.
    if (data_length > UINT64_MAX - head_size - CHECKSUM_SIZE)
        return CryptoError::invalid_format("Data length overflow");

    Bytes head;
    head.reserve(static_cast<size_t>(head_size));
    prefix::AppendSink sink{head};
    // write_head() replaces the 0 with the length of the text.
    prefix::write_head(sink, ContainerHeader{CONTAINER_MAGIC, CONTAINER_VERSION, id(algorithm), flags, 0}, *text,
                       data_length);
    return StreamWriter(std::move(head), data_length);
}

StreamResult<std::span<const uint8_t>> StreamWriter::payload(std::span<const uint8_t> chunk) {
    // Tested before anything changes, so a refused chunk leaves hash and count as they were, and
    // the subtraction below cannot wrap.
    if (chunk.size() > payload_left_) return SizeFault::TooManyBytes;
    hash_.update(chunk);
    payload_left_ -= chunk.size();
    return chunk;
}

StreamResult<Digest> StreamWriter::finish() {
    // A declared length of zero passes without any payload() call.
    if (payload_left_ > 0) return SizeFault::TooFewBytes;
    return hash_.final();
}

}  // namespace kiv
