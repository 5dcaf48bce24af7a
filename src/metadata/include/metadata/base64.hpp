// Base64 with the standard alphabet and '=' padding, as used for every byte
// string inside the metadata text. The decoder is strict: one canonical text
// per byte string, so that a container read and written again is unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bytes/bytes.hpp"

namespace kiv {

// Length of the padded text for `byte_count` bytes.
constexpr size_t base64_encoded_size(size_t byte_count) { return (byte_count + 2) / 3 * 4; }

// Appends the padded text of `bytes` to `out`.
void base64_encode(std::string& out, std::span<const uint8_t> bytes);
// Writes the padded text of `bytes`, base64_encoded_size(bytes.size()) bytes,
// at `out`.
void base64_encode_to(char* out, std::span<const uint8_t> bytes);

// Decodes `text` into `out` (replacing its contents). On a fault returns the
// description of the first one found, one of:
//   "Invalid symbol {byte}, offset {i}."      byte outside the alphabet, or an '=' before the end
//   "Invalid input length: {symbols}"          final group of a single symbol
//   "Invalid padding"                          missing or surplus '='
//   "Invalid last symbol {byte}, offset {i}."  non-zero unused bits in the last symbol
// Faults are looked for in that order; `out` is unspecified after a fault.
std::optional<std::string> base64_decode(std::string_view text, Bytes& out);

// Decodes `text` into `out` when it is the padded encoding of some bytes
// (what base64_decode accepts), and returns true; returns false for any
// other text, with `out` unspecified. Describes nothing (and so is quicker
// than base64_decode).
bool base64_decode_canonical(std::string_view text, Bytes& out);

}  // namespace kiv
