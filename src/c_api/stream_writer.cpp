// The streaming writer of the C face: a thin adapter over kiv::StreamWriter,
// whose bytes are to_bytes's by construction. The metadata text is read as
// kiv_format_new_with_metadata reads it; the adapter adds NULL checks,
// return codes, and a checksum that a repeated finish gives again.
#include <algorithm>
#include <optional>

#include "c_api_support.hpp"
#include "format/stream_writer.hpp"

using namespace kiv::c_api;

struct KivStreamWriter {
    kiv::StreamWriter writer;
    // Kept from the first successful finish(): the core writer's digest is
    // spent by it.
    std::optional<kiv::Digest> checksum;
};

extern "C" {

KivStreamWriter* kiv_stream_writer_new(uint16_t algorithm_id, uint8_t flags, const char* metadata_json,
                                       size_t metadata_json_len, uint64_t data_length, char** error) noexcept {
    const ErrorText error_text(error);
    if (metadata_json == nullptr) return nullptr;
    return guarded([&]() -> KivStreamWriter* {
        const auto described = read_description(algorithm_id, metadata_json, metadata_json_len);
        if (!described) return error_text.fail(described.error());
        auto writer = kiv::StreamWriter::start(described->algorithm, kiv::FormatFlags::from_bits(flags),
                                               described->metadata, data_length);
        if (!writer) return error_text.fail(writer.error());
        return new KivStreamWriter{std::move(writer).value(), std::nullopt};
    });
}

ByteBuffer kiv_stream_writer_head(const KivStreamWriter* handle) noexcept {
    return handle == nullptr ? empty_buffer() : copy_out(handle->writer.head());
}

int kiv_stream_writer_payload(KivStreamWriter* handle, const uint8_t* chunk, size_t len) noexcept {
    if (handle == nullptr || (chunk == nullptr && len != 0)) return CONTAINER_FAULT;
    // The core refuses only with a size fault: past the declared data length.
    return handle->writer.payload(input_span(chunk, len)) ? STREAM_OK : SIZE_FAULT;
}

int kiv_stream_writer_finish(KivStreamWriter* handle, uint8_t checksum[32]) noexcept {
    if (handle == nullptr || checksum == nullptr) return CONTAINER_FAULT;
    if (!handle->checksum) {
        auto digest = handle->writer.finish();
        if (!digest) return SIZE_FAULT;
        handle->checksum = *digest;
    }
    std::copy(handle->checksum->begin(), handle->checksum->end(), checksum);
    return STREAM_OK;
}

void kiv_stream_writer_free(KivStreamWriter* handle) noexcept { delete handle; }

}  // extern "C"
