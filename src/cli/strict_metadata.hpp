// What pack refuses in a metadata file although a reader takes it: a member
// the format does not name, where it names them all (the top level and each
// parameter record; params and custom hold names of the writer's choosing),
// and a member given twice anywhere.
//
// A reader ignores the one and keeps the last of the other, so that it can
// read what newer writers add. In a file being packed either is a mistake
// that nothing would show: a misspelt "kem_param" gives a valid container
// without its KEM ciphertext, which can never be decrypted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kiv::cli {

// The first such member in text order, as "unknown member 'kem_param'" or
// "member 'encryption_params.iv' given twice" (each name in the path shown
// as shown_name() shows it). Nothing when there is none, and nothing for a
// text that is no JSON at all: the metadata reader says what is wrong there.
std::optional<std::string> strict_member_fault(std::span<const uint8_t> text);

}  // namespace kiv::cli
