// What pack refuses in a metadata file although a reader takes it: a member
// the format does not name, where it names them all (the top level and each
// parameter record; params and custom hold names of the writer's choosing),
// a member given twice anywhere, and a parameter record, params or custom
// that is not an object.
//
// A reader ignores the first, keeps the last of the second and takes the
// third as absent or empty, so that it can read what newer writers add. In a
// file being packed each is a mistake that nothing would show: a misspelt
// "kem_param" gives a valid container without its KEM ciphertext, which can
// never be decrypted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kiv::cli {

// The first such member in text order, as "unknown member 'kem_param'",
// "member 'encryption_params.iv' given twice" or "member 'kem_params' is not
// an object" (each name in the path shown
// as shown_name() shows it). Nothing when there is none, and nothing for a
// text that is no JSON at all: the metadata reader says what is wrong there.
std::optional<std::string> strict_member_fault(std::span<const uint8_t> text);

}  // namespace kiv::cli
