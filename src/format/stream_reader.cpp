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

StreamReader::StreamReader(std::optional<uint64_t> total_size)
    : sized_(total_size.has_value()), total_(total_size.value_or(0)) {
    if (sized_) fault_ = checks::size_fault(total_);
}

bool StreamReader::set_max_metadata_length(uint64_t limit) noexcept {
    if (header_) return false;
    max_metadata_length_ = limit;
    return true;
}

bool StreamReader::gather(ByteReader& in, size_t width) {
    const auto piece = in.take(std::min<uint64_t>(width - field_fill_, in.remaining()));
    std::copy(piece->begin(), piece->end(), field_.begin() + static_cast<ptrdiff_t>(field_fill_));
    field_fill_ += piece->size();
    if (field_fill_ < width) return false;
    field_fill_ = 0;
    return true;
}

std::optional<CryptoError> StreamReader::hold(CryptoError fault, Stage place) {
    if (sized_) return fault;
    // The size checks that come before `place` in from_bytes's order pass
    // once this many bytes are in.
    uint64_t final_at = MIN_CONTAINER_SIZE;
    if (place != Stage::Header) {
        const uint64_t m = header_->metadata_length;
        final_at = place == Stage::Metadata ? std::max<uint64_t>(final_at, m + HEADER_SIZE + CHECKSUM_SIZE)
                                            : m + MIN_CONTAINER_SIZE;
    }
    held_ = std::move(fault);
    held_place_ = place;
    held_until_ = final_at;
    stage_ = Stage::Held;
    return std::nullopt;
}

void StreamReader::keep_text_piece(std::span<const uint8_t> piece, uint32_t m) {
    // A sized reader has proven that the declared size has room for the
    // text, so it takes the room at once. An unsized one has only the
    // container's word for it, and grows the buffer with the bytes that
    // actually come: never more than twice what has arrived, nor than m.
    const size_t needed = metadata_text_.size() + piece.size();
    if (needed > metadata_text_.capacity())
        metadata_text_.reserve(sized_ ? m : std::clamp<size_t>(2 * metadata_text_.capacity(), needed, m));
    metadata_text_.insert(metadata_text_.end(), piece.begin(), piece.end());
}

std::optional<CryptoError> StreamReader::consume(ByteReader& in, std::span<const uint8_t>& payload) {
    for (;;) {
        switch (stage_) {
            case Stage::Header: {
                if (!gather(in, HEADER_SIZE)) return std::nullopt;
                header_ = read_header(std::span(field_).first<HEADER_SIZE>());
                auto algorithm = checks::header_algorithm(*header_);
                if (!algorithm) return hold(std::move(algorithm).error(), Stage::Header);
                algorithm_ = *algorithm;
                const uint32_t m = header_->metadata_length;
                if (sized_) {
                    if (auto fault = checks::metadata_room_fault(m, total_)) return fault;
                }
                // Refused before a byte of the text is kept.
                if (auto fault = checks::metadata_limit_fault(m, max_metadata_length_))
                    return hold(*std::move(fault), Stage::Metadata);
                stage_ = Stage::Metadata;
                break;
            }
            case Stage::Metadata: {
                const uint32_t m = header_->metadata_length;
                std::span<const uint8_t> text;
                if (metadata_text_.empty() && in.remaining() >= m) {
                    text = *in.take(m);  // whole in this chunk: read in place
                } else {
                    const auto piece = in.take(std::min<uint64_t>(m - metadata_text_.size(), in.remaining()));
                    keep_text_piece(*piece, m);
                    if (metadata_text_.size() < m) return std::nullopt;
                    text = metadata_text_;
                }
                KivMetadata metadata;
                auto canonical = json_to_metadata_noting_form(text, metadata);
                Bytes().swap(metadata_text_);
                if (!canonical) return hold(std::move(canonical).error(), Stage::Metadata);
                metadata_ = std::move(metadata);
                canonical_ = *canonical;
                metadata_length_ = m;
                if (sized_) {
                    if (auto fault = checks::data_length_room_fault(m, total_)) return fault;
                }
                stage_ = Stage::DataLength;
                break;
            }
            case Stage::DataLength: {
                if (!gather(in, DATA_LENGTH_SIZE)) return std::nullopt;
                const uint32_t m = header_->metadata_length;
                const uint64_t d = read_data_length(std::span(field_).first<DATA_LENGTH_SIZE>());
                if (sized_) {
                    if (auto fault = checks::data_length_fault(m, d, total_)) return fault;
                } else {
                    if (auto fault = checks::data_length_overflow_fault(m, d))
                        return hold(*std::move(fault), Stage::DataLength);
                    // A container that would end past 2^64 - 1 can never
                    // be fed whole; finish() then finds it short.
                    const uint64_t data_end = layout::offset_of(layout::CHECKSUM, m, d);
                    total_ = data_end > UINT64_MAX - CHECKSUM_SIZE ? UINT64_MAX : data_end + CHECKSUM_SIZE;
                }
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
            // Bytes fed after these (unsized: past the end, or after a held
            // fault) are only counted.
            case Stage::End:
            case Stage::Held:
            case Stage::Finished:
                return std::nullopt;
        }
    }
}

StreamResult<std::span<const uint8_t>> StreamReader::feed(std::span<const uint8_t> chunk) {
    if (fault_) return *fault_;
    if (sized_ && chunk.size() > total_ - position_) return SizeFault::TooManyBytes;
    // After the verdict, an unsized reader's input has ended as a sized one's has.
    if (stage_ == Stage::Finished && !chunk.empty()) return SizeFault::TooManyBytes;

    ByteReader in(chunk);
    std::span<const uint8_t> payload;
    if (auto fault = consume(in, payload)) {
        fault_ = std::move(fault);
        return *fault_;
    }

    // Everything before the checksum is hashed. Until the data length is
    // known, all that has been fed lies before it.
    const uint64_t prefix_end = data_length_ ? layout::offset_of(layout::CHECKSUM, *metadata_length_, *data_length_)
                                             : UINT64_MAX;
    if (position_ < prefix_end) hash_.update(chunk.first(std::min<uint64_t>(chunk.size(), prefix_end - position_)));
    position_ += chunk.size();

    if (stage_ == Stage::Held && position_ >= held_until_) {
        fault_ = std::move(held_);
        return *fault_;
    }
    return payload;
}

std::optional<CryptoError> StreamReader::unsized_framing_fault() const {
    // from_bytes's order, now that the size is known: each held fault has its
    // place among the checks of the size.
    const uint64_t size = position_;
    if (auto fault = checks::size_fault(size)) return fault;
    if (held_ && held_place_ == Stage::Header) return held_;
    // At least MIN_CONTAINER_SIZE bytes: the header has been read.
    const uint32_t m = header_->metadata_length;
    if (auto fault = checks::metadata_room_fault(m, size)) return fault;
    if (held_ && held_place_ == Stage::Metadata) return held_;
    if (auto fault = checks::data_length_room_fault(m, size)) return fault;
    if (held_) return held_;
    // The data length has been read and passed its own check.
    return checks::data_length_fault(m, *data_length_, size);
}

StreamResult<StreamedContainer> StreamReader::finish() {
    if (fault_) return *fault_;
    // A second call is a caller's bug: the digest and the metadata are spent.
    if (stage_ == Stage::Finished) std::abort();
    if (sized_) {
        if (position_ < total_) return SizeFault::TooFewBytes;
    } else if (auto fault = unsized_framing_fault()) {
        fault_ = std::move(fault);
        return *fault_;
    }
    // With every byte of a container of the right size fed and no fault, all
    // stages have run to the end.
    stage_ = Stage::Finished;
    checksum_.emplace();
    std::copy(field_.begin(), field_.end(), checksum_->begin());

    const Digest computed = hash_.final();
    if (computed != *checksum_) {
        fault_ = CryptoError::checksum_mismatch();
        return *fault_;
    }
    if (auto valid = rules::validate(header_->magic, header_->version, *algorithm_, *metadata_); !valid) {
        fault_ = std::move(valid).error();
        return *fault_;
    }
    StreamedContainer out{*header_, *algorithm_, std::move(*metadata_), *data_length_, *checksum_};
    metadata_.reset();
    return out;
}

}  // namespace kiv
