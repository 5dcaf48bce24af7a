/* The C interface against the golden containers of tests/vectors (their
 * table comes from the generated vectors.h): every refusal with its exact
 * text, every accepted container read back and written again. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"
#include "kiv_binary_format.h"
#include "vector_files.h"
#include "vectors.h"

/* Whether `b` holds the bytes that `hex` spells. */
static int equals_hex(ByteBuffer b, const char* hex) {
    size_t i;
    /* The length test comes before the loop because each byte takes two digits: with 3 bytes,
       `hex` must have exactly 6 characters, so `hex + 2 * i` stays inside the string. A NULL on
       either side counts as a mismatch, even when the length is 0. */
    if (hex == NULL || b.data == NULL || strlen(hex) != 2 * b.len) return 0;
    for (i = 0; i < b.len; ++i) {
        unsigned int byte = 0;
        /* `%2x` stops after two digits, so for "0aff" the pass with i = 1 starts at offset 2 and
           reads ff, 255. */
        if (sscanf(hex + 2 * i, "%2x", &byte) != 1 || byte != b.data[i]) return 0;
    }
    return 1;
}

/* The structures of a canonical vector; the refusal of the others. */
static void check_structures(const KivBinaryFormat* handle, const struct kiv_test_vector* v) {
    char* enc_error = NULL;
    char* sig_error = NULL;
    /* Each call gets its own error pointer, starting at NULL, so a text left by one cannot be
       mistaken for the other's. */
    ByteBuffer enc = kiv_format_get_enc_structure(handle, NULL, 0, &enc_error);
    ByteBuffer sig = kiv_format_get_sig_structure(handle, NULL, 0, &sig_error);
    CHECK(kiv_format_is_canonical(handle) == v->canonical);
    if (v->canonical) {
        CHECK(equals_hex(enc, v->enc_structure) && enc_error == NULL);
        CHECK(equals_hex(sig, v->sig_structure) && sig_error == NULL);
    } else {
        const char* text = "Metadata validation error: Metadata is not in canonical form";
        CHECK(enc.data == NULL && enc_error != NULL && strcmp(enc_error, text) == 0);
        CHECK(sig.data == NULL && sig_error != NULL && strcmp(sig_error, text) == 0);
    }
    if (kiv_format_is_canonical(handle) != v->canonical) fprintf(stderr, "  %s: canonical?\n", v->file);
    kiv_free_buffer(enc);
    kiv_free_buffer(sig);
    kiv_free_string(enc_error);
    kiv_free_string(sig_error);
}

/* Reads one container and compares the outcome with its table row: the exact error text if it is
   refused, otherwise the fields, the rewritten bytes and the structures. */
static void check_vector(const struct kiv_test_vector* v) {
    size_t len = 0;
    uint8_t* bytes = read_vector_file(v->file, &len);
    char* error = NULL;
    KivBinaryFormat* handle;
    CHECK(bytes != NULL);
    if (bytes == NULL) return;
    handle = kiv_format_from_bytes_with_error(bytes, len, &error);
    if (!v->valid) {
        CHECK(handle == NULL && error != NULL && strcmp(error, v->error) == 0);
        if (error == NULL || strcmp(error, v->error) != 0) fprintf(stderr, "  %s: got %s\n", v->file, error);
    } else {
        size_t rewritten_len = 0;
        /* The expected output has its own file, so an accepted container need not be written back
           byte for byte as it was read. */
        uint8_t* rewritten = read_vector_file(v->rewritten_file, &rewritten_len);
        char* metadata = kiv_format_get_metadata_json(handle);
        ByteBuffer again = kiv_format_to_bytes(handle);
        CHECK(handle != NULL && error == NULL);
        CHECK(kiv_format_get_algorithm_id(handle) == v->algorithm_id);
        CHECK(kiv_format_get_flags(handle) == v->flags);
        CHECK(metadata != NULL && strcmp(metadata, v->metadata) == 0);
        /* Lengths are compared first, which keeps memcmp within both buffers. */
        CHECK(rewritten != NULL && again.len == rewritten_len && memcmp(again.data, rewritten, again.len) == 0);
        CHECK(kiv_format_get_total_size(handle) == rewritten_len);
        if (handle == NULL) fprintf(stderr, "  %s: refused with %s\n", v->file, error);
        check_structures(handle, v);
        kiv_free_buffer(again);
        kiv_free_string(metadata);
        /* This memory came from malloc in read_vector_file, so it goes to free() and not to a
           kiv_free function. */
        free(rewritten);
    }
    kiv_free_string(error);
    kiv_format_free(handle);
    /* The input is released after the handle, so it outlives every use of it here. */
    free(bytes);
}

int main(void) {
    size_t i;
    const size_t count = sizeof KIV_TEST_VECTORS / sizeof KIV_TEST_VECTORS[0];
    /* Without this floor, a table with few rows would pass after checking almost nothing. */
    CHECK(count >= 40);
    for (i = 0; i < count; ++i) check_vector(&KIV_TEST_VECTORS[i]);
    return finish("vectors_test");
}
