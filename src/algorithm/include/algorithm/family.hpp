// What the registry says of an algorithm beyond its names: the family it
// belongs to and, for the standardised parameter sets, the NIST post-quantum
// security category. The library performs none of these schemes; these facts
// only help a reader choose an id.
#pragma once

#include <optional>
#include <string_view>

#include "algorithm/algorithm.hpp"

namespace kiv {

// The family's name ("ML-KEM", "Max Secure"); static storage, NUL-terminated.
// Mostly one family per id group, but ML-KEM-1024 (0x0202) is an ML-KEM
// parameter set although its id sits in the post-quantum group.
std::string_view family(Algorithm a) noexcept;

// The NIST security category (1 to 5) of a standardised parameter set
// (ML-KEM, ML-DSA, SLH-DSA, HQC); nullopt for every scheme that defines none,
// including the registry's own composites and the FN-DSA variants.
std::optional<int> nist_category(Algorithm a) noexcept;

}  // namespace kiv
