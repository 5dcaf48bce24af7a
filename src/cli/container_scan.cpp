/*
 * Drives a StreamReader over an opened file and sorts the outcome into the ends of Scan. Bytes go
 * from the file into the caller's buffer, through feed(), and on to the payload sink; finish()
 * gives the verdict once the file has run out. Size faults become read failures, because they
 * speak of the file's length and not of its content.
 */
#include "container_scan.hpp"

#include <cerrno>
#include <cstring>

#include "progress.hpp"

namespace kiv::cli {
namespace {

Scan faulty(const CryptoError& fault, bool at_end) {
    Scan scan{Scan::End::Faulty, std::nullopt, fault, at_end, {}};
    return scan;
}

Scan read_failed(std::string message) { return Scan{Scan::End::ReadFailed, std::nullopt, std::nullopt, false, std::move(message)}; }

}  // namespace

Scan scan_container(InputFile& file, StreamReader& reader, ChunkBuffer& buffer, const std::string& label,
                    const std::function<bool(std::span<const uint8_t>)>& on_payload) {
    Progress progress(label, reader.sized() ? std::optional(reader.total_size()) : std::nullopt);
    for (;;) {
        const ptrdiff_t n = file.read_full(buffer.all());
        if (n < 0) return read_failed(std::strerror(errno));
        if (n == 0) break;
        auto step = reader.feed(buffer.all().first(static_cast<size_t>(n)));
        if (step.is_size_fault()) return read_failed(SIZE_CHANGED);
        if (step.is_container_fault()) return faulty(step.error(), false);
        // A chunk that lies wholly in the head yields no payload, and the sink is not called for
        // it.
        if (on_payload && !step->empty() && !on_payload(*step))
            return Scan{Scan::End::OutputFailed, std::nullopt, std::nullopt, false, {}};
        // Counts bytes read from the file, head included, to match the total given above.
        progress.advance(static_cast<uint64_t>(n));
    }
    auto verdict = reader.finish();
    if (verdict.is_size_fault()) return read_failed(SIZE_CHANGED);
    // Only a container whose framing all passed got as far as the checksum.
    if (verdict.is_container_fault()) return faulty(verdict.error(), reader.data_length().has_value());
    return Scan{Scan::End::Verified, std::move(verdict).value(), std::nullopt, false, {}};
}

}  // namespace kiv::cli
