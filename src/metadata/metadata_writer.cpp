// The canonical metadata text. The member names of every record are fixed, so
// their byte order is laid out once (canonical_layout.hpp); only the maps
// need sorting.
#include <charconv>

#include "canonical_layout.hpp"
#include "metadata/base64.hpp"
#include "metadata/json_writer.hpp"
#include "metadata/metadata.hpp"

namespace kiv {
namespace {

void append_base64_string(std::string& out, const Bytes& bytes) {
    out.push_back('"');
    base64_encode(out, bytes);
    out.push_back('"');
}

void append_number(std::string& out, uint64_t value) {
    char digits[20];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

size_t map_size(const ByteMap& map) {
    size_t size = 2;
    for (const auto& [key, value] : map) size += key.size() + base64_encoded_size(value.size()) + 6;
    return size;
}

size_t bytes_size(const Bytes& bytes) { return base64_encoded_size(bytes.size()) + 2; }

// Room for the whole text unless names need escaping: one allocation per write.
size_t estimated_size(const KivMetadata& m) {
    size_t size = 64 + bytes_size(m.enc_params.iv) + bytes_size(m.enc_params.tag) + map_size(m.enc_params.params);
    if (!m.custom.empty()) size += 12 + map_size(m.custom);
    if (m.kem_params)
        size += 64 + bytes_size(m.kem_params->public_key) + bytes_size(m.kem_params->ciphertext) +
                map_size(m.kem_params->params);
    if (m.sig_params)
        size += 64 + bytes_size(m.sig_params->public_key) + bytes_size(m.sig_params->signature) +
                map_size(m.sig_params->params);
    if (m.compression_params)
        size += 120 + m.compression_params->algorithm.size() + map_size(m.compression_params->params);
    return size;
}

}  // namespace

std::string bytes_map_to_json(const ByteMap& map) {
    std::string out;
    out.reserve(map_size(map));
    append_bytes_map_json(out, map);
    return out;
}

void append_metadata_json(std::string& out, const KivMetadata& m) {
    using namespace canonical;
    out.reserve(out.size() + estimated_size(m));
    out.push_back('{');
    if (m.compression_params) {
        const CompressionParameters& c = *m.compression_params;
        out += COMPRESSION;
        append_json_string(out, c.algorithm);
        out += LEVEL;
        append_number(out, c.level);
        out += ORIGINAL_SIZE;
        append_number(out, c.original_size);
        out += PARAMS;
        append_bytes_map_json(out, c.params);
        out += COMPRESSION_END;
    }
    if (!m.custom.empty()) {
        out += CUSTOM;
        append_bytes_map_json(out, m.custom);
        out += CUSTOM_END;
    }
    out += ENCRYPTION;
    append_base64_string(out, m.enc_params.iv);
    out += PARAMS;
    append_bytes_map_json(out, m.enc_params.params);
    out += TAG;
    append_base64_string(out, m.enc_params.tag);
    out.push_back('}');
    if (m.kem_params) {
        out += KEM;
        append_base64_string(out, m.kem_params->ciphertext);
        out += PARAMS;
        append_bytes_map_json(out, m.kem_params->params);
        out += PUBLIC_KEY;
        append_base64_string(out, m.kem_params->public_key);
        out.push_back('}');
    }
    if (m.sig_params) {
        out += SIGNATURE;
        append_bytes_map_json(out, m.sig_params->params);
        out += PUBLIC_KEY;
        append_base64_string(out, m.sig_params->public_key);
        out += SIGNATURE_VALUE;
        append_base64_string(out, m.sig_params->signature);
        out.push_back('}');
    }
    out.push_back('}');
}

std::string metadata_to_json(const KivMetadata& metadata) {
    std::string out;
    append_metadata_json(out, metadata);
    return out;
}

}  // namespace kiv
