// From metadata text to records: strict JSON first, then a lenient reading of
// the optional parts (unknown members ignored, mistyped optional sets absent)
// and a strict one of the byte fields.
#include <utility>

#include "metadata/json_reader.hpp"
#include "metadata/metadata.hpp"
#include "metadata_fields.hpp"

namespace kiv {
namespace {

// An optional parameter set counts only when its member is an object.
const JsonValue* object_member(const JsonValue& parent, std::string_view name) {
    const JsonValue* value = parent.find(name);
    return value != nullptr && value->is_object() ? value : nullptr;
}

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
Result<Params> read_parameter_set(const JsonValue& object, const char* first_name, Bytes Params::*first,
                                  const char* second_name, Bytes Params::*second) {
    Params params;
    auto first_bytes = decode_field(object, first_name);
    if (!first_bytes) return std::move(first_bytes).error();
    params.*first = std::move(first_bytes).value();
    auto second_bytes = decode_field(object, second_name);
    if (!second_bytes) return std::move(second_bytes).error();
    params.*second = std::move(second_bytes).value();
    auto map = json_to_bytes_map(object.find("params"));
    if (!map) return std::move(map).error();
    params.params = std::move(map).value();
    return params;
}

template <class Params>
Result<std::optional<Params>> read_optional_set(const JsonValue& root, std::string_view member,
                                                const char* first_name, Bytes Params::*first,
                                                const char* second_name, Bytes Params::*second) {
    const JsonValue* object = object_member(root, member);
    if (object == nullptr) return std::optional<Params>();
    auto params = read_parameter_set(*object, first_name, first, second_name, second);
    if (!params) return std::move(params).error();
    return std::optional<Params>(std::move(params).value());
}

Result<std::optional<CompressionParameters>> read_compression(const JsonValue& root) {
    const JsonValue* object = object_member(root, "compression_params");
    if (object == nullptr) return std::optional<CompressionParameters>();
    CompressionParameters c;
    if (const JsonValue* algorithm = object->find("algorithm"); algorithm != nullptr && algorithm->is_string())
        c.algorithm = algorithm->text;
    c.level = static_cast<uint8_t>(unsigned_or_zero(object->find("level"), 255));
    c.original_size = unsigned_or_zero(object->find("original_size"), UINT64_MAX);
    auto map = json_to_bytes_map(object->find("params"));
    if (!map) return std::move(map).error();
    c.params = std::move(map).value();
    return std::optional<CompressionParameters>(std::move(c));
}

}  // namespace

Result<KivMetadata> json_to_metadata(std::span<const uint8_t> text) {
    JsonValue root;
    if (auto fault = read_json(text, root))
        return CryptoError::metadata_validation("Invalid metadata JSON: " + fault->text());
    if (!root.is_object()) return CryptoError::metadata_validation("Metadata must be a JSON object");
    const JsonValue* encryption = object_member(root, "encryption_params");
    if (encryption == nullptr) return CryptoError::metadata_validation("Missing encryption_params");

    KivMetadata metadata;
    auto enc = read_parameter_set(*encryption, "iv", &EncParameters::iv, "tag", &EncParameters::tag);
    if (!enc) return std::move(enc).error();
    metadata.enc_params = std::move(enc).value();

    auto kem = read_optional_set(root, "kem_params", "public_key", &KemParameters::public_key, "ciphertext",
                                 &KemParameters::ciphertext);
    if (!kem) return std::move(kem).error();
    metadata.kem_params = std::move(kem).value();

    auto sig = read_optional_set(root, "signature_params", "public_key", &SigParameters::public_key, "signature",
                                 &SigParameters::signature);
    if (!sig) return std::move(sig).error();
    metadata.sig_params = std::move(sig).value();

    auto compression = read_compression(root);
    if (!compression) return std::move(compression).error();
    metadata.compression_params = std::move(compression).value();

    auto custom = json_to_bytes_map(root.find("custom"));
    if (!custom) return std::move(custom).error();
    metadata.custom = std::move(custom).value();
    return metadata;
}

}  // namespace kiv
