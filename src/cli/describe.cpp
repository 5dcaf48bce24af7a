#include "describe.hpp"

#include <algorithm>

#include "byte_sizes.hpp"
#include "bytes/hex.hpp"
#include "flag_names.hpp"
#include "metadata/base64.hpp"
#include "metadata/json_writer.hpp"

namespace kiv::cli {
namespace {

bool plain_key(const std::string& key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

std::string quoted(const std::string& text) {
    std::string out;
    append_json_string(out, text);
    return out;
}

std::string shown_bytes(const Bytes& bytes) {
    std::string out;
    base64_encode(out, bytes);
    if (!out.empty()) out += ' ';
    out.append("(").append(std::to_string(bytes.size())).append(bytes.size() == 1 ? " byte)" : " bytes)");
    return out;
}

void add_map(std::vector<ShownField>& out, const std::string& prefix, const ByteMap& map) {
    // In byte order of the keys, as the map holds them.
    for (const auto& [key, value] : map)
        out.push_back({prefix + (plain_key(key) ? key : quoted(key)), shown_bytes(value)});
}

}  // namespace

std::string describe_flags(uint8_t bits) {
    std::string names;
    uint8_t named = 0;
    for (const FlagName& f : FLAG_NAMES) {
        if (!(bits & f.bit)) continue;
        named |= f.bit;
        names += (names.empty() ? "" : ", ") + std::string(f.name);
    }
    if (const uint8_t rest = bits & ~named) names += (names.empty() ? "" : ", ") + ("unnamed bits " + hex_number(rest, 2));
    return hex_number(bits, 2) + " (" + (names.empty() ? "none" : names) + ")";
}

std::string describe_algorithm(Algorithm algorithm) {
    return std::string(name(algorithm)) + " (" + std::string(short_name(algorithm)) + ", id " + hex_number(id(algorithm), 4) +
           ")";
}

std::string describe_size(uint64_t bytes) {
    std::string out = std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    if (bytes >= 1024) out += " (" + human_bytes(static_cast<double>(bytes)) + ")";
    return out;
}

std::vector<ShownField> metadata_fields(const KivMetadata& m) {
    std::vector<ShownField> out;
    out.push_back({"encryption_params.iv", shown_bytes(m.enc_params.iv)});
    out.push_back({"encryption_params.tag", shown_bytes(m.enc_params.tag)});
    add_map(out, "encryption_params.params.", m.enc_params.params);
    if (m.kem_params) {
        out.push_back({"kem_params.public_key", shown_bytes(m.kem_params->public_key)});
        out.push_back({"kem_params.ciphertext", shown_bytes(m.kem_params->ciphertext)});
        add_map(out, "kem_params.params.", m.kem_params->params);
    }
    if (m.sig_params) {
        out.push_back({"signature_params.public_key", shown_bytes(m.sig_params->public_key)});
        out.push_back({"signature_params.signature", shown_bytes(m.sig_params->signature)});
        add_map(out, "signature_params.params.", m.sig_params->params);
    }
    if (m.compression_params) {
        out.push_back({"compression_params.algorithm", quoted(m.compression_params->algorithm)});
        out.push_back({"compression_params.level", std::to_string(m.compression_params->level)});
        out.push_back({"compression_params.original_size", std::to_string(m.compression_params->original_size)});
        add_map(out, "compression_params.params.", m.compression_params->params);
    }
    add_map(out, "custom.", m.custom);
    return out;
}

}  // namespace kiv::cli
