// Building, writing and checking container records. Reading is in
// from_bytes.cpp.
#include "format/binary_format.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "prefix_writer.hpp"
#include "record_rules.hpp"

namespace kiv {
namespace {

Digest prefix_digest(const KivBinaryFormat& record, std::string_view metadata_text) {
    if (!rules::fits_length_field(metadata_text)) return Sha256::of({});
    prefix::HashSink sink;
    prefix::write(sink, record, metadata_text);
    return sink.final();
}

}  // namespace

KivBinaryFormat KivBinaryFormat::create(Algorithm algorithm, KivMetadata metadata, Bytes data) {
    return KivBinaryFormat(algorithm, FormatFlags{}, std::move(metadata), std::move(data));
}

KivBinaryFormat KivBinaryFormat::with_flags(Algorithm algorithm, FormatFlags flags, KivMetadata metadata,
                                            Bytes data) {
    return KivBinaryFormat(algorithm, flags, std::move(metadata), std::move(data));
}

// The parts are moved straight into place (a record is large; each move of
// its maps costs).
KivBinaryFormat::KivBinaryFormat(Algorithm algorithm, FormatFlags flags, KivMetadata&& metadata, Bytes&& data)
    : algorithm_(algorithm), flags_(flags), metadata_(std::move(metadata)), data_(std::move(data)) {
    if (keep_small_container(data_)) {
        Bytes().swap(data_);  // the payload now lives in the container
        return;
    }
    finish_building_large();
}

void KivBinaryFormat::finish_building_large() {
    checksum_ = prefix_digest(*this, canonical_text_);
    // A text too long for the length field is never written.
    checksum_is_canonical_ = rules::fits_length_field(canonical_text_);
    if (canonical_text_.size() > KEPT_TEXT_LIMIT) {
        canonical_text_.clear();
        canonical_text_.shrink_to_fit();  // gives the memory back
    }
}

bool KivBinaryFormat::keep_small_container(std::span<const uint8_t> data) {
    // The text is written straight into its place after the header, in the
    // room the other parts leave.
    if (data.size() >= SMALL_CONTAINER_LIMIT - MIN_CONTAINER_SIZE) {
        append_metadata_json(canonical_text_, metadata_);
        return false;
    }
    uint8_t* const base = small_container_.data();
    const std::span<char> room(reinterpret_cast<char*>(base + HEADER_SIZE),
                               SMALL_CONTAINER_LIMIT - MIN_CONTAINER_SIZE - data.size());
    const std::optional<size_t> m = write_metadata_json(room, canonical_text_, metadata_);
    if (!m) return false;

    const auto header = prefix::header(algorithm_, flags_, *m);
    std::copy(header.begin(), header.end(), base);
    uint8_t* const length_field = base + HEADER_SIZE + *m;
    store_le(length_field, uint64_t{data.size()});
    std::copy(data.begin(), data.end(), length_field + DATA_LENGTH_SIZE);
    const size_t prefix_size = HEADER_SIZE + *m + DATA_LENGTH_SIZE + data.size();
    Sha256 hash;
    hash.update({base, prefix_size});
    hash.final_to(std::span(small_container_).subspan(prefix_size).first<CHECKSUM_SIZE>());
    std::copy_n(base + prefix_size, CHECKSUM_SIZE, checksum_.begin());
    checksum_is_canonical_ = true;
    small_container_size_ = static_cast<uint16_t>(prefix_size + CHECKSUM_SIZE);
    return true;
}

Bytes KivBinaryFormat::serialize_prefix() const {
    std::string made;
    const std::string_view text = canonical_text(made);
    if (!rules::fits_length_field(text)) return {};
    Bytes out;
    out.reserve(prefix::size(text, data().size()));
    prefix::AppendSink sink{out};
    prefix::write(sink, *this, text);
    return out;
}

Digest KivBinaryFormat::calculate_checksum() const {
    std::string made;
    return prefix_digest(*this, canonical_text(made));
}

std::string_view KivBinaryFormat::canonical_text(std::string& made) const {
    if (const std::string_view kept = kept_text(); !kept.empty()) return kept;
    made = metadata_to_json(metadata_);
    return made;
}

void KivBinaryFormat::write_checksum(std::span<const uint8_t> written_prefix, std::span<uint8_t, CHECKSUM_SIZE> out) const {
    if (checksum_is_canonical_) {
        std::copy(checksum_.begin(), checksum_.end(), out.begin());
        return;
    }
    Sha256 hash;
    hash.update(written_prefix);
    hash.final_to(out);
}

bool KivBinaryFormat::hashes_as_it_writes() const noexcept {
    return !checksum_is_canonical_ && data().size() >= prefix::COPY_WHILE_HASHING_FROM;
}

Result<void> KivBinaryFormat::validate() const { return rules::validate(magic_, version_, algorithm_, metadata_); }

Result<PreparedContainer> KivBinaryFormat::prepare() const {
    if (auto valid = validate(); !valid) return std::move(valid).error();
    if (!kept_text().empty()) return PreparedContainer(*this);
    auto text = rules::writable_metadata_text(metadata_);
    if (!text) return std::move(text).error();
    return PreparedContainer(*this, std::move(text).value());
}

Result<Bytes> KivBinaryFormat::to_bytes() const {
    auto prepared = prepare();
    if (!prepared) return std::move(prepared).error();
    // Cleared once before it is written: the faces, whose speed matters,
    // write into memory of their own through write_to() directly.
    Bytes out(prepared->size());
    prepared->write_to(out);
    return out;
}

uint64_t KivBinaryFormat::total_size() const {
    // Validation and the metadata text decide both success and length; the
    // bytes themselves and their digest are not needed to know them.
    auto prepared = prepare();
    return prepared ? prepared->size() : 0;
}

uint64_t PreparedContainer::size() const noexcept {
    return prefix::size(metadata_text(), record_->data().size()) + CHECKSUM_SIZE;
}

void PreparedContainer::write_to(std::span<uint8_t> out) const {
    // A short buffer would be written past its end: a caller's bug, not an input fault.
    if (out.size() != size()) std::abort();
    if (const auto kept = record_->small_container(); !kept.empty()) {
        std::memcpy(out.data(), kept.data(), kept.size());
        return;
    }
    prefix::MemorySink sink{out};
    if (record_->hashes_as_it_writes()) {
        prefix::HashingSink hashing(sink);
        prefix::write(hashing, *record_, metadata_text());
        hashing.final_to(out.last<CHECKSUM_SIZE>());
        return;
    }
    prefix::write(sink, *record_, metadata_text());
    record_->write_checksum(sink.written(), out.last<CHECKSUM_SIZE>());
}

}  // namespace kiv
