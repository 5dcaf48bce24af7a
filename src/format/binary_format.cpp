// Building, writing and checking container records. Reading is in
// from_bytes.cpp; how a record keeps its bytes is in kept_bytes.hpp.
#include "format/binary_format.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "fixed_fields.hpp"
#include "kept_bytes.hpp"
#include "prefix_writer.hpp"
#include "record_rules.hpp"

namespace kiv {
namespace {

// KeptBytes adds behaviour, not members, so the slot sized for its members holds it.
static_assert(sizeof(KeptBytes) == sizeof(KeptBytesMembers) && alignof(KeptBytes) == alignof(KeptBytesMembers));

Digest prefix_digest(const KivBinaryFormat& record, std::string_view metadata_text) {
    if (!rules::fits_length_field(metadata_text)) return Sha256::of({});
    prefix::HashSink sink;
    prefix::write(sink, record, metadata_text);
    return sink.final();
}

// Builds the whole container, with `data` as its payload, into kept.container
// when it fits there, and returns its checksum; the text is written straight
// into its place after the header, in the room the other parts leave.
// Otherwise returns nothing, having left the canonical metadata text in
// kept.text.
std::optional<Digest> keep_small_container(const KivBinaryFormat& record, std::span<const uint8_t> data,
                                           KeptBytes& kept) {
    if (data.size() >= KeptBytes::SMALL_CONTAINER_LIMIT - MIN_CONTAINER_SIZE) {
        append_metadata_json(kept.text, record.metadata());
        return std::nullopt;
    }
    uint8_t* const base = kept.container.data();
    const std::span<char> room(reinterpret_cast<char*>(base + HEADER_SIZE),
                               KeptBytes::SMALL_CONTAINER_LIMIT - MIN_CONTAINER_SIZE - data.size());
    const std::optional<size_t> m = write_metadata_json(room, kept.text, record.metadata());
    if (!m) return std::nullopt;

    ContainerHeader header = prefix::header_of(record);
    header.metadata_length = static_cast<uint32_t>(*m);
    write_header(header, std::span(kept.container).first<HEADER_SIZE>());
    const auto length_field = std::span(kept.container).subspan(layout::offset_of(layout::DATA_LENGTH, *m, 0));
    write_data_length(data.size(), length_field.first<DATA_LENGTH_SIZE>());
    const size_t data_offset = layout::offset_of(layout::DATA, *m, 0);
    std::copy(data.begin(), data.end(), base + data_offset);
    const size_t prefix_size = data_offset + data.size();
    Sha256 hash;
    hash.update({base, prefix_size});
    const auto checksum = std::span(kept.container).subspan(prefix_size).first<CHECKSUM_SIZE>();
    hash.final_to(checksum);
    kept.container_size = static_cast<uint16_t>(prefix_size + CHECKSUM_SIZE);
    kept.checksum_is_canonical = true;
    Digest out;
    std::copy(checksum.begin(), checksum.end(), out.begin());
    return out;
}

// The checksum of a built record not kept whole, whose canonical text is in
// kept.text and payload in kept.data.
Digest finish_building_large(const KivBinaryFormat& record, KeptBytes& kept) {
    const Digest checksum = prefix_digest(record, kept.text);
    // A text too long for the length field is never written.
    kept.checksum_is_canonical = rules::fits_length_field(kept.text);
    if (kept.text.size() > KeptBytes::KEPT_TEXT_LIMIT) {
        kept.text.clear();
        kept.text.shrink_to_fit();  // gives the memory back
    }
    return checksum;
}

// The canonical metadata text: the one kept, or one made into `made`.
std::string_view canonical_text(const KeptBytes& kept, const KivMetadata& metadata, std::string& made) {
    if (const std::string_view text = kept.kept_text(); !text.empty()) return text;
    made = metadata_to_json(metadata);
    return made;
}

// Whether writing hashes the prefix as it goes (prefix::HashingSink) rather
// than afterwards: for a fresh digest of a large payload.
bool hashes_as_it_writes(const KeptBytes& kept) {
    return !kept.checksum_is_canonical && kept.payload().size() >= prefix::COPY_WHILE_HASHING_FROM;
}

}  // namespace

// Default-initialised, not value-initialised: KeptBytes() would zero its
// container array, which is left uninitialised on purpose.
KeptBytesSlot::KeptBytesSlot() noexcept { new (storage_) KeptBytes; }
KeptBytesSlot::~KeptBytesSlot() { get().~KeptBytes(); }
KeptBytesSlot::KeptBytesSlot(const KeptBytesSlot& other) { new (storage_) KeptBytes(other.get()); }
KeptBytesSlot::KeptBytesSlot(KeptBytesSlot&& other) noexcept { new (storage_) KeptBytes(std::move(other.get())); }
KeptBytesSlot& KeptBytesSlot::operator=(const KeptBytesSlot& other) {
    get() = other.get();
    return *this;
}
KeptBytesSlot& KeptBytesSlot::operator=(KeptBytesSlot&& other) noexcept {
    get() = std::move(other.get());
    return *this;
}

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
    : algorithm_(algorithm), flags_(flags), metadata_(std::move(metadata)) {
    KeptBytes& kept = kept_.get();
    if (auto checksum = keep_small_container(*this, data, kept)) {
        checksum_ = *checksum;  // the payload now lives in the container
        return;
    }
    kept.data = std::move(data);
    checksum_ = finish_building_large(*this, kept);
}

KivBinaryFormat::KivBinaryFormat(Algorithm algorithm, FormatFlags flags, MetadataMaker make_metadata,
                                 std::span<const uint8_t> data)
    : algorithm_(algorithm), flags_(flags), metadata_(make_metadata.make(make_metadata.context)) {
    KeptBytes& kept = kept_.get();
    if (auto checksum = keep_small_container(*this, data, kept)) {
        checksum_ = *checksum;
        return;
    }
    kept.data.assign(data.begin(), data.end());
    checksum_ = finish_building_large(*this, kept);
}

std::span<const uint8_t> KivBinaryFormat::data() const noexcept { return kept_.get().payload(); }

Bytes KivBinaryFormat::serialize_prefix() const {
    std::string made;
    const std::string_view text = canonical_text(kept_.get(), metadata_, made);
    if (!rules::fits_length_field(text)) return {};
    Bytes out;
    out.reserve(prefix::size(text, data().size()));
    prefix::AppendSink sink{out};
    prefix::write(sink, *this, text);
    return out;
}

Digest KivBinaryFormat::calculate_checksum() const {
    // A built record's checksum is that digest already.
    if (kept_.get().checksum_is_canonical) return checksum_;
    std::string made;
    return prefix_digest(*this, canonical_text(kept_.get(), metadata_, made));
}

bool operator==(const KivBinaryFormat& a, const KivBinaryFormat& b) noexcept {
    const auto a_data = a.data();
    const auto b_data = b.data();
    return a.algorithm_ == b.algorithm_ && a.flags_ == b.flags_ &&
           std::equal(a_data.begin(), a_data.end(), b_data.begin(), b_data.end()) && a.metadata_ == b.metadata_;
}

Result<void> KivBinaryFormat::validate() const { return rules::validate(algorithm_, metadata_); }

Result<PreparedContainer> KivBinaryFormat::prepare() const {
    if (auto valid = validate(); !valid) return std::move(valid).error();
    const KeptBytes& kept = kept_.get();
    if (!kept.kept_text().empty())
        return Result<PreparedContainer>(std::in_place, PreparedContainer::Key{}, *this, kept);
    auto text = rules::writable_metadata_text(metadata_);
    if (!text) return std::move(text).error();
    return Result<PreparedContainer>(std::in_place, PreparedContainer::Key{}, *this, kept, std::move(text).value());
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

std::string_view PreparedContainer::metadata_text() const noexcept {
    const std::string_view kept = kept_->kept_text();
    return kept.empty() ? std::string_view(made_text_) : kept;
}

uint64_t PreparedContainer::size() const noexcept {
    return prefix::size(metadata_text(), kept_->payload().size()) + CHECKSUM_SIZE;
}

void PreparedContainer::write_to(std::span<uint8_t> out) const {
    // A short buffer would be written past its end: a caller's bug, not an input fault.
    if (out.size() != size()) std::abort();
    if (const auto whole = kept_->whole(); !whole.empty()) {
        std::memcpy(out.data(), whole.data(), whole.size());
        return;
    }
    prefix::MemorySink sink{out};
    if (hashes_as_it_writes(*kept_)) {
        prefix::HashingSink hashing(sink);
        prefix::write(hashing, *record_, metadata_text());
        hashing.final_to(out.last<CHECKSUM_SIZE>());
        return;
    }
    prefix::write(sink, *record_, metadata_text());
    // The stored checksum when it is known to be the digest of exactly the
    // prefix just written, otherwise a fresh digest of it.
    if (kept_->checksum_is_canonical) {
        std::copy(record_->checksum().begin(), record_->checksum().end(), out.end() - CHECKSUM_SIZE);
        return;
    }
    Sha256 hash;
    hash.update(sink.written());
    hash.final_to(out.last<CHECKSUM_SIZE>());
}

}  // namespace kiv
