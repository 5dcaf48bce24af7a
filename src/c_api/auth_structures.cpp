// The authentication structures of a record, for C callers. The streaming
// reader's are with the rest of it, in stream_reader.cpp.
#include "c_api_support.hpp"

using namespace kiv::c_api;

namespace {

using Structure = kiv::Result<kiv::Bytes> (kiv::KivBinaryFormat::*)(std::span<const uint8_t>) const;

// Shared body of the two exports below, which differ only in the member function passed as
// `structure`.
ByteBuffer record_structure(const KivBinaryFormat* handle, const uint8_t* external_aad, size_t external_aad_len,
                            char** error, Structure structure) noexcept {
    // Built before the argument check, so even a call refused there leaves NULL in `*error`
    // instead of a stale pointer.
    const ErrorText error_text(error);
    // A refused argument gives the empty buffer with no text; a failure of the structure itself
    // gives the same buffer with a text.
    if (handle == nullptr || (external_aad == nullptr && external_aad_len != 0)) return empty_buffer();
    return guarded([&] {
        return structure_buffer((handle->record.*structure)(input_span(external_aad, external_aad_len)), error_text);
    });
}

}  // namespace

extern "C" {

ByteBuffer kiv_format_get_enc_structure(const KivBinaryFormat* handle, const uint8_t* external_aad,
                                        size_t external_aad_len, char** error) noexcept {
    return record_structure(handle, external_aad, external_aad_len, error, &kiv::KivBinaryFormat::enc_structure);
}

ByteBuffer kiv_format_get_sig_structure(const KivBinaryFormat* handle, const uint8_t* external_aad,
                                        size_t external_aad_len, char** error) noexcept {
    return record_structure(handle, external_aad, external_aad_len, error, &kiv::KivBinaryFormat::sig_structure);
}

// Three-way answer: 1, 0, or -1 for a NULL handle. Since -1 counts as true in C, callers need to
// compare with 1.
int kiv_format_is_canonical(const KivBinaryFormat* handle) noexcept {
    if (handle == nullptr) return -1;
    return handle->record.canonical() ? 1 : 0;
}

}  // extern "C"
