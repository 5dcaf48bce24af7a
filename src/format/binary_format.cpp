// Building, writing and checking container records. Reading is in
// from_bytes.cpp.
#include "format/binary_format.hpp"

#include <cstdlib>
#include <string>

#include "prefix_writer.hpp"
#include "record_rules.hpp"

namespace kiv {
namespace {

Digest prefix_digest(const KivBinaryFormat& record, const std::string& metadata_text) {
    if (!rules::fits_length_field(metadata_text)) return Sha256::of({});
    prefix::HashSink sink;
    prefix::write(sink, record, metadata_text);
    return sink.hash.final();
}

}  // namespace

KivBinaryFormat KivBinaryFormat::create(Algorithm algorithm, KivMetadata metadata, Bytes data) {
    return with_flags(algorithm, FormatFlags{}, std::move(metadata), std::move(data));
}

KivBinaryFormat KivBinaryFormat::with_flags(Algorithm algorithm, FormatFlags flags, KivMetadata metadata,
                                            Bytes data) {
    KivBinaryFormat record;
    record.algorithm_ = algorithm;
    record.flags_ = flags;
    record.metadata_ = std::move(metadata);
    record.data_ = std::move(data);
    record.checksum_ = prefix_digest(record, metadata_to_json(record.metadata_));
    record.checksum_is_canonical_ = true;
    return record;
}

Bytes KivBinaryFormat::serialize_prefix() const {
    const std::string text = metadata_to_json(metadata_);
    if (!rules::fits_length_field(text)) return {};
    Bytes out;
    out.reserve(prefix::size(text, data_));
    prefix::AppendSink sink{out};
    prefix::write(sink, *this, text);
    return out;
}

Digest KivBinaryFormat::calculate_checksum() const { return prefix_digest(*this, metadata_to_json(metadata_)); }

Digest KivBinaryFormat::container_checksum(std::span<const uint8_t> written_prefix) const {
    return checksum_is_canonical_ ? checksum_ : Sha256::of(written_prefix);
}

Result<void> KivBinaryFormat::validate() const { return rules::validate(magic_, version_, algorithm_, metadata_); }

Result<PreparedContainer> KivBinaryFormat::prepare() const {
    if (auto valid = validate(); !valid) return std::move(valid).error();
    auto text = rules::writable_metadata_text(metadata_);
    if (!text) return std::move(text).error();
    return PreparedContainer(*this, std::move(text).value());
}

Result<Bytes> KivBinaryFormat::to_bytes() const {
    auto prepared = prepare();
    if (!prepared) return std::move(prepared).error();
    Bytes out;
    out.reserve(prepared->size());
    prefix::AppendSink sink{out};
    prefix::write(sink, *this, prepared->metadata_text_);
    const Digest digest = container_checksum(sink.written());
    sink.put(digest);
    return out;
}

uint64_t KivBinaryFormat::total_size() const {
    // Validation and the metadata text decide both success and length; the
    // bytes themselves and their digest are not needed to know them.
    auto prepared = prepare();
    return prepared ? prepared->size() : 0;
}

uint64_t PreparedContainer::size() const noexcept {
    return prefix::size(metadata_text_, record_->data_) + CHECKSUM_SIZE;
}

void PreparedContainer::write_to(std::span<uint8_t> out) const {
    // A short buffer would be written past its end: a caller's bug, not an input fault.
    if (out.size() != size()) std::abort();
    prefix::MemorySink sink{out};
    prefix::write(sink, *record_, metadata_text_);
    const Digest digest = record_->container_checksum(sink.written());
    sink.put(digest);
}

}  // namespace kiv
