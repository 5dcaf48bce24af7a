// A fast reader for metadata texts in exactly the form metadata_to_json
// writes, for the records most containers carry: encryption parameters and
// optionally key-encapsulation and signature parameters, every "params" map
// empty, no compression parameters and no custom fields. It takes fixed
// pieces of text as they come and decodes the base64 strings between them,
// with no JSON tree.
#pragma once

#include <cstdint>
#include <span>

#include "metadata/metadata.hpp"

namespace kiv {

// Reads `text` into `out` (a new record) and returns true when the text has
// that form; otherwise returns false, with `out` unspecified. A text it
// reads is valid JSON, holds each member once and nothing unknown, and its
// base64 is canonical, so the general reader makes the very same record of
// it; every other text is left to the general reader, faults included.
bool read_canonical_metadata(std::span<const uint8_t> text, KivMetadata& out);

}  // namespace kiv
