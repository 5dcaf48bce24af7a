// The canonical metadata text. The member names of every record are fixed, so
// their byte order is laid out once (canonical_layout.hpp); the maps keep
// theirs.
#include <charconv>

#include "canonical_layout.hpp"
#include "metadata/base64.hpp"
#include "metadata/json_writer.hpp"
#include "metadata/metadata.hpp"

namespace kiv {
namespace {

void write_number(TextWriter& out, uint64_t value) {
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.put(std::string_view(digits, static_cast<size_t>(end - digits)));
}

// The encryption and key-encapsulation sets: `opening` up to the first byte
// field's value, that value, "params", and the second byte field.
[[gnu::always_inline]] inline void write_byte_field_set(TextWriter& out, std::string_view opening, const Bytes& first,
                                                       const ByteMap& params, std::string_view second_name,
                                                       const Bytes& second) {
    out.put(opening);
    write_base64_string(out, first);
    out.put(canonical::PARAMS);
    write_bytes_map_json(out, params);
    out.put(second_name);
    write_base64_string(out, second);
    out.put('}');
}

// What an emptied field is written as.
const Bytes nothing;

size_t string_estimate(const Bytes& bytes) { return base64_encoded_size(bytes.size()) + 2; }

// Room for the whole text unless names need escaping: one allocation per write.
[[gnu::always_inline]] inline size_t estimated_size(const KivMetadata& m) {
    size_t size = 64 + string_estimate(m.enc_params.iv) + string_estimate(m.enc_params.tag) +
                  bytes_map_json_estimate(m.enc_params.params);
    if (!m.custom.empty()) size += 12 + bytes_map_json_estimate(m.custom);
    if (m.kem_params)
        size += 64 + string_estimate(m.kem_params->public_key) + string_estimate(m.kem_params->ciphertext) +
                bytes_map_json_estimate(m.kem_params->params);
    if (m.sig_params)
        size += 64 + string_estimate(m.sig_params->public_key) + string_estimate(m.sig_params->signature) +
                bytes_map_json_estimate(m.sig_params->params);
    if (m.compression_params)
        size += 120 + m.compression_params->algorithm.size() + bytes_map_json_estimate(m.compression_params->params);
    return size;
}

// Inlined into both its callers: with the layout's constant pieces in
// view, the compiler writes them with a few moves each.
[[gnu::always_inline]] inline void write_text(TextWriter& out, const KivMetadata& m, EmptiedFields emptied = {}) {
    using namespace canonical;
    out.put('{');
    if (m.compression_params) {
        const CompressionParameters& c = *m.compression_params;
        out.put(COMPRESSION);
        write_json_string(out, c.algorithm);
        out.put(LEVEL);
        write_number(out, c.level);
        out.put(ORIGINAL_SIZE);
        write_number(out, c.original_size);
        out.put(PARAMS);
        write_bytes_map_json(out, c.params);
        out.put(COMPRESSION_END);
    }
    if (!m.custom.empty()) {
        out.put(CUSTOM);
        write_bytes_map_json(out, m.custom);
        out.put(CUSTOM_END);
    }
    write_byte_field_set(out, ENCRYPTION, m.enc_params.iv, m.enc_params.params, TAG,
                         emptied.tag ? nothing : m.enc_params.tag);
    if (m.kem_params) {
        const KemParameters& kem = *m.kem_params;
        write_byte_field_set(out, KEM, kem.ciphertext, kem.params, PUBLIC_KEY, kem.public_key);
    }
    if (m.sig_params) {
        out.put(SIGNATURE);
        write_bytes_map_json(out, m.sig_params->params);
        out.put(PUBLIC_KEY);
        write_base64_string(out, m.sig_params->public_key);
        out.put(SIGNATURE_VALUE);
        write_base64_string(out, emptied.signature ? nothing : m.sig_params->signature);
        out.put('}');
    }
    out.put('}');
}

}  // namespace

std::string bytes_map_to_json(const ByteMap& map) {
    std::string out;
    append_bytes_map_json(out, map);
    return out;
}

void append_metadata_json(std::string& text, const KivMetadata& m) {
    TextWriter out(text, estimated_size(m));
    write_text(out, m);
}

void append_metadata_json(std::string& text, const KivMetadata& m, EmptiedFields emptied) {
    TextWriter out(text, estimated_size(m));
    write_text(out, m, emptied);
}

std::optional<size_t> write_metadata_json(std::span<char> room, std::string& spill, const KivMetadata& m) {
    const size_t expected = estimated_size(m);
    if (expected > room.size()) {
        append_metadata_json(spill, m);
        return std::nullopt;
    }
    TextWriter out(spill, expected, room);
    write_text(out, m);
    return out.size_in_room();
}

std::string metadata_to_json(const KivMetadata& metadata) {
    std::string out;
    append_metadata_json(out, metadata);
    return out;
}

}  // namespace kiv
