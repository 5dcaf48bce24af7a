/* Everything a container carries, read back through the C interface: the flag
 * byte and the whole metadata, for containers written through the metadata
 * constructor and for one written by hand by another producer; and the exact
 * error texts of the constructors that report them. Compiled as C11 against
 * the public header; libcrypto only seals the hand-built container. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/sha.h>

#include "check.h"
#include "kiv_binary_format.h"


/* Every kind of metadata, in an order and spacing of the writer's own choosing. */
static const char FULL_FOREIGN[] =
    "{\n"
    "  \"signature_params\": {\"signature\": \"c2ln\", \"public_key\": \"dms=\", \"params\": {\"hash\": \"c2hhMjU2\"}},\n"
    "  \"kem_params\": {\"public_key\": \"AAEC/w==\", \"ciphertext\": \"Y3Q=\", \"params\": {\"z\": \"\", \"A\": \"AQ==\"}},\n"
    "  \"encryption_params\": {\"tag\": \"dGFn\", \"iv\": \"AQIDBA==\", \"params\": {\"aad\": \"aGVhZGVy\"}},\n"
    "  \"compression_params\": {\"original_size\": 18446744073709551615, \"level\": 255, \"algorithm\": \"zstd\",\n"
    "                         \"params\": {\"window\": \"Fg==\"}},\n"
    "  \"custom\": {\"note\": \"aGk=\", \"\\u00e9t\\u00e9\": \"//4=\"},\n"
    "  \"ignored\": [1, 2, {\"x\": null}]\n"
    "}\n";

/* The same metadata as the library writes it: compact, members sorted. */
static const char FULL_CANONICAL[] =
    "{\"compression_params\":{\"algorithm\":\"zstd\",\"level\":255,\"original_size\":18446744073709551615,"
    "\"params\":{\"window\":\"Fg==\"}},"
    "\"custom\":{\"note\":\"aGk=\",\"\xC3\xA9t\xC3\xA9\":\"//4=\"},"
    "\"encryption_params\":{\"iv\":\"AQIDBA==\",\"params\":{\"aad\":\"aGVhZGVy\"},\"tag\":\"dGFn\"},"
    "\"kem_params\":{\"ciphertext\":\"Y3Q=\",\"params\":{\"A\":\"AQ==\",\"z\":\"\"},\"public_key\":\"AAEC/w==\"},"
    "\"signature_params\":{\"params\":{\"hash\":\"c2hhMjU2\"},\"public_key\":\"dms=\",\"signature\":\"c2ln\"}}";

/* Its five bytes are part of the container lengths written out as numbers below. */
static const uint8_t payload[] = {10, 20, 30, 40, 50};

/* Writes the lowest `width` bytes of the value, low byte first, whatever the machine's own byte
   order: 0x0701 with width 2 becomes 01 07. Higher bytes are dropped, and the width may be at most
   8, since shifting a 64-bit value by 64 or more is undefined. */
static void put_le(uint8_t* out, uint64_t value, int width) {
    int i;
    for (i = 0; i < width; ++i) out[i] = (uint8_t)(value >> (8 * i));
}

/* A container written by hand, as another producer would: its metadata text
 * is kept byte for byte. Released with free(). */
static uint8_t* foreign_container(const char* metadata, uint8_t flags, size_t* len) {
    const size_t m = strlen(metadata);
    /* Everything the checksum covers: the 12-byte header, the metadata, the 8-byte payload length
       and the payload. With 60 bytes of metadata this is 85, and the checksum brings the whole to
       117. */
    const size_t prefix = 12 + m + 8 + sizeof payload;
    uint8_t* out = malloc(prefix + 32);
    if (out == NULL) abort();
    memcpy(out, "KIV\x01\x01", 5);
    put_le(out + 5, 0x0701, 2);
    out[7] = flags;
    /* The metadata length takes 4 bytes here, while the payload length below takes 8. */
    put_le(out + 8, m, 4);
    memcpy(out + 12, metadata, m);
    put_le(out + 12 + m, sizeof payload, 8);
    /* 20 + m skips the header, the metadata and the 8 bytes of the payload length. */
    memcpy(out + 20 + m, payload, sizeof payload);
    /* Must come last, because the hash covers all the bytes written above. It fills the final 32
       bytes. */
    SHA256(out, prefix, out + prefix);
    *len = prefix + 32;
    return out;
}

/* The flags, the metadata text and the payload of `handle`, as expected. */
static void check_carries(const KivBinaryFormat* handle, uint8_t flags, const char* metadata) {
    /* Both results are new allocations that belong to this function, so it releases them at the
       end and leaves the handle to its caller. */
    char* text = kiv_format_get_metadata_json(handle);
    ByteBuffer data = kiv_format_get_data(handle);
    CHECK(kiv_format_get_flags(handle) == flags);
    CHECK(text != NULL && strcmp(text, metadata) == 0);
    CHECK(data.len == sizeof payload && memcmp(data.data, payload, sizeof payload) == 0);
    kiv_free_string(text);
    kiv_free_buffer(data);
}

static void test_written_through_the_metadata_constructor(void) {
    /* A marker that is neither null nor a real error text. Finding null afterwards proves that a
       successful call clears the variable. It points to a literal and must never be released. */
    char* error = (char*)"untouched";
    KivBinaryFormat* built = kiv_format_new_with_metadata(KIV_ALGORITHM_ML_KEM_768, 0xF5, FULL_FOREIGN,
                                                          strlen(FULL_FOREIGN), payload, sizeof payload, &error);
    ByteBuffer bytes;
    KivBinaryFormat* back;
    CHECK(built != NULL && error == NULL);
    check_carries(built, 0xF5, FULL_CANONICAL);

    bytes = kiv_format_to_bytes(built);
    /* 52 is the fixed part of a container: 12 header bytes, 8 for the payload length and 32 of
       checksum. */
    CHECK(bytes.len == 52 + strlen(FULL_CANONICAL) + sizeof payload);
    /* The metadata begins right after the 12-byte header, already in canonical form. */
    CHECK(bytes.len > 12 && memcmp(bytes.data + 12, FULL_CANONICAL, strlen(FULL_CANONICAL)) == 0);
    error = (char*)"untouched";
    back = kiv_format_from_bytes_with_error(bytes.data, bytes.len, &error);
    CHECK(back != NULL && error == NULL);
    check_carries(back, 0xF5, FULL_CANONICAL);
    CHECK(kiv_format_get_algorithm_id(back) == KIV_ALGORITHM_ML_KEM_768);
    {
        /* Built again from what was read back, the container is the same bytes. */
        char* text = kiv_format_get_metadata_json(back);
        ByteBuffer data = kiv_format_get_data(back);
        /* Every argument comes from a getter, which shows that id, flags, metadata and payload
           together describe a container completely. The null last argument declines the error
           text. */
        KivBinaryFormat* again = kiv_format_new_with_metadata(kiv_format_get_algorithm_id(back),
                                                              kiv_format_get_flags(back), text, strlen(text),
                                                              data.data, data.len, NULL);
        ByteBuffer again_bytes = kiv_format_to_bytes(again);
        CHECK(again_bytes.len == bytes.len && memcmp(again_bytes.data, bytes.data, bytes.len) == 0);
        kiv_free_buffer(again_bytes);
        kiv_format_free(again);
        /* The text and the payload are released after the new handle has been built and serialized
           from them. */
        kiv_free_buffer(data);
        kiv_free_string(text);
    }
    kiv_format_free(back);
    kiv_free_buffer(bytes);
    kiv_format_free(built);
}

static void test_read_from_a_foreign_container(void) {
    size_t len = 0;
    /* The checksum covers the metadata exactly as the other producer wrote it, spaces and unknown
       members included, so the reader has to verify those bytes before normalising them. */
    uint8_t* foreign = foreign_container(FULL_FOREIGN, 0x0C, &len);
    char* error = NULL;
    KivBinaryFormat* back = kiv_format_from_bytes_with_error(foreign, len, &error);
    CHECK(back != NULL && error == NULL);
    check_carries(back, 0x0C, FULL_CANONICAL);
    {
        /* Written again, the metadata is normalised, so the bytes differ. */
        ByteBuffer bytes = kiv_format_to_bytes(back);
        /* The metadata text is the sole part that changes length; header, payload length, payload
           and checksum keep theirs. */
        CHECK(bytes.len == len - strlen(FULL_FOREIGN) + strlen(FULL_CANONICAL));
        kiv_free_buffer(bytes);
    }
    kiv_format_free(back);
    free(foreign);
}

static void test_metadata_of_a_container_that_does_not_validate(void) {
    /* Already in canonical form, so the text read back can be compared with it directly. */
    static const char no_iv[] = "{\"encryption_params\":{\"iv\":\"\",\"params\":{},\"tag\":\"\"}}";
    /* A null payload with length 0 is accepted here, unlike in kiv_format_new, which refuses a
       null pointer whatever its length. */
    KivBinaryFormat* handle = kiv_format_new_with_metadata(KIV_ALGORITHM_CLASSICAL, 0, no_iv, strlen(no_iv),
                                                           NULL, 0, NULL);
    char* text = kiv_format_get_metadata_json(handle);
    /* An empty IV does not stop construction, but it fails validation and makes the total size 0.
       The metadata can still be read, so a caller can inspect what is wrong. */
    CHECK(handle != NULL && kiv_format_validate(handle) == -1);
    CHECK(text != NULL && strcmp(text, no_iv) == 0);
    CHECK(kiv_format_get_total_size(handle) == 0);
    kiv_free_string(text);
    kiv_format_free(handle);
    CHECK(kiv_format_get_metadata_json(NULL) == NULL);
    CHECK(kiv_format_get_flags(NULL) == 0);
}

/* One refused input and the exact text it must produce. The texts are compared in full, so a
   change of wording in the library has to be repeated here. */
struct BadMetadata {
    uint16_t algorithm_id;
    const char* json;
    const char* error; /* NULL: refused without a text */
};

static void test_metadata_constructor_errors(void) {
    static const struct BadMetadata cases[] = {
        {0x0052, "{}", "Unknown algorithm: Invalid algorithm ID: 0x52"},
        {0x0000, "not even json", "Unknown algorithm: Invalid algorithm ID: 0x0"},
        {0x0701, "{\n  \"encryption_params\": {,}\n}",
         "Metadata validation error: Invalid metadata JSON: expected member name at line 2 column 25"},
        {0x0701, "", "Metadata validation error: Invalid metadata JSON: eof while parsing a value at line 1 column 1"},
        {0x0701, "[]", "Metadata validation error: Metadata must be a JSON object"},
        {0x0701, "{\"custom\":{}}", "Metadata validation error: Missing encryption_params"},
        {0x0701, "{\"encryption_params\":{\"iv\":\"AQIDBA\",\"tag\":\"\"}}",
         "Metadata validation error: Field 'iv' base64: Invalid padding"},
        {0x0701, "{\"encryption_params\":{\"iv\":\"AQ==\",\"tag\":\"\",\"params\":{\"k\":\"a b=\"}}}",
         "Metadata validation error: Param 'k' base64: Invalid symbol 32, offset 1."},
        {0x0701, "{\"encryption_params\":{\"iv\":\"AQ==\"}}", "Metadata validation error: Missing metadata field 'tag'"},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        /* Set anew in each pass, so a text left over from the previous case cannot satisfy the
           check. */
        char* error = (char*)"untouched";
        KivBinaryFormat* handle = kiv_format_new_with_metadata(cases[i].algorithm_id, 0, cases[i].json,
                                                               strlen(cases[i].json), payload, 5, &error);
        CHECK(handle == NULL);
        CHECK(error != NULL && strcmp(error, cases[i].error) == 0);
        /* CHECK prints its condition but no values, so the actual text is added here. */
        if (error != NULL && strcmp(error, cases[i].error) != 0) fprintf(stderr, "  got: %s\n", error);
        /* The error text belongs to the caller. A null is accepted, which covers a case that
           produced no text. */
        kiv_free_string(error);
        /* Without a place for the text, the answer is the same. */
        CHECK(kiv_format_new_with_metadata(cases[i].algorithm_id, 0, cases[i].json, strlen(cases[i].json),
                                           payload, 5, NULL) == NULL);
    }
    {
        char* error = (char*)"untouched";
        /* The id is unknown as well, yet no text is given: null pointers are refused before the id
           is looked at, and the error variable is set to null. */
        CHECK(kiv_format_new_with_metadata(0x0052, 0, NULL, 0, payload, 5, &error) == NULL && error == NULL);
        error = (char*)"untouched";
        /* A null payload is refused once its length is not 0. The metadata "{}" would have failed
           too, but the pointer check comes first and leaves no text. */
        CHECK(kiv_format_new_with_metadata(0x0701, 0, "{}", 2, NULL, 1, &error) == NULL && error == NULL);
    }
}

static void test_from_bytes_errors(void) {
    static const char minimal[] = "{\"encryption_params\":{\"iv\":\"AQIDBA==\",\"params\":{},\"tag\":\"\"}}";
    size_t len = 0;
    /* The next call overwrites len, so the 117 bytes of this container are written out as a number
       wherever they are needed. */
    uint8_t* good = foreign_container(minimal, 0, &len);
    /* Its checksum is correct for the broken text, so the reader gets as far as parsing. The text
       is 21 characters long, which puts the unexpected end at column 22. */
    uint8_t* bad_json = foreign_container("{\"encryption_params\":", 0, &len);
    /* Each row damages one thing, and the expected text shows which check reports it. With 116 of
       117 bytes the length is reported and not the checksum, so the length is compared first. */
    struct {
        const uint8_t* bytes;
        size_t len;
        const char* error;
    } cases[] = {
        {good, 10, "Binary format error: Buffer too small: 10 bytes, minimum 52"},
        {good, 116, "Binary format error: Length mismatch: expected 117 bytes, got 116"},
        {(const uint8_t*)"KIW\x01\x01\x01\x07\x00\x00\x00\x00\x00....................................", 52,
         "Invalid magic bytes"},
        {bad_json, 12 + 21 + 8 + 5 + 32,
         "Metadata validation error: Invalid metadata JSON: eof while parsing a value at line 1 column 22"},
    };
    size_t i;
    /* Confirms that the size written out in the last row is the one the helper really built, 78
       bytes. */
    CHECK(len == 12 + 21 + 8 + 5 + 32);
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char* error = NULL;
        CHECK(kiv_format_from_bytes_with_error(cases[i].bytes, cases[i].len, &error) == NULL);
        CHECK(error != NULL && strcmp(error, cases[i].error) == 0);
        if (error != NULL && strcmp(error, cases[i].error) != 0) fprintf(stderr, "  got: %s\n", error);
        kiv_free_string(error);
    }
    /* Done after the loop, because the rows above point into this same buffer and need it intact.
       The offset is 12 + 60 + 8 = 80, and the length stays 117, so the checksum is what fails. */
    good[12 + strlen(minimal) + 8] ^= 1; /* a payload byte */
    {
        char* error = NULL;
        CHECK(kiv_format_from_bytes_with_error(good, 117, &error) == NULL);
        CHECK(error != NULL && strcmp(error, "Checksum validation failed") == 0);
        kiv_free_string(error);
        error = (char*)"untouched";
        /* A null input is refused without a text, and the marker is replaced by null. */
        CHECK(kiv_format_from_bytes_with_error(NULL, 117, &error) == NULL && error == NULL);
        CHECK(kiv_format_from_bytes_with_error(good, 117, NULL) == NULL);
    }
    /* The helper allocated these with malloc, so they go back through free and not through the
       library's release functions. */
    free(bad_json);
    free(good);
}

int main(void) {
    test_written_through_the_metadata_constructor();
    test_read_from_a_foreign_container();
    test_metadata_of_a_container_that_does_not_validate();
    test_metadata_constructor_errors();
    test_from_bytes_errors();
    return finish("read_back_test");
}
