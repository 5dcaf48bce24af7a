// How a record keeps its bytes.
//
// A record read by from_bytes() keeps only its payload. A record that was
// built (create(), with_flags(), build_in_place()) also keeps what it made
// for its checksum, so that writing it need not make that again:
//   - a container of at most SMALL_CONTAINER_LIMIT bytes is kept whole,
//     payload included: building one then allocates nothing of its own, and
//     writing it is one copy;
//   - otherwise the canonical metadata text, unless it is longer than
//     KEPT_TEXT_LIMIT (then it is made again when written, rather than held
//     twice).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bytes/bytes.hpp"
#include "format/binary_format.hpp"
#include "format/container_layout.hpp"
#include "fixed_fields.hpp"

namespace kiv {

// The members are KeptBytesMembers' (binary_format.hpp); this adds only what
// reads them, so that it fits the record's slot.
struct KeptBytes : KeptBytesMembers {
    static constexpr size_t KEPT_TEXT_LIMIT = size_t{1} << 20;

    // The container kept whole, or an empty span.
    std::span<const uint8_t> whole() const noexcept { return std::span(container).first(container_size); }

    std::span<const uint8_t> payload() const noexcept {
        if (container_size == 0) return data;
        const size_t offset = layout::offset_of(layout::DATA, kept_metadata_length(), 0);
        return std::span(container).subspan(offset, container_size - offset - CHECKSUM_SIZE);
    }

    // The canonical metadata text kept (in the whole container or on its
    // own), or an empty view.
    std::string_view kept_text() const noexcept {
        if (container_size == 0) return text;
        return {reinterpret_cast<const char*>(&container[layout::METADATA.offset]), kept_metadata_length()};
    }

private:
    // M, read from the container kept whole.
    uint32_t kept_metadata_length() const noexcept {
        return read_header(std::span(container).first<HEADER_SIZE>()).metadata_length;
    }
};

}  // namespace kiv
