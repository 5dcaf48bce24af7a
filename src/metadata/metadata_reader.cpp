// From metadata text to records: strict JSON first, then a lenient reading of
// the optional parts (unknown members ignored, mistyped optional sets absent)
// and a strict one of the byte fields. Fields are decoded straight into the
// record that is returned.
#include "metadata_reader.hpp"

#include <array>
#include <utility>

#include "canonical_reader.hpp"
#include "metadata/json_reader.hpp"
#include "metadata/member_names.hpp"
#include "metadata/metadata.hpp"
#include "metadata_fields.hpp"

namespace kiv {
namespace {

// An optional parameter set counts only when its member is an object.
const JsonValue* as_object(const JsonValue* value) { return value != nullptr && value->is_object() ? value : nullptr; }

// A number written as a plain non-negative integer not above `max`; any other
// value (missing, another type, a sign, a fraction, an exponent, too large) is 0.
uint64_t unsigned_or_zero(const JsonValue* value, uint64_t max) {
    if (value == nullptr || value->kind != JsonValue::Kind::Number) return 0;
    uint64_t result = 0;
    for (char c : value->text) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<uint64_t>(c - '0');
        if (result > (max - digit) / 10) return 0;
        result = result * 10 + digit;
    }
    return result;
}

// The encryption, key-encapsulation and signature sets share one shape: two
// required byte fields read in a fixed order, then "params".
template <class Params>
Result<void> read_parameter_set(const JsonValue& object, const std::array<members::Member, 3>& names,
                                Bytes Params::*first, Bytes Params::*second, Params& out) {
    const auto [first_value, second_value, params] = find_members(object, names);
    if (auto read = decode_field(first_value, names[0].name, out.*first); !read) return read;
    if (auto read = decode_field(second_value, names[1].name, out.*second); !read) return read;
    return json_to_bytes_map(params, out.params);
}

template <class Params>
Result<void> read_optional_set(const JsonValue* member, const std::array<members::Member, 3>& names,
                               Bytes Params::*first, Bytes Params::*second, std::optional<Params>& out) {
    const JsonValue* object = as_object(member);
    if (object == nullptr) return {};
    return read_parameter_set(*object, names, first, second, out.emplace());
}

Result<void> read_compression(const JsonValue* member, std::optional<CompressionParameters>& out) {
    const JsonValue* object = as_object(member);
    if (object == nullptr) return {};
    const auto [algorithm, level, original_size, params] = find_members(*object, members::COMPRESSION_MEMBERS);
    CompressionParameters& c = out.emplace();
    if (algorithm != nullptr && algorithm->is_string()) c.algorithm = algorithm->text;
    c.level = static_cast<uint8_t>(unsigned_or_zero(level, 255));
    c.original_size = unsigned_or_zero(original_size, UINT64_MAX);
    return json_to_bytes_map(params, c.params);
}

Result<void> read_metadata(const JsonValue& root, KivMetadata& out) {
    if (!root.is_object()) return CryptoError::metadata_validation("Metadata must be a JSON object");
    const auto [encryption, kem, signature, compression, custom] = find_members(root, members::METADATA_MEMBERS);
    if (as_object(encryption) == nullptr) return CryptoError::metadata_validation("Missing " + std::string(members::ENCRYPTION_PARAMS));
    if (auto read = read_parameter_set(*encryption, members::ENCRYPTION_MEMBERS, &EncParameters::iv,
                                       &EncParameters::tag, out.enc_params);
        !read)
        return read;
    if (auto read = read_optional_set(kem, members::KEM_MEMBERS, &KemParameters::public_key,
                                      &KemParameters::ciphertext, out.kem_params);
        !read)
        return read;
    if (auto read = read_optional_set(signature, members::SIGNATURE_MEMBERS, &SigParameters::public_key,
                                      &SigParameters::signature, out.sig_params);
        !read)
        return read;
    if (auto read = read_compression(compression, out.compression_params); !read) return read;
    return json_to_bytes_map(custom, out.custom);
}

}  // namespace

Result<void> read_general_metadata(std::span<const uint8_t> text, KivMetadata& out) {
    JsonDocument document;
    if (auto fault = read_json(text, document))
        return CryptoError::metadata_validation("Invalid metadata JSON: " + fault->text());
    return read_metadata(document.root(), out);
}

Result<void> json_to_metadata(std::span<const uint8_t> text, KivMetadata& out) {
    // Texts this library wrote, the usual case, have a fast reader of their
    // own; everything else, and every fault, is the general reader's.
    if (read_canonical_metadata(text, out)) return {};
    out = KivMetadata{};
    return read_general_metadata(text, out);
}

Result<bool> json_to_metadata_noting_form(std::span<const uint8_t> text, KivMetadata& out) {
    // The fast reader takes canonical texts only; a text it leaves to the
    // general reader may still be canonical (maps, custom members,
    // compression), which only writing the record again can tell.
    if (read_canonical_metadata(text, out)) return true;
    out = KivMetadata{};
    if (auto read = read_general_metadata(text, out); !read) return std::move(read).error();
    const std::string canonical = metadata_to_json(out);
    return std::string_view(reinterpret_cast<const char*>(text.data()), text.size()) == canonical;
}

Result<KivMetadata> json_to_metadata(std::span<const uint8_t> text) {
    KivMetadata metadata;
    if (auto read = json_to_metadata(text, metadata); !read) return std::move(read).error();
    return metadata;
}

}  // namespace kiv
