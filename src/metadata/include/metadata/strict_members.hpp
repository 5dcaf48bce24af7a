// What a writer taking metadata from a user refuses although a reader takes
// it: a member the format does not name, where it names them all (the top
// level and each parameter record; params and custom hold names of the
// writer's choosing), a member given twice anywhere, and a parameter record,
// params or custom that is not an object.
//
// A reader ignores the first, keeps the last of the second and takes the
// third as absent or empty, so that it can read what newer writers add. In a
// text about to be packed each is a mistake that nothing would show: a
// misspelt "kem_param" gives a valid container without its KEM ciphertext,
// which can never be decrypted. `kiv pack`, KivMetadata.from_json(strict=True)
// and kiv_metadata_check_strict() refuse them with these texts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "metadata/metadata.hpp"

namespace kiv {

// The first such member in text order, as "unknown member 'kem_param'",
// "member 'encryption_params.iv' given twice" or "member 'kem_params' is not
// an object" (each name in the path shown as shown_name() shows it). Nothing
// when there is none, and nothing for a text that is no JSON at all: the
// metadata reader says what is wrong there.
std::optional<std::string> strict_member_fault(std::span<const uint8_t> text);

// The member check, then the metadata reader: the first fault's text (a
// member fault as above, else the reader's message, "Metadata validation
// error: ..."), or nothing when `out` (a new, default record) now holds the
// metadata. `out` is unspecified after a fault.
std::optional<std::string> read_metadata_strictly(std::span<const uint8_t> text, KivMetadata& out);

}  // namespace kiv
