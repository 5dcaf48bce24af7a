// Metadata records carried by every container, and their canonical JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <map>
#include <vector>

#include "bytes/bytes.hpp"
#include "error/result.hpp"

namespace kiv {

// Kept in byte order of the keys, the order the JSON form is written in.
using ByteMap = std::map<std::string, Bytes>;

struct EncParameters {
    Bytes iv;
    Bytes tag;
    ByteMap params;
    bool operator==(const EncParameters&) const = default;
};

struct KemParameters {
    Bytes public_key;
    Bytes ciphertext;
    ByteMap params;
    bool operator==(const KemParameters&) const = default;
};

struct SigParameters {
    Bytes public_key;
    Bytes signature;
    ByteMap params;
    bool operator==(const SigParameters&) const = default;
};

struct CompressionParameters {
    std::string algorithm;
    uint8_t level = 0;
    uint64_t original_size = 0;
    ByteMap params;
    bool operator==(const CompressionParameters&) const = default;
};

struct KivMetadata {
    EncParameters enc_params;
    std::optional<KemParameters> kem_params;
    std::optional<SigParameters> sig_params;
    std::optional<CompressionParameters> compression_params;
    ByteMap custom;
    bool operator==(const KivMetadata&) const = default;
};

// Canonical compact JSON text: members sorted by byte order at every level.
// Never fails. The text is UTF-8 bytes held in a std::string.
std::string metadata_to_json(const KivMetadata& metadata);
// Appends the same text to `out` (lets callers reuse a buffer).
void append_metadata_json(std::string& out, const KivMetadata& metadata);
// Writes the same text into `room` when it fits there and returns its
// length; otherwise appends it to `spill` and returns nothing (what `room`
// holds is then unspecified).
std::optional<size_t> write_metadata_json(std::span<char> room, std::string& spill, const KivMetadata& metadata);

// Byte fields a text can be written with as empty, whatever they hold: a
// text that an AEAD takes as associated data, or that a signature covers,
// cannot hold the tag or the signature made over it.
struct EmptiedFields {
    bool tag = false;        // encryption_params.tag
    bool signature = false;  // signature_params.signature (when present)
};
// Appends the canonical text of `metadata` as if the fields `emptied` names
// were empty.
void append_metadata_json(std::string& out, const KivMetadata& metadata, EmptiedFields emptied);

// The JSON object text of one map: its keys as member names in byte order,
// its values as base64 texts.
std::string bytes_map_to_json(const ByteMap& map);

// Strict reader of exactly the given bytes. Every error is MetadataValidation.
Result<KivMetadata> json_to_metadata(std::span<const uint8_t> text);
// The same, read into `out`, which must be a new (default) record: spares
// the caller moving a record into its place. `out` is unspecified after a
// failure.
Result<void> json_to_metadata(std::span<const uint8_t> text, KivMetadata& out);
// The same, and whether `text` is byte for byte the canonical text of the
// record read (no other white space, member order, escapes, duplicated or
// unknown members, or other spellings of a value).
Result<bool> json_to_metadata_noting_form(std::span<const uint8_t> text, KivMetadata& out);

}  // namespace kiv
