// The streaming driver of the container checks. Each check of
// container_checks.hpp runs as soon as the bytes it needs have arrived, in
// the order from_bytes runs them, so both readers report the same first fault.
#include "format/stream_reader.hpp"

#include <algorithm>
#include <cstdlib>

#include "container_checks.hpp"
#include "fixed_fields.hpp"
#include "record_rules.hpp"

namespace kiv {

StreamReader::StreamReader(uint64_t total_size) : total_(total_size), fault_(checks::size_fault(total_size)) {}

bool StreamReader::gather(ByteReader& in, size_t width) {
    const auto piece = in.take(std::min<uint64_t>(width - field_fill_, in.remaining()));
    std::copy(piece->begin(), piece->end(), field_.begin() + static_cast<ptrdiff_t>(field_fill_));
    field_fill_ += piece->size();
    if (field_fill_ < width) return false;
    field_fill_ = 0;
    return true;
}

std::optional<CryptoError> StreamReader::consume(ByteReader& in, std::span<const uint8_t>& payload) {
    for (;;) {
        switch (stage_) {
            case Stage::Header: {
                if (!gather(in, HEADER_SIZE)) return std::nullopt;
                header_ = read_header(std::span(field_).first<HEADER_SIZE>());
                auto algorithm = checks::header_algorithm(*header_);
                if (!algorithm) return std::move(algorithm).error();
                algorithm_ = *algorithm;
                if (auto fault = checks::metadata_room_fault(header_->metadata_length, total_)) return fault;
                stage_ = Stage::Metadata;
                break;
            }
            case Stage::Metadata: {
                const uint32_t m = header_->metadata_length;
                std::span<const uint8_t> text;
                if (metadata_text_.empty() && in.remaining() >= m) {
                    text = *in.take(m);  // whole in this chunk: read in place
                } else {
                    // The room check has bounded m by the declared size.
                    if (metadata_text_.empty()) metadata_text_.reserve(m);
                    const auto piece = in.take(std::min<uint64_t>(m - metadata_text_.size(), in.remaining()));
                    metadata_text_.insert(metadata_text_.end(), piece->begin(), piece->end());
                    if (metadata_text_.size() < m) return std::nullopt;
                    text = metadata_text_;
                }
                auto metadata = json_to_metadata(text);
                if (!metadata) return std::move(metadata).error();
                metadata_ = std::move(metadata).value();
                Bytes().swap(metadata_text_);
                if (auto fault = checks::data_length_room_fault(m, total_)) return fault;
                stage_ = Stage::DataLength;
                break;
            }
            case Stage::DataLength: {
                if (!gather(in, DATA_LENGTH_SIZE)) return std::nullopt;
                const uint64_t d = read_data_length(std::span(field_).first<DATA_LENGTH_SIZE>());
                if (auto fault = checks::data_length_fault(header_->metadata_length, d, total_)) return fault;
                data_length_ = d;
                payload_left_ = d;
                stage_ = Stage::Payload;
                break;
            }
            case Stage::Payload: {
                // A chunk meets the payload in one run of bytes at most.
                const auto piece = in.take(std::min<uint64_t>(payload_left_, in.remaining()));
                payload = *piece;
                payload_left_ -= piece->size();
                if (payload_left_ > 0) return std::nullopt;
                stage_ = Stage::Checksum;
                break;
            }
            case Stage::Checksum:
                if (!gather(in, CHECKSUM_SIZE)) return std::nullopt;
                stage_ = Stage::End;
                break;
            case Stage::End:
            case Stage::Finished:
                return std::nullopt;
        }
    }
}

StreamResult<std::span<const uint8_t>> StreamReader::feed(std::span<const uint8_t> chunk) {
    if (fault_) return *fault_;
    if (chunk.size() > total_ - position_) return SizeFault::TooManyBytes;

    // Everything before the last 32 bytes is hashed; those are the checksum
    // of a container that passes the length checks, and nothing of one that
    // fails them is looked at again.
    const uint64_t prefix_end = total_ - CHECKSUM_SIZE;
    if (position_ < prefix_end) hash_.update(chunk.first(std::min<uint64_t>(chunk.size(), prefix_end - position_)));

    ByteReader in(chunk);
    std::span<const uint8_t> payload;
    if (auto fault = consume(in, payload)) {
        fault_ = std::move(fault);
        return *fault_;
    }
    position_ += chunk.size();
    return payload;
}

StreamResult<StreamedContainer> StreamReader::finish() {
    if (fault_) return *fault_;
    // A second call is a caller's bug: the digest and the metadata are spent.
    if (stage_ == Stage::Finished) std::abort();
    if (position_ < total_) return SizeFault::TooFewBytes;
    stage_ = Stage::Finished;

    // With every byte fed and no fault, all stages have run to the end.
    const Digest computed = hash_.final();
    if (!std::equal(computed.begin(), computed.end(), field_.begin())) {
        fault_ = CryptoError::checksum_mismatch();
        return *fault_;
    }
    for (auto valid : {rules::validate_header(header_->magic, header_->version),
                       rules::validate(*algorithm_, *metadata_)}) {
        if (!valid) {
            fault_ = std::move(valid).error();
            return *fault_;
        }
    }
    StreamedContainer out{*header_, *algorithm_, std::move(*metadata_), *data_length_, {}};
    std::copy(field_.begin(), field_.end(), out.checksum.begin());
    metadata_.reset();
    return out;
}

}  // namespace kiv
