// Making enc_structure and sig_structure, for records and for the streaming
// reader alike: one writer of the bytes, which every face hands out.
#include "format/auth_structures.hpp"

#include <algorithm>
#include <array>

#include "bytes/little_endian.hpp"
#include "fixed_fields.hpp"
#include "format/binary_format.hpp"
#include "format/stream_reader.hpp"
#include "prefix_writer.hpp"
#include "record_rules.hpp"

namespace kiv {
namespace {

constexpr uint64_t LENGTH_PREFIX_SIZE = sizeof(uint64_t);

void put(Bytes& out, std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

void put_u64(Bytes& out, uint64_t value) {
    std::array<uint8_t, sizeof(uint64_t)> field;
    store_le(field.data(), value);
    put(out, field);
}

// lp(context) || lp(protected(T)) || lp(external_aad), with `tail` more bytes
// reserved after it.
Result<Bytes> make_structure(std::string_view context, const AuthenticatedHead& head, EmptiedFields emptied,
                             std::span<const uint8_t> external_aad, uint64_t tail) {
    if (!head.canonical) return CryptoError::metadata_validation("Metadata is not in canonical form");
    std::string text;
    append_metadata_json(text, head.metadata, emptied);
    if (!rules::fits_length_field(text)) return rules::metadata_too_large(text.size());

    // Each part is already in memory (the tail, too, when it is reserved),
    // so their sum cannot wrap in 64 bits.
    const uint64_t protected_size = HEADER_SIZE + text.size();
    const uint64_t size = 3 * LENGTH_PREFIX_SIZE + context.size() + protected_size + external_aad.size() + tail;
    Bytes out;
    out.reserve(static_cast<size_t>(size));
    put_u64(out, context.size());
    put(out, as_bytes(context));
    put_u64(out, protected_size);
    ContainerHeader header = head.header;
    header.metadata_length = static_cast<uint32_t>(text.size());
    std::array<uint8_t, HEADER_SIZE> fixed;
    write_header(header, fixed);
    put(out, fixed);
    put(out, as_bytes(text));
    put_u64(out, external_aad.size());
    put(out, external_aad);
    return out;
}

}  // namespace

Result<Bytes> make_enc_structure(const AuthenticatedHead& head, std::span<const uint8_t> external_aad) {
    return make_structure(ENC_STRUCTURE_CONTEXT, head, EmptiedFields{.tag = true, .signature = true}, external_aad, 0);
}

Result<Bytes> make_sig_structure_prefix(const AuthenticatedHead& head, std::span<const uint8_t> external_aad,
                                        uint64_t data_length, size_t data_room) {
    auto out = make_structure(SIG_STRUCTURE_CONTEXT, head, EmptiedFields{.tag = false, .signature = true},
                              external_aad, LENGTH_PREFIX_SIZE + uint64_t{data_room});
    if (out) put_u64(*out, data_length);
    return out;
}

std::optional<AuthenticatedHead> streamed_head(const StreamReader& reader, const StreamedContainer* accepted) {
    if (!reader.canonical() || !reader.data_length()) return std::nullopt;
    if (accepted != nullptr) return AuthenticatedHead{accepted->header, accepted->metadata, *reader.canonical()};
    if (reader.metadata() == nullptr) return std::nullopt;  // given away, and no `accepted` to read instead
    return AuthenticatedHead{*reader.header(), *reader.metadata(), *reader.canonical()};
}

// A record that cannot be written has no first bytes to authenticate.
Result<Bytes> KivBinaryFormat::enc_structure(std::span<const uint8_t> external_aad) const {
    if (auto valid = validate(); !valid) return std::move(valid).error();
    const ContainerHeader header = prefix::header_of(*this);
    return make_enc_structure({header, metadata_, canonical_}, external_aad);
}

Result<Bytes> KivBinaryFormat::sig_structure(std::span<const uint8_t> external_aad) const {
    if (auto valid = validate(); !valid) return std::move(valid).error();
    const ContainerHeader header = prefix::header_of(*this);
    const auto payload = data();
    auto out = make_sig_structure_prefix({header, metadata_, canonical_}, external_aad, payload.size(), payload.size());
    if (out) put(*out, payload);
    return out;
}

}  // namespace kiv
