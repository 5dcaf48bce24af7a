// The exported functions. Each checks its pointers, converts its arguments
// into core values, calls one core operation and converts the result back;
// core errors become the sentinel return values, and where the caller asks
// for it (the *_with_error and *_with_metadata constructors), their texts.
// The streaming readers and writers are in stream_reader.cpp and
// stream_writer.cpp.
#include "c_api_support.hpp"

using namespace kiv::c_api;

namespace {

// A borrowed pointer and length, with nothing copied yet. The KEM parts travel as `const Input*`,
// where a null pointer means there are none.
struct Input {
    const uint8_t* bytes;
    size_t length;
};

// Copies the caller's bytes into metadata the record can own. The KEM parameters are set only when
// both parts are given; their third field starts empty, and the rest of the metadata keeps its
// defaults.
kiv::KivMetadata enc_metadata(Input iv, Input tag, const Input* kem_public_key, const Input* kem_ciphertext) {
    kiv::KivMetadata metadata;
    metadata.enc_params.iv = copy_in(iv.bytes, iv.length);
    metadata.enc_params.tag = copy_in(tag.bytes, tag.length);
    if (kem_public_key != nullptr && kem_ciphertext != nullptr) {
        metadata.kem_params = kiv::KemParameters{copy_in(kem_public_key->bytes, kem_public_key->length),
                                                 copy_in(kem_ciphertext->bytes, kem_ciphertext->length),
                                                 {}};
    }
    return metadata;
}

KivBinaryFormat* new_handle(uint16_t algorithm_id, Input iv, Input tag, const Input* kem_public_key,
                            const Input* kem_ciphertext, Input data) noexcept {
    // An unknown id ends here, before anything is copied or allocated; the caller gets just NULL,
    // since these constructors have no error argument.
    const auto algorithm = kiv::from_id(algorithm_id);
    if (!algorithm) return nullptr;
    // Built straight into the new handle, its metadata made in place and its
    // payload copied from the caller's memory to where the record keeps it:
    // the record is never moved.
    return guarded([&] {
        return new KivBinaryFormat{kiv::KivBinaryFormat::build_in_place(
            *algorithm, kiv::FormatFlags{}, [&] { return enc_metadata(iv, tag, kem_public_key, kem_ciphertext); },
            input_span(data.bytes, data.length))};
    });
}

}  // namespace

extern "C" {

KivBinaryFormat* kiv_format_new(uint16_t algorithm_id, const uint8_t* iv, size_t iv_len, const uint8_t* tag,
                                size_t tag_len, const uint8_t* data, size_t data_len) noexcept {
    // NULL `data` is refused even with `data_len` 0, so an empty payload still needs an address
    // here, unlike in kiv_format_new_with_metadata.
    if (iv == nullptr || tag == nullptr || data == nullptr) return nullptr;
    return new_handle(algorithm_id, {iv, iv_len}, {tag, tag_len}, nullptr, nullptr, {data, data_len});
}

KivBinaryFormat* kiv_format_new_with_kem(uint16_t algorithm_id, const uint8_t* iv, size_t iv_len,
                                         const uint8_t* tag, size_t tag_len, const uint8_t* kem_public_key,
                                         size_t kem_public_key_len, const uint8_t* kem_ciphertext,
                                         size_t kem_ciphertext_len, const uint8_t* data,
                                         size_t data_len) noexcept {
    if (iv == nullptr || tag == nullptr || kem_public_key == nullptr || kem_ciphertext == nullptr ||
        data == nullptr) {
        return nullptr;
    }
    // Named locals because new_handle takes their addresses; passing both is what makes
    // enc_metadata fill in the KEM parameters.
    const Input public_key{kem_public_key, kem_public_key_len};
    const Input ciphertext{kem_ciphertext, kem_ciphertext_len};
    return new_handle(algorithm_id, {iv, iv_len}, {tag, tag_len}, &public_key, &ciphertext, {data, data_len});
}

KivBinaryFormat* kiv_format_new_with_metadata(uint16_t algorithm_id, uint8_t flags, const char* metadata_json,
                                              size_t metadata_json_len, const uint8_t* data, size_t data_len,
                                              char** error) noexcept {
    // Built before the NULL checks so that `*error` is cleared on those paths too: a NULL argument
    // then returns NULL with no text, not a stale pointer.
    const ErrorText error_text(error);
    if (metadata_json == nullptr || (data == nullptr && data_len != 0)) return nullptr;
    return guarded([&]() -> KivBinaryFormat* {
        // Not const, because the metadata is moved out of it below once the description has been
        // accepted.
        auto described = read_description(algorithm_id, metadata_json, metadata_json_len);
        if (!described) return error_text.fail(described.error());
        return new KivBinaryFormat{kiv::KivBinaryFormat::build_in_place(
            described->algorithm, kiv::FormatFlags::from_bits(flags),
            [&] { return std::move(described->metadata); }, input_span(data, data_len))};
    });
}

KivBinaryFormat* kiv_format_from_bytes_with_error(const uint8_t* bytes, size_t len, char** error) noexcept {
    const ErrorText error_text(error);
    if (bytes == nullptr) return nullptr;
    return guarded([&]() -> KivBinaryFormat* {
        // A length above PTRDIFF_MAX aborts the process in checked_length instead of coming back
        // as an error text.
        auto record = kiv::KivBinaryFormat::from_bytes({bytes, checked_length(len)});
        if (!record) return error_text.fail(record.error());
        return new KivBinaryFormat{std::move(record).value()};
    });
}

KivBinaryFormat* kiv_format_from_bytes(const uint8_t* bytes, size_t len) noexcept {
    return kiv_format_from_bytes_with_error(bytes, len, nullptr);
}

ByteBuffer kiv_format_to_bytes(const KivBinaryFormat* handle) noexcept {
    if (handle == nullptr) return empty_buffer();
    return guarded([&] {
        // A record that prepare() refuses gives the same {NULL, 0, 0} buffer as a NULL handle; the
        // reason is not passed on.
        const auto prepared = handle->record.prepare();
        if (!prepared) return empty_buffer();
        // Written straight into the caller's buffer: no second full-size copy.
        const size_t size = checked_length(prepared->size());
        uint8_t* out = allocate(size);
        prepared->write_to({out, size});
        // Capacity repeats the size because kiv_free_buffer goes by it: an allocated buffer with
        // capacity 0 would not be released.
        return ByteBuffer{out, size, size};
    });
}

int kiv_format_validate(const KivBinaryFormat* handle) noexcept {
    if (handle == nullptr) return -1;
    // A validation error is reduced to -1, the same code as for a NULL handle.
    return guarded([&] { return handle->record.validate() ? 0 : -1; });
}

uint16_t kiv_format_get_algorithm_id(const KivBinaryFormat* handle) noexcept {
    return handle == nullptr ? 0 : kiv::id(handle->record.algorithm());
}

char* kiv_format_get_algorithm_name(const KivBinaryFormat* handle) noexcept {
    return handle == nullptr ? nullptr : new_string(kiv::name(handle->record.algorithm()));
}

uint8_t kiv_format_get_flags(const KivBinaryFormat* handle) noexcept {
    return handle == nullptr ? 0 : handle->record.flags().bits();
}

char* kiv_format_get_metadata_json(const KivBinaryFormat* handle) noexcept {
    // NULL has two meanings here: no handle, or a text longer than MAX_METADATA_LENGTH.
    return handle == nullptr ? nullptr : metadata_json_string(handle->record.metadata());
}

ByteBuffer kiv_format_get_data(const KivBinaryFormat* handle) noexcept {
    // The data pointer tells the cases apart: NULL for no handle, non-NULL with size 0 for an
    // empty payload.
    return handle == nullptr ? empty_buffer() : copy_out(handle->record.data());
}

size_t kiv_format_get_total_size(const KivBinaryFormat* handle) noexcept {
    if (handle == nullptr) return 0;
    return guarded([&] { return checked_length(handle->record.total_size()); });
}

// The handle came from new, so it must be released here and not with free(); deleting NULL does
// nothing.
void kiv_format_free(KivBinaryFormat* handle) noexcept { delete handle; }

void kiv_free_buffer(ByteBuffer buffer) noexcept {
    // An empty payload arrives as address 1 with capacity 0, which malloc never gave out, so the
    // capacity test keeps it from free(). A 5-byte copy has capacity 5 and is released.
    if (buffer.data != nullptr && buffer.capacity != 0) std::free(buffer.data);
}

// Matches the malloc in new_string; NULL is accepted and ignored.
void kiv_free_string(char* text) noexcept { std::free(text); }

// A fresh copy on each call, to be released with kiv_free_string.
char* kiv_get_version(void) noexcept { return new_string(KIV_VERSION); }

uint8_t kiv_get_binary_version(void) noexcept { return kiv::CONTAINER_VERSION; }

}  // extern "C"
