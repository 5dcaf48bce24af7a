// The streaming reader of the C face: a thin adapter over kiv::StreamReader,
// whose verdicts and texts are from_bytes's by construction. The adapter adds
// only what a C caller needs besides: NULL checks, return codes, and the
// head kept readable after a successful finish.
#include <algorithm>
#include <optional>

#include "c_api_support.hpp"
#include "format/auth_structures.hpp"
#include "format/stream_reader.hpp"

using namespace kiv::c_api;

struct KivStreamReader {
    explicit KivStreamReader(std::optional<uint64_t> total_size) : reader(total_size) {}

    kiv::StreamReader reader;
    // The container once finish() has accepted it. The core reader gives its
    // metadata away then (and can give a verdict only once), so the getters
    // and a repeated finish read it from here.
    std::optional<kiv::StreamedContainer> accepted;
};

namespace {

// What the getters report: the head as far as it has passed its checks, or
// the accepted container.
struct Head {
    uint16_t algorithm_id;
    kiv::FormatFlags flags;
    const kiv::KivMetadata* metadata;
    uint64_t data_length;
    uint32_t metadata_length;
};

std::optional<Head> head_of(const KivStreamReader* handle) noexcept {
    if (handle == nullptr) return std::nullopt;
    if (handle->accepted) {
        const kiv::StreamedContainer& c = *handle->accepted;
        return Head{c.header.algorithm_id, c.header.flags, &c.metadata, c.data_length, c.header.metadata_length};
    }
    // The data length is the last part of the head to pass its checks.
    const kiv::StreamReader& reader = handle->reader;
    if (!reader.data_length()) return std::nullopt;
    return Head{reader.header()->algorithm_id, reader.header()->flags, reader.metadata(), *reader.data_length(),
                reader.header()->metadata_length};
}

}  // namespace

extern "C" {

KivStreamReader* kiv_stream_reader_new(uint64_t total_size) noexcept {
    return guarded([&] { return new KivStreamReader(total_size); });
}

KivStreamReader* kiv_stream_reader_new_unsized(void) noexcept {
    return guarded([&] { return new KivStreamReader(std::nullopt); });
}

int kiv_stream_reader_set_max_metadata_length(KivStreamReader* handle, uint64_t max_length) noexcept {
    if (handle == nullptr) return CONTAINER_FAULT;
    return handle->reader.set_max_metadata_length(max_length) ? STREAM_OK : CONTAINER_FAULT;
}

int kiv_stream_reader_feed(KivStreamReader* handle, const uint8_t* chunk, size_t len, const uint8_t** payload,
                           size_t* payload_len, char** error) noexcept {
    const ErrorText error_text(error);
    if (payload != nullptr) *payload = nullptr;
    if (payload_len != nullptr) *payload_len = 0;
    if (handle == nullptr || (chunk == nullptr && len != 0)) return CONTAINER_FAULT;
    return guarded([&] {
        auto step = handle->reader.feed(input_span(chunk, len));
        if (!step) return failure_code(step, error_text);
        if (!step->empty()) {
            if (payload != nullptr) *payload = step->data();
            if (payload_len != nullptr) *payload_len = step->size();
        }
        return STREAM_OK;
    });
}

int kiv_stream_reader_has_head(const KivStreamReader* handle) noexcept { return head_of(handle) ? 1 : 0; }

uint16_t kiv_stream_reader_get_algorithm_id(const KivStreamReader* handle) noexcept {
    const auto head = head_of(handle);
    return head ? head->algorithm_id : 0;
}

uint8_t kiv_stream_reader_get_flags(const KivStreamReader* handle) noexcept {
    const auto head = head_of(handle);
    return head ? head->flags.bits() : 0;
}

char* kiv_stream_reader_get_metadata_json(const KivStreamReader* handle) noexcept {
    const auto head = head_of(handle);
    return head ? metadata_json_string(*head->metadata) : nullptr;
}

uint64_t kiv_stream_reader_get_data_length(const KivStreamReader* handle) noexcept {
    const auto head = head_of(handle);
    return head ? head->data_length : 0;
}

uint32_t kiv_stream_reader_get_metadata_length(const KivStreamReader* handle) noexcept {
    const auto head = head_of(handle);
    return head ? head->metadata_length : 0;
}

int kiv_stream_reader_get_checksum(const KivStreamReader* handle, uint8_t out[32]) noexcept {
    if (handle == nullptr || out == nullptr) return CONTAINER_FAULT;
    const auto checksum = handle->reader.checksum();
    if (!checksum) return CONTAINER_FAULT;
    std::copy(checksum->begin(), checksum->end(), out);
    return STREAM_OK;
}

int kiv_stream_reader_finish(KivStreamReader* handle, char** error) noexcept {
    const ErrorText error_text(error);
    if (handle == nullptr) return CONTAINER_FAULT;
    if (handle->accepted) return STREAM_OK;
    return guarded([&] {
        auto verdict = handle->reader.finish();
        if (!verdict) return failure_code(verdict, error_text);
        handle->accepted = std::move(verdict).value();
        return STREAM_OK;
    });
}

void kiv_stream_reader_free(KivStreamReader* handle) noexcept { delete handle; }

}  // extern "C"

// The authentication structures of the head, the same bytes as the record's.
namespace {

using HeadStructure = kiv::Result<kiv::Bytes> (*)(const kiv::AuthenticatedHead&, std::span<const uint8_t> aad,
                                                  uint64_t data_length);

ByteBuffer head_structure(const KivStreamReader* handle, const uint8_t* external_aad, size_t external_aad_len,
                          char** error, HeadStructure make) noexcept {
    const ErrorText error_text(error);
    if (handle == nullptr || (external_aad == nullptr && external_aad_len != 0)) return empty_buffer();
    return guarded([&] {
        const auto head = kiv::streamed_head(handle->reader, handle->accepted ? &*handle->accepted : nullptr);
        if (!head) return empty_buffer();  // not yet in: nothing to authenticate
        const uint64_t data_length = head_of(handle)->data_length;
        return structure_buffer(make(*head, input_span(external_aad, external_aad_len), data_length), error_text);
    });
}

}  // namespace

extern "C" {

ByteBuffer kiv_stream_reader_get_enc_structure(const KivStreamReader* handle, const uint8_t* external_aad,
                                               size_t external_aad_len, char** error) noexcept {
    return head_structure(handle, external_aad, external_aad_len, error,
                          [](const kiv::AuthenticatedHead& head, std::span<const uint8_t> aad, uint64_t) {
                              return kiv::make_enc_structure(head, aad);
                          });
}

ByteBuffer kiv_stream_reader_get_sig_structure_prefix(const KivStreamReader* handle, const uint8_t* external_aad,
                                                      size_t external_aad_len, char** error) noexcept {
    return head_structure(handle, external_aad, external_aad_len, error,
                          [](const kiv::AuthenticatedHead& head, std::span<const uint8_t> aad, uint64_t data_length) {
                              return kiv::make_sig_structure_prefix(head, aad, data_length, 0);
                          });
}

int kiv_stream_reader_is_canonical(const KivStreamReader* handle) noexcept {
    if (handle == nullptr) return -1;
    return head_of(handle) && handle->reader.canonical().value_or(false) ? 1 : 0;
}

}  // extern "C"
