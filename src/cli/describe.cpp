/*
 * Turns flags, algorithm, sizes and metadata into text for people. metadata_fields walks the
 * metadata records in a fixed order and sends byte strings through shown_bytes and maps through
 * add_map, so the same kind of value looks alike wherever it stands. Nothing is kept between
 * calls.
 */
#include "describe.hpp"

#include <span>
#include <string_view>

#include "byte_sizes.hpp"
#include "bytes/hex.hpp"
#include "format/format_flags.hpp"
#include "metadata/base64.hpp"
#include "metadata/member_names.hpp"
#include "metadata/shown_name.hpp"

namespace kiv::cli {
namespace {

// A byte string longer than this shows only its ends: a 1184-byte public key
// would otherwise be one line of 1,580 characters.
constexpr size_t SHOWN_WHOLE = 48;
// Each end: 24 bytes are exactly 32 base64 characters, with no padding.
constexpr size_t SHOWN_END = 24;

// base64_encode appends to `out`, which is why both ends can be written into one string.
std::string shown_bytes(const Bytes& bytes) {
    std::string out;
    // At 48 bytes the whole value is shown as 64 characters. At 49 the first and last 24 are shown
    // and one byte is left out, so the two ends never overlap.
    if (bytes.size() > SHOWN_WHOLE) {
        const std::span<const uint8_t> all(bytes);
        base64_encode(out, all.first(SHOWN_END));
        out += " \u2026 ";
        base64_encode(out, all.last(SHOWN_END));
    } else {
        base64_encode(out, bytes);
    }
    // An empty value has no base64 text and shows as "(0 bytes)", without a leading space.
    if (!out.empty()) out += ' ';
    out.append("(").append(std::to_string(bytes.size())).append(bytes.size() == 1 ? " byte)" : " bytes)");
    return out;
}

// "encryption_params.iv"
std::string path(std::string_view record, std::string_view member) {
    return std::string(record) + "." + std::string(member);
}

void add_map(std::vector<ShownField>& out, const std::string& prefix, const ByteMap& map) {
    // In byte order of the keys, as the map holds them.
    for (const auto& [key, value] : map) out.push_back({prefix + "." + shown_name(key), shown_bytes(value)});
}

}  // namespace

std::string describe_flags(uint8_t bits) {
    std::string names;
    // Collects the bits that found a name, so that the rest can still be shown. For 0x15 the names
    // cover 0x05 and 0x10 is left, giving "0x15 (compression, additional-auth, unnamed bits
    // 0x10)".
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
    // Below 1024 the rounded form would only repeat the count. 1024 itself gives "1024 bytes (1.0
    // KiB)".
    if (bytes >= 1024) out += " (" + human_bytes(static_cast<double>(bytes)) + ")";
    return out;
}

std::vector<ShownField> metadata_fields(const KivMetadata& m) {
    using namespace members;
    std::vector<ShownField> out;
    out.push_back({path(ENCRYPTION_PARAMS, IV), shown_bytes(m.enc_params.iv)});
    out.push_back({path(ENCRYPTION_PARAMS, TAG), shown_bytes(m.enc_params.tag)});
    add_map(out, path(ENCRYPTION_PARAMS, PARAMS), m.enc_params.params);
    // An absent optional record adds no lines at all, whereas an empty byte string in a present
    // one still gets its line.
    if (m.kem_params) {
        out.push_back({path(KEM_PARAMS, PUBLIC_KEY), shown_bytes(m.kem_params->public_key)});
        out.push_back({path(KEM_PARAMS, CIPHERTEXT), shown_bytes(m.kem_params->ciphertext)});
        add_map(out, path(KEM_PARAMS, PARAMS), m.kem_params->params);
    }
    if (m.sig_params) {
        out.push_back({path(SIGNATURE_PARAMS, PUBLIC_KEY), shown_bytes(m.sig_params->public_key)});
        out.push_back({path(SIGNATURE_PARAMS, SIGNATURE), shown_bytes(m.sig_params->signature)});
        add_map(out, path(SIGNATURE_PARAMS, PARAMS), m.sig_params->params);
    }
    if (m.compression_params) {
        const CompressionParameters& c = *m.compression_params;
        // This text comes from the container, so it is quoted before it can reach a terminal.
        out.push_back({path(COMPRESSION_PARAMS, ALGORITHM), quoted_ascii(c.algorithm)});
        out.push_back({path(COMPRESSION_PARAMS, LEVEL), std::to_string(c.level)});
        out.push_back({path(COMPRESSION_PARAMS, ORIGINAL_SIZE), std::to_string(c.original_size)});
        add_map(out, path(COMPRESSION_PARAMS, PARAMS), c.params);
    }
    add_map(out, std::string(CUSTOM), m.custom);
    return out;
}

}  // namespace kiv::cli
