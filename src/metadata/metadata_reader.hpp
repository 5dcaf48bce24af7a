// The general metadata reader behind json_to_metadata (which tries the
// reader of canonical texts first): strict JSON into a tree, then the
// records read from the tree.
#pragma once

#include <cstdint>
#include <span>

#include "error/result.hpp"
#include "metadata/metadata.hpp"

namespace kiv {

// Reads any metadata text into `out` (a new record), or reports its first
// fault; `out` is unspecified after a failure.
Result<void> read_general_metadata(std::span<const uint8_t> text, KivMetadata& out);

}  // namespace kiv
