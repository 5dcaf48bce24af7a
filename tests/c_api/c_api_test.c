/* The C interface as a C program sees it: compiled as C11 against the public
 * header only, linked to the shared library. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"
#include "kiv_binary_format.h"


/* Builds records through the exported functions, turns them into container bytes and back, and
   compares ids, names, payloads and sizes at both ends. Refused inputs are tried along the way:
   NULL pointers, unknown ids, cut or altered bytes. The three arrays here are the usual arguments,
   and the tests only read them. A failed CHECK is counted and the test runs on, so later calls may
   receive a NULL handle or an empty buffer. Each test releases what it obtained, strings, buffers
   and handles each through their own function. */
static const uint8_t iv[] = {1, 2, 3, 4};
static const uint8_t tag[] = {5, 6};
static const uint8_t payload[] = {10, 20, 30, 40, 50};

/* Plain byte search, since container bytes are not NUL-terminated text. Comparing i + n with
   b.len, rather than i with b.len - n, avoids unsigned wrap-around when the needle is longer than
   the buffer. A NULL buffer contains nothing. */
static int contains(ByteBuffer b, const char* needle) {
    size_t n = strlen(needle), i;
    for (i = 0; b.data != NULL && i + n <= b.len; ++i) {
        if (memcmp(b.data + i, needle, n) == 0) return 1;
    }
    return 0;
}

/* The shape that stands for "no result": a NULL handle, a refused argument or a record that cannot
   be written. */
static int is_empty(ByteBuffer b) { return b.data == NULL && b.len == 0 && b.capacity == 0; }
/* The shape of a payload that exists but has no bytes. The pointer value 1 only tells it apart
   from the empty buffer above; it must never be dereferenced. */
static int is_zero_length(ByteBuffer b) { return b.data == (uint8_t*)1 && b.len == 0 && b.capacity == 0; }

static void test_null_rules(void) {
    const uint8_t* none = NULL;
    ByteBuffer empty = {NULL, 0, 0};
    /* A NULL pointer is refused even with length 0. An empty field is passed as a non-NULL pointer
       with length 0, as the round-trip test does for its tag. */
    CHECK(kiv_format_new(KIV_ALGORITHM_ML_KEM_768, none, 0, tag, 2, payload, 5) == NULL);
    CHECK(kiv_format_new(KIV_ALGORITHM_ML_KEM_768, iv, 4, none, 0, payload, 5) == NULL);
    CHECK(kiv_format_new(KIV_ALGORITHM_ML_KEM_768, iv, 4, tag, 2, none, 0) == NULL);
    CHECK(kiv_format_new_with_kem(KIV_ALGORITHM_ML_KEM_768, iv, 4, tag, 2, none, 0, iv, 4, payload, 5) == NULL);
    CHECK(kiv_format_new_with_kem(KIV_ALGORITHM_ML_KEM_768, iv, 4, tag, 2, iv, 4, none, 0, payload, 5) == NULL);
    CHECK(kiv_format_from_bytes(NULL, 0) == NULL);
    /* A plausible length must not get the NULL pointer read; 117 is the size of the container
       built in the round-trip test. */
    CHECK(kiv_format_from_bytes(NULL, 117) == NULL);

    CHECK(is_empty(kiv_format_to_bytes(NULL)));
    CHECK(is_empty(kiv_format_get_data(NULL)));
    CHECK(kiv_format_validate(NULL) == -1);
    CHECK(kiv_format_get_algorithm_id(NULL) == 0);
    CHECK(kiv_format_get_algorithm_name(NULL) == NULL);
    CHECK(kiv_format_get_total_size(NULL) == 0);
    kiv_format_free(NULL);
    kiv_free_string(NULL);
    kiv_free_buffer(empty);
}

/* Both constructors must refuse an unregistered id even though every other argument is acceptable. */
static void test_unknown_ids(void) {
    const uint16_t unknown[] = {0x0000, 0x0052, 0x0307, 0xFFFF};
    size_t i;
    for (i = 0; i < sizeof unknown / sizeof unknown[0]; ++i) {
        CHECK(kiv_format_new(unknown[i], iv, 4, tag, 2, payload, 5) == NULL);
        CHECK(kiv_format_new_with_kem(unknown[i], iv, 4, tag, 2, iv, 4, tag, 2, payload, 5) == NULL);
    }
}

static void test_every_constant_makes_a_handle(void) {
#define KIV_CONSTANT_ID(name, id, display) KIV_ALGORITHM_##name,
    /* The header's list macro applies KIV_CONSTANT_ID to each row, so a new constant joins this
       array by itself. The array cannot be static: the constants are exported objects, and C wants
       constant expressions in a static initializer. */
    const uint16_t ids[] = {KIV_ALGORITHM_CONSTANTS(KIV_CONSTANT_ID)};
#undef KIV_CONSTANT_ID
    size_t i;
    /* Must be changed together with the header's list, as must the same count in
       constants_test.cpp. */
    CHECK(sizeof ids / sizeof ids[0] == 24);
    for (i = 0; i < sizeof ids / sizeof ids[0]; ++i) {
        KivBinaryFormat* handle = kiv_format_new(ids[i], iv, 4, tag, 2, payload, 5);
        CHECK(handle != NULL);
        CHECK(kiv_format_get_algorithm_id(handle) == ids[i]);
        kiv_format_free(handle);
    }
}

static void test_round_trip_and_outliving_results(void) {
    KivBinaryFormat* handle = kiv_format_new(KIV_ALGORITHM_ML_KEM_768, iv, 4, (const uint8_t*)"", 0, payload, 5);
    ByteBuffer bytes = kiv_format_to_bytes(handle);
    char* name = kiv_format_get_algorithm_name(handle);
    ByteBuffer data = kiv_format_get_data(handle);
    KivBinaryFormat* back;
    ByteBuffer back_data;
    char* back_name;

    CHECK(handle != NULL);
    CHECK(kiv_format_validate(handle) == 0);
    /* 12 bytes of header, 60 of metadata, 8 of data length, 5 of payload and 32 of checksum make
       117. */
    CHECK(bytes.data != NULL && bytes.len == 117 && bytes.capacity >= bytes.len);
    CHECK(kiv_format_get_total_size(handle) == bytes.len);
    /* Numbers are little-endian: 01 07 is the id 0x0701, and 3c 00 00 00 is the metadata length
       60. */
    CHECK(bytes.len >= 12 && memcmp(bytes.data, "KIV\x01\x01\x01\x07\x00\x3c\x00\x00\x00", 12) == 0);
    kiv_format_free(handle); /* everything below was obtained from it and outlives it */

    CHECK(name != NULL && strcmp(name, "ML-KEM-768") == 0);
    CHECK(data.len == 5 && data.capacity == 5 && memcmp(data.data, payload, 5) == 0);

    back = kiv_format_from_bytes(bytes.data, bytes.len);
    CHECK(back != NULL);
    CHECK(kiv_format_get_algorithm_id(back) == KIV_ALGORITHM_ML_KEM_768);
    CHECK(kiv_format_get_total_size(back) == bytes.len);
    CHECK(kiv_format_validate(back) == 0);
    back_data = kiv_format_get_data(back);
    CHECK(back_data.len == 5 && memcmp(back_data.data, payload, 5) == 0);
    back_name = kiv_format_get_algorithm_name(back);
    /* Different addresses prove separate copies only because name has not been released yet;
       otherwise the allocator could hand out the same address again. */
    CHECK(back_name != NULL && back_name != name && strcmp(back_name, name) == 0);
    {
        ByteBuffer again = kiv_format_to_bytes(back);
        /* Writing a record that was read back must reproduce the container byte for byte. */
        CHECK(again.len == bytes.len && memcmp(again.data, bytes.data, bytes.len) == 0);
        kiv_free_buffer(again);
    }
    kiv_format_free(back);

    kiv_free_string(back_name);
    kiv_free_string(name);
    kiv_free_buffer(back_data);
    kiv_free_buffer(data);
    kiv_free_buffer(bytes);
}

static void test_with_kem(void) {
    const uint8_t public_key[] = {7, 7, 7};
    const uint8_t ciphertext[] = {8};
    KivBinaryFormat* handle =
        kiv_format_new_with_kem(KIV_ALGORITHM_HQC_256, iv, 4, tag, 2, public_key, 3, ciphertext, 1, payload, 5);
    KivBinaryFormat* plain = kiv_format_new(KIV_ALGORITHM_HQC_256, iv, 4, tag, 2, payload, 5);
    ByteBuffer bytes = kiv_format_to_bytes(handle);
    ByteBuffer plain_bytes = kiv_format_to_bytes(plain);
    KivBinaryFormat* back = kiv_format_from_bytes(bytes.data, bytes.len);
    CHECK(handle != NULL && back != NULL);
    /* Binary fields appear as base64: 7,7,7 becomes BwcH and the single byte 8 becomes CA==. The
       search text also fixes the order of the members and the absence of spaces. */
    CHECK(contains(bytes, "\"kem_params\":{\"ciphertext\":\"CA==\",\"params\":{},\"public_key\":\"BwcH\"}"));
    CHECK(!contains(plain_bytes, "kem_params"));
    CHECK(kiv_format_get_total_size(back) == bytes.len);
    CHECK(kiv_format_get_algorithm_id(back) == KIV_ALGORITHM_HQC_256);
    kiv_free_buffer(plain_bytes);
    kiv_free_buffer(bytes);
    kiv_format_free(back);
    kiv_format_free(plain);
    kiv_format_free(handle);
}

static void test_empty_iv_and_empty_payload(void) {
    /* An empty IV does not stop construction. It is found by validation and by writing, so the
       size is 0 while the payload can still be fetched. */
    KivBinaryFormat* no_iv = kiv_format_new(KIV_ALGORITHM_CLASSICAL, iv, 0, tag, 2, payload, 5);
    KivBinaryFormat* no_data = kiv_format_new(KIV_ALGORITHM_CLASSICAL, iv, 4, tag, 2, payload, 0);
    ByteBuffer data;
    CHECK(no_iv != NULL);
    CHECK(kiv_format_validate(no_iv) == -1);
    CHECK(is_empty(kiv_format_to_bytes(no_iv)));
    CHECK(kiv_format_get_total_size(no_iv) == 0);
    data = kiv_format_get_data(no_iv);
    CHECK(data.len == 5 && memcmp(data.data, payload, 5) == 0);
    kiv_free_buffer(data);

    CHECK(no_data != NULL);
    data = kiv_format_get_data(no_data);
    CHECK(is_zero_length(data));
    kiv_free_buffer(data); /* owns nothing: must be a no-op */
    CHECK(kiv_format_validate(no_data) == 0);
    {
        ByteBuffer bytes = kiv_format_to_bytes(no_data);
        KivBinaryFormat* back = kiv_format_from_bytes(bytes.data, bytes.len);
        CHECK(back != NULL);
        /* The result is not kept for release because a zero-length buffer owns no memory. */
        CHECK(is_zero_length(kiv_format_get_data(back)));
        kiv_format_free(back);
        kiv_free_buffer(bytes);
    }
    kiv_format_free(no_iv);
    kiv_format_free(no_data);
}

static void test_rejected_inputs(void) {
    KivBinaryFormat* handle = kiv_format_new(KIV_ALGORITHM_ML_DSA_65, iv, 4, tag, 2, payload, 5);
    ByteBuffer bytes = kiv_format_to_bytes(handle);
    /* Counted back from the end, past the 32-byte checksum and the 5 payload bytes, so the
       metadata length does not matter. In a 117-byte container this gives 80. */
    size_t payload_start = bytes.len - 32 - 5;
    size_t i;
    /* One byte less than the fixed parts need: 12 + 8 + 32 = 52. */
    CHECK(kiv_format_from_bytes(bytes.data, 51) == NULL);
    CHECK(kiv_format_from_bytes(bytes.data, 0) == NULL);
    CHECK(kiv_format_from_bytes(bytes.data, bytes.len - 1) == NULL);
    for (i = payload_start; i < payload_start + 5; ++i) {
        /* Flips one bit; the same XOR after the check restores it, so each round tests a single
           damaged byte. */
        bytes.data[i] ^= 0x01;
        CHECK(kiv_format_from_bytes(bytes.data, bytes.len) == NULL);
        bytes.data[i] ^= 0x01;
    }
    {
        /* Shows that the buffer is whole again, so the rejections above came from the flipped bits
           alone. */
        KivBinaryFormat* intact = kiv_format_from_bytes(bytes.data, bytes.len);
        CHECK(intact != NULL);
        kiv_format_free(intact);
    }
    kiv_free_buffer(bytes);
    kiv_format_free(handle);
}

/* The build passes the project's version in; it is written only in CMakeLists.txt. */
static void test_versions(void) {
    char* first = kiv_get_version();
    char* second = kiv_get_version();
    CHECK(first != NULL && strcmp(first, KIV_EXPECTED_VERSION) == 0);
    CHECK(second != NULL && strcmp(second, KIV_EXPECTED_VERSION) == 0);
    /* Both strings are still held here, so distinct addresses mean each call returned its own
       copy. */
    CHECK(first != second);
    kiv_free_string(first);
    kiv_free_string(second);
    CHECK(kiv_get_binary_version() == 1);
}

/* The structures' NULL rules and failures; their bytes are checked against
 * the golden vectors (vectors_test.c). */
static void test_auth_structures(void) {
    /* Ends in a zero byte, which has to be counted: the length decides, not a terminator. */
    static const uint8_t aad[] = {'o', 'b', 'j', 0};
    /* The space after the first colon makes this text differ from the canonical spelling. */
    static const char* foreign_text = "{\"encryption_params\": {\"iv\":\"AQIDBA==\",\"params\":{},\"tag\":\"\"}}";
    KivBinaryFormat* handle = kiv_format_new(KIV_ALGORITHM_ML_KEM_768, iv, 4, tag, 2, payload, 5);
    KivBinaryFormat* no_iv = kiv_format_new(KIV_ALGORITHM_ML_KEM_768, iv, 0, tag, 2, payload, 5);
    KivBinaryFormat* written = kiv_format_new_with_metadata(KIV_ALGORITHM_ML_KEM_768, 0, foreign_text,
                                                            strlen(foreign_text), payload, 5, NULL);
    /* A non-NULL marker, so finding NULL later proves that the call itself cleared it. */
    char* error = (char*)1;
    ByteBuffer plain = kiv_format_get_enc_structure(handle, NULL, 0, &error);
    ByteBuffer with_aad = kiv_format_get_enc_structure(handle, aad, sizeof aad, NULL);
    ByteBuffer sig = kiv_format_get_sig_structure(handle, NULL, 0, NULL);
    CHECK(error == NULL);
    CHECK(plain.len == 110 && plain.capacity > 0 && memcmp(plain.data + 8, "KIV-v1 Encrypt", 14) == 0);
    /* external_aad ends the structure, length-prefixed. */
    CHECK(with_aad.len == plain.len + sizeof aad && with_aad.data[plain.len - 8] == sizeof aad &&
          memcmp(with_aad.data + plain.len, aad, sizeof aad) == 0);
    /* The signature structure ends with the payload itself, with nothing after it. */
    CHECK(sig.len > 5 && memcmp(sig.data + sig.len - 5, payload, 5) == 0);
    /* A record made from a metadata text is canonical: it is written canonically. */
    CHECK(kiv_format_is_canonical(handle) == 1 && kiv_format_is_canonical(written) == 1);
    CHECK(kiv_format_is_canonical(NULL) == -1);

    error = (char*)1;
    /* Refused arguments, here a NULL handle and below NULL data with a length, give no error text.
       Only a fault in the record, such as the empty IV, gives one, and the caller must release it. */
    CHECK(is_empty(kiv_format_get_enc_structure(NULL, NULL, 0, &error)) && error == NULL);
    CHECK(is_empty(kiv_format_get_sig_structure(NULL, aad, 1, NULL)));
    error = (char*)1;
    CHECK(is_empty(kiv_format_get_enc_structure(handle, NULL, 1, &error)) && error == NULL);
    CHECK(is_empty(kiv_format_get_sig_structure(handle, NULL, 1, NULL)));
    CHECK(is_empty(kiv_format_get_sig_structure(no_iv, NULL, 0, &error)));
    CHECK(error != NULL && strcmp(error, "Metadata validation error: Encryption IV cannot be empty") == 0);
    kiv_free_string(error);

    kiv_free_buffer(plain);
    kiv_free_buffer(with_aad);
    kiv_free_buffer(sig);
    kiv_format_free(handle);
    kiv_format_free(no_iv);
    kiv_format_free(written);
}

/* The tests share no state but the failure count, so their order is free; finish() has to come
   last to see the full count. */
int main(void) {
    test_null_rules();
    test_unknown_ids();
    test_every_constant_makes_a_handle();
    test_round_trip_and_outliving_results();
    test_with_kem();
    test_empty_iv_and_empty_payload();
    test_rejected_inputs();
    test_versions();
    test_auth_structures();
    return finish("c_api_test");
}
