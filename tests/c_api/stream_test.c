/* The streaming reader and writer of the C face against the whole-container
 * functions: the reader gives kiv_format_from_bytes_with_error()'s verdict and
 * text however its input is cut, the writer gives kiv_format_to_bytes()'s
 * bytes however its payload is cut; then the size faults, the writer's
 * refusals, NULL arguments and the getters while the head arrives. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"
#include "kiv_binary_format.h"
#include "vector_files.h"
#include "vectors.h"

/* Feed sizes the reader is tried with; 0 stands for the whole input at once. */
static const size_t READ_CHUNKS[] = {1, 7, 64 * 1024, 0};
/* Payload piece sizes the writer is tried with; 0: the whole payload at once. */
static const size_t WRITE_CHUNKS[] = {1, 4096, 0};

static const char WORKED_META[] = "{\"encryption_params\":{\"iv\":\"AQIDBA==\",\"params\":{},\"tag\":\"\"}}";
static const char FULL_META[] =
    "{\"compression_params\":{\"algorithm\":\"zstd\",\"level\":3,\"original_size\":70000,\"params\":{}},"
    "\"custom\":{\"note\":\"aGk=\"},"
    "\"encryption_params\":{\"iv\":\"AAECAwQFBgcICQoL\",\"params\":{\"aad\":\"aGVhZGVy\"},\"tag\":\"dGFndGFn\"},"
    "\"kem_params\":{\"ciphertext\":\"Y3Q=\",\"params\":{},\"public_key\":\"cGs=\"},"
    "\"signature_params\":{\"params\":{},\"public_key\":\"dms=\",\"signature\":\"c2ln\"}}";

static size_t piece(size_t step, size_t left) { return step == 0 || step > left ? left : step; }

static int same_text(const char* a, const char* b) {
    return (a == NULL && b == NULL) || (a != NULL && b != NULL && strcmp(a, b) == 0);
}

static int holds(ByteBuffer buffer, const uint8_t* bytes, size_t len) {
    return buffer.len == len && (len == 0 || (buffer.data != NULL && memcmp(buffer.data, bytes, len) == 0));
}

/* The payload a test record carries: a pattern that shows a byte out of place. */
static uint8_t* pattern(size_t len) {
    uint8_t* out = malloc(len + 1);
    size_t i;
    if (out == NULL) abort();
    for (i = 0; i < len; ++i) out[i] = (uint8_t)(i * 31 + i / 251);
    return out;
}

/* ---- reading: the same verdict as the whole-container reader ---- */

/* What a stream reader made of some bytes. */
struct Streamed {
    int status;        /* the failing feed's return, or finish's */
    char* error;       /* its text */
    uint8_t* payload;  /* the payload bytes pointed out, in order (malloc'd) */
    size_t payload_len;
    int has_head;      /* the getters, asked after the verdict */
    uint16_t algorithm_id;
    uint8_t flags;
    char* metadata;
    uint64_t data_length;
    int canonical;     /* and the authentication structures, asked then too */
    ByteBuffer enc_structure;
    ByteBuffer sig_structure_prefix;
    char* structure_error;
};

/* Reads `bytes` in pieces of `step`, by a reader told their number, or by an
 * unsized one. */
static struct Streamed stream_read(const uint8_t* bytes, size_t len, size_t step, int unsized) {
    struct Streamed out;
    KivStreamReader* reader = unsized ? kiv_stream_reader_new_unsized() : kiv_stream_reader_new(len);
    size_t at = 0;
    memset(&out, 0, sizeof out);
    out.payload = malloc(len + 1);
    if (out.payload == NULL) abort();
    while (at < len) {
        const size_t n = piece(step, len - at);
        const uint8_t* p = (const uint8_t*)"not written";
        size_t p_len = 12345;
        out.status = kiv_stream_reader_feed(reader, bytes + at, n, &p, &p_len, &out.error);
        if (out.status != 0) {
            CHECK(p == NULL && p_len == 0);
            break;
        }
        /* Payload bytes are pointed out inside the chunk itself. */
        CHECK(p_len == 0 ? p == NULL : p >= bytes + at && p + p_len <= bytes + at + n);
        if (p_len > 0) memcpy(out.payload + out.payload_len, p, p_len);
        out.payload_len += p_len;
        at += n;
    }
    CHECK(out.status != -2);
    if (out.status == 0) out.status = kiv_stream_reader_finish(reader, &out.error);
    {
        /* The verdict stays: asking again gives the same answer and text. */
        char* again = (char*)"untouched";
        CHECK(kiv_stream_reader_finish(reader, &again) == out.status && same_text(again, out.error));
        kiv_free_string(again);
    }
    out.has_head = kiv_stream_reader_has_head(reader);
    out.algorithm_id = kiv_stream_reader_get_algorithm_id(reader);
    out.flags = kiv_stream_reader_get_flags(reader);
    out.metadata = kiv_stream_reader_get_metadata_json(reader);
    out.data_length = kiv_stream_reader_get_data_length(reader);
    out.canonical = kiv_stream_reader_is_canonical(reader);
    out.enc_structure = kiv_stream_reader_get_enc_structure(reader, (const uint8_t*)"aad", 3, &out.structure_error);
    out.sig_structure_prefix = kiv_stream_reader_get_sig_structure_prefix(reader, (const uint8_t*)"aad", 3, NULL);
    kiv_stream_reader_free(reader);
    return out;
}

/* The streamed structures are the record's: sig_structure is the prefix
 * followed by the payload. */
static void check_structures_as_whole(const struct Streamed* s, const KivBinaryFormat* whole, ByteBuffer data) {
    char* whole_error = NULL;
    ByteBuffer enc = kiv_format_get_enc_structure(whole, (const uint8_t*)"aad", 3, &whole_error);
    ByteBuffer sig = kiv_format_get_sig_structure(whole, (const uint8_t*)"aad", 3, NULL);
    const size_t prefix_len = s->sig_structure_prefix.len;
    CHECK(s->canonical == kiv_format_is_canonical(whole));
    CHECK(same_text(s->structure_error, whole_error));
    CHECK(s->enc_structure.len == enc.len && (enc.len == 0 || memcmp(s->enc_structure.data, enc.data, enc.len) == 0));
    CHECK(prefix_len + data.len == sig.len || (sig.len == 0 && prefix_len == 0));
    CHECK(sig.len == 0 || (memcmp(s->sig_structure_prefix.data, sig.data, prefix_len) == 0 &&
                           (data.len == 0 || memcmp(sig.data + prefix_len, data.data, data.len) == 0)));
    kiv_free_string(whole_error);
    kiv_free_buffer(enc);
    kiv_free_buffer(sig);
}

/* Reads `bytes` whole and streamed in every chunking, sized and unsized:
 * the same verdict and text, and for a valid container the same parts and
 * the whole payload. */
static void check_streamed_as_whole(const char* name, const uint8_t* bytes, size_t len) {
    char* whole_error = NULL;
    KivBinaryFormat* whole = kiv_format_from_bytes_with_error(bytes, len, &whole_error);
    ByteBuffer data = kiv_format_get_data(whole);
    char* metadata = kiv_format_get_metadata_json(whole);
    size_t i;
    for (i = 0; i < 2 * (sizeof READ_CHUNKS / sizeof READ_CHUNKS[0]); ++i) {
        const int unsized = i % 2;
        const size_t step = READ_CHUNKS[i / 2];
        struct Streamed s = stream_read(bytes, len, step, unsized);
        const int same = (s.status == 0) == (whole != NULL) && same_text(s.error, whole_error);
        CHECK(same);
        if (!same) {
            fprintf(stderr, "  %s in chunks of %zu%s: %d \"%s\", whole: \"%s\"\n", name, step,
                    unsized ? ", unsized" : "", s.status, s.error ? s.error : "(none)",
                    whole_error ? whole_error : "(none)");
        }
        if (whole != NULL) {
            CHECK(s.payload_len == data.len && (data.len == 0 || memcmp(s.payload, data.data, data.len) == 0));
            CHECK(s.has_head == 1 && s.data_length == data.len);
            CHECK(s.algorithm_id == kiv_format_get_algorithm_id(whole));
            CHECK(s.flags == kiv_format_get_flags(whole));
            CHECK(same_text(s.metadata, metadata));
            check_structures_as_whole(&s, whole, data);
        }
        kiv_free_string(s.error);
        kiv_free_string(s.structure_error);
        kiv_free_buffer(s.enc_structure);
        kiv_free_buffer(s.sig_structure_prefix);
        kiv_free_string(s.metadata);
        free(s.payload);
    }
    kiv_free_string(metadata);
    kiv_free_buffer(data);
    kiv_free_string(whole_error);
    kiv_format_free(whole);
}

static void test_golden_vectors_in_every_chunking(void) {
    const size_t count = sizeof KIV_TEST_VECTORS / sizeof KIV_TEST_VECTORS[0];
    size_t i;
    for (i = 0; i < count; ++i) {
        size_t len = 0;
        uint8_t* bytes = read_vector_file(KIV_TEST_VECTORS[i].file, &len);
        CHECK(bytes != NULL);
        if (bytes != NULL) check_streamed_as_whole(KIV_TEST_VECTORS[i].file, bytes, len);
        free(bytes);
    }
}

/* A pipe cut short, or followed by more bytes: the unsized reader learns the
 * size only at the end and must still give the whole reader's verdict. Every
 * cut of every golden container, and each with 1 and 33 bytes after it. */
static void test_unsized_on_every_cut_and_overlong_input(void) {
    const size_t count = sizeof KIV_TEST_VECTORS / sizeof KIV_TEST_VECTORS[0];
    size_t i, cut, extra;
    for (i = 0; i < count; ++i) {
        size_t len = 0;
        uint8_t* bytes = read_vector_file(KIV_TEST_VECTORS[i].file, &len);
        uint8_t* longer = NULL;
        CHECK(bytes != NULL);
        if (bytes == NULL) continue;
        for (cut = 0; cut < len; ++cut) check_streamed_as_whole(KIV_TEST_VECTORS[i].file, bytes, cut);
        longer = calloc(1, len + 33);
        if (longer == NULL) abort();
        memcpy(longer, bytes, len);
        for (extra = 1; extra <= 33; extra += 32) check_streamed_as_whole(KIV_TEST_VECTORS[i].file, longer, len + extra);
        free(longer);
        free(bytes);
    }
}

/* ---- writing: the same bytes as the whole-container writer ---- */

struct Record {
    uint16_t algorithm_id;
    uint8_t flags;
    const char* metadata;
    size_t data_len;
};

/* The container the writer makes of `record`, its payload given `step`
 * bytes at a time, in memory allocated here (release with free()); the empty
 * buffer if the writer refused. */
static ByteBuffer stream_write(const struct Record* record, const uint8_t* data, size_t step) {
    char* error = NULL;
    KivStreamWriter* writer = kiv_stream_writer_new(record->algorithm_id, record->flags, record->metadata,
                                                    strlen(record->metadata), record->data_len, &error);
    ByteBuffer head = kiv_stream_writer_head(writer);
    ByteBuffer out = {NULL, 0, 0};
    size_t at = 0;
    CHECK(writer != NULL && error == NULL);
    if (writer == NULL) return out;
    out.capacity = head.len + record->data_len + 32;
    out.data = malloc(out.capacity);
    if (out.data == NULL) abort();
    memcpy(out.data, head.data, head.len);
    out.len = head.len;
    kiv_free_buffer(head);
    while (at < record->data_len) {
        const size_t n = piece(step, record->data_len - at);
        CHECK(kiv_stream_writer_payload(writer, data + at, n) == 0);
        memcpy(out.data + out.len, data + at, n);
        out.len += n;
        at += n;
    }
    CHECK(kiv_stream_writer_finish(writer, out.data + out.len) == 0);
    out.len += 32;
    {
        /* Finishing again gives the same checksum. */
        uint8_t again[32];
        CHECK(kiv_stream_writer_finish(writer, again) == 0 && memcmp(again, out.data + out.len - 32, 32) == 0);
    }
    kiv_stream_writer_free(writer);
    return out;
}

static void test_writer_matches_to_bytes(void) {
    static const struct Record records[] = {
        {0x0701, 0x00, WORKED_META, 0},     /* empty payload */
        {0x0905, 0xF5, FULL_META, 70000},   /* more than a 64 KiB chunk, unnamed flag bits */
        {0x0600, 0x02, " {\"encryption_params\": {\"tag\": \"\", \"iv\": \"AQ==\"}}\n", 5}, /* text not canonical */
    };
    size_t r, i;
    for (r = 0; r < sizeof records / sizeof records[0]; ++r) {
        const struct Record* record = &records[r];
        uint8_t* data = pattern(record->data_len);
        KivBinaryFormat* handle = kiv_format_new_with_metadata(record->algorithm_id, record->flags, record->metadata,
                                                               strlen(record->metadata), data, record->data_len, NULL);
        ByteBuffer expected = kiv_format_to_bytes(handle);
        CHECK(expected.data != NULL);
        for (i = 0; i < sizeof WRITE_CHUNKS / sizeof WRITE_CHUNKS[0]; ++i) {
            ByteBuffer written = stream_write(record, data, WRITE_CHUNKS[i]);
            CHECK(holds(written, expected.data, expected.len));
            free(written.data);
        }
        /* What the writer wrote reads back through the reader, in every
         * chunking; and so does a copy with one payload bit flipped. */
        check_streamed_as_whole("written", expected.data, expected.len);
        if (record->data_len > 0) {
            expected.data[expected.len - 32 - record->data_len / 2] ^= 0x10;
            check_streamed_as_whole("written, one bit flipped", expected.data, expected.len);
        }
        kiv_free_buffer(expected);
        kiv_format_free(handle);
        free(data);
    }
}

/* ---- size faults ---- */

/* The worked example: 117 bytes, a 5-byte payload at offset 80. */
static ByteBuffer worked_container(void) {
    KivBinaryFormat* handle = kiv_format_new_with_metadata(KIV_ALGORITHM_ML_KEM_768, 0, WORKED_META,
                                                           strlen(WORKED_META), (const uint8_t*)"hello", 5, NULL);
    ByteBuffer bytes = kiv_format_to_bytes(handle);
    kiv_format_free(handle);
    CHECK(bytes.len == 117);
    return bytes;
}

static void test_reader_size_faults(void) {
    ByteBuffer bytes = worked_container();
    uint8_t* longer = calloc(1, bytes.len + 1);
    KivStreamReader* reader = kiv_stream_reader_new(bytes.len);
    const uint8_t* p = NULL;
    size_t p_len = 0;
    char* error = (char*)"untouched";
    if (longer == NULL) abort();
    memcpy(longer, bytes.data, bytes.len);

    /* A chunk past the declared size is refused whole, consuming nothing. */
    CHECK(kiv_stream_reader_feed(reader, longer, bytes.len + 1, &p, &p_len, &error) == -2);
    CHECK(error == NULL && p == NULL && p_len == 0);
    CHECK(kiv_stream_reader_has_head(reader) == 0);
    CHECK(kiv_stream_reader_finish(reader, &error) == -2 && error == NULL);
    CHECK(kiv_stream_reader_feed(reader, bytes.data, 82, &p, &p_len, &error) == 0);
    CHECK(p == bytes.data + 80 && p_len == 2);
    CHECK(kiv_stream_reader_feed(reader, longer + 82, bytes.len + 1 - 82, &p, &p_len, &error) == -2);
    /* Finishing early is a size fault too; feeding goes on afterwards. */
    CHECK(kiv_stream_reader_finish(reader, &error) == -2 && error == NULL);
    CHECK(kiv_stream_reader_feed(reader, bytes.data + 82, bytes.len - 82, &p, &p_len, &error) == 0);
    CHECK(p == bytes.data + 82 && p_len == 3);
    CHECK(kiv_stream_reader_feed(reader, bytes.data, 1, &p, &p_len, &error) == -2);
    CHECK(kiv_stream_reader_finish(reader, &error) == 0 && error == NULL);
    /* After the verdict, only empty chunks fit. */
    CHECK(kiv_stream_reader_feed(reader, bytes.data, 1, NULL, NULL, NULL) == -2);
    CHECK(kiv_stream_reader_feed(reader, NULL, 0, NULL, NULL, NULL) == 0);
    CHECK(kiv_stream_reader_get_data_length(reader) == 5);
    kiv_stream_reader_free(reader);

    /* A fault already found wins over a size fault. */
    reader = kiv_stream_reader_new(bytes.len);
    bytes.data[0] ^= 1;
    CHECK(kiv_stream_reader_feed(reader, bytes.data, 12, NULL, NULL, NULL) == -1);
    CHECK(kiv_stream_reader_feed(reader, longer, bytes.len + 1, NULL, NULL, &error) == -1);
    CHECK(error != NULL && strcmp(error, "Invalid magic bytes") == 0);
    kiv_free_string(error);
    CHECK(kiv_stream_reader_finish(reader, NULL) == -1);
    kiv_stream_reader_free(reader);
    free(longer);
    kiv_free_buffer(bytes);
}

/* ---- the metadata limit, and what stays readable after the end ---- */

static void test_metadata_limit(void) {
    ByteBuffer bytes = worked_container(); /* its metadata text is 60 bytes */
    struct Limit {
        uint64_t limit;
        const char* error; /* NULL: read */
    };
    static const struct Limit cases[] = {
        {60, NULL},
        {59, "Binary format error: Metadata length 60 exceeds the limit of 59 bytes"},
        {UINT32_MAX, NULL},
    };
    size_t i;
    for (i = 0; i < 2 * (sizeof cases / sizeof cases[0]); ++i) {
        const struct Limit* c = &cases[i / 2];
        KivStreamReader* reader = i % 2 ? kiv_stream_reader_new_unsized() : kiv_stream_reader_new(bytes.len);
        char* error = NULL;
        int status;
        CHECK(kiv_stream_reader_set_max_metadata_length(reader, c->limit) == 0);
        status = kiv_stream_reader_feed(reader, bytes.data, bytes.len, NULL, NULL, &error);
        if (status == 0) status = kiv_stream_reader_finish(reader, &error);
        CHECK(c->error == NULL ? status == 0 && error == NULL : status == -1 && same_text(error, c->error));
        kiv_free_string(error);
        kiv_stream_reader_free(reader);
    }
    {
        /* The default is 16 MiB; the limit is fixed once the header is in. */
        KivStreamReader* reader = kiv_stream_reader_new_unsized();
        CHECK(kiv_stream_reader_feed(reader, bytes.data, 11, NULL, NULL, NULL) == 0);
        CHECK(kiv_stream_reader_set_max_metadata_length(reader, 16777216) == 0);
        CHECK(kiv_stream_reader_feed(reader, bytes.data + 11, 1, NULL, NULL, NULL) == 0);
        CHECK(kiv_stream_reader_set_max_metadata_length(reader, 1) == -1);
        CHECK(kiv_stream_reader_feed(reader, bytes.data + 12, bytes.len - 12, NULL, NULL, NULL) == 0);
        CHECK(kiv_stream_reader_finish(reader, NULL) == 0);
        kiv_stream_reader_free(reader);
        CHECK(kiv_stream_reader_set_max_metadata_length(NULL, 1) == -1);
    }
    kiv_free_buffer(bytes);
}

static void test_checksum_and_metadata_length_after_the_end(void) {
    ByteBuffer bytes = worked_container();
    uint8_t* longer = calloc(1, bytes.len + 1);
    struct Ending {
        size_t len;
        int flip_last; /* damage the stored checksum */
        int kept;      /* whether the checksum is known after finish */
    };
    const struct Ending cases[] = {
        {117, 0, 1}, /* valid */
        {117, 1, 1}, /* a checksum fault: the stored value, not a verified one */
        {116, 0, 0}, /* short */
        {118, 0, 0}, /* a byte after the end */
    };
    size_t i;
    if (longer == NULL) abort();
    memcpy(longer, bytes.data, bytes.len);
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const struct Ending* c = &cases[i];
        KivStreamReader* reader = kiv_stream_reader_new_unsized();
        uint8_t checksum[32];
        longer[116] ^= (uint8_t)c->flip_last;
        memset(checksum, 0xAA, sizeof checksum);
        CHECK(kiv_stream_reader_feed(reader, longer, c->len, NULL, NULL, NULL) == 0);
        CHECK(kiv_stream_reader_get_checksum(reader, checksum) == -1 && checksum[0] == 0xAA);
        CHECK(kiv_stream_reader_get_metadata_length(reader) == 60);
        CHECK(kiv_stream_reader_finish(reader, NULL) == (c->len == 117 && !c->flip_last ? 0 : -1));
        CHECK(kiv_stream_reader_get_metadata_length(reader) == 60);
        CHECK(kiv_stream_reader_get_checksum(reader, checksum) == (c->kept ? 0 : -1));
        CHECK(c->kept ? memcmp(checksum, longer + 85, 32) == 0 : checksum[0] == 0xAA);
        CHECK(kiv_stream_reader_get_checksum(reader, NULL) == -1);
        longer[116] ^= (uint8_t)c->flip_last;
        kiv_stream_reader_free(reader);
    }
    {
        /* A sized reader keeps it too. */
        KivStreamReader* reader = kiv_stream_reader_new(bytes.len);
        uint8_t checksum[32];
        CHECK(kiv_stream_reader_feed(reader, bytes.data, bytes.len, NULL, NULL, NULL) == 0);
        CHECK(kiv_stream_reader_finish(reader, NULL) == 0);
        CHECK(kiv_stream_reader_get_checksum(reader, checksum) == 0 && memcmp(checksum, bytes.data + 85, 32) == 0);
        kiv_stream_reader_free(reader);
        CHECK(kiv_stream_reader_get_checksum(NULL, checksum) == -1);
    }
    free(longer);
    kiv_free_buffer(bytes);
}

static void test_writer_size_faults(void) {
    ByteBuffer expected = worked_container();
    const uint8_t* hello = (const uint8_t*)"hello!";
    KivStreamWriter* writer = kiv_stream_writer_new(KIV_ALGORITHM_ML_KEM_768, 0, WORKED_META, strlen(WORKED_META), 5,
                                                    NULL);
    uint8_t checksum[32];
    memset(checksum, 0xAA, sizeof checksum);
    /* A chunk past the declared data length is refused whole, hashing nothing. */
    CHECK(kiv_stream_writer_payload(writer, hello, 6) == -2);
    CHECK(kiv_stream_writer_finish(writer, checksum) == -2);
    CHECK(checksum[0] == 0xAA && checksum[31] == 0xAA);
    CHECK(kiv_stream_writer_payload(writer, hello, 3) == 0);
    CHECK(kiv_stream_writer_payload(writer, hello + 3, 3) == -2);
    CHECK(kiv_stream_writer_finish(writer, checksum) == -2);
    CHECK(kiv_stream_writer_payload(writer, hello + 3, 2) == 0);
    CHECK(kiv_stream_writer_payload(writer, hello, 1) == -2);
    CHECK(kiv_stream_writer_finish(writer, checksum) == 0);
    CHECK(memcmp(checksum, expected.data + expected.len - 32, 32) == 0);
    CHECK(kiv_stream_writer_payload(writer, NULL, 0) == 0);
    CHECK(kiv_stream_writer_payload(writer, hello, 1) == -2);
    kiv_stream_writer_free(writer);
    kiv_free_buffer(expected);
}

/* ---- the writer's refusals ---- */

struct Refusal {
    uint16_t algorithm_id;
    const char* json;
    uint64_t data_length;
    const char* error;
};

static void test_writer_refusals(void) {
    /* 20 + 60 bytes of head, 32 of checksum: the largest data length whose
     * container size fits in 64 bits. */
    const uint64_t largest = UINT64_MAX - 20 - 60 - 32;
    static const char empty_iv[] = "{\"encryption_params\":{\"iv\":\"\",\"tag\":\"\"}}";
    const struct Refusal cases[] = {
        {0x0052, WORKED_META, 1, "Unknown algorithm: Invalid algorithm ID: 0x52"},
        {0xFFFF, "not even json", 1, "Unknown algorithm: Invalid algorithm ID: 0xffff"},
        {0x0701, "{\"encryption_params\":", 1,
         "Metadata validation error: Invalid metadata JSON: eof while parsing a value at line 1 column 22"},
        {0x0701, "[]", 1, "Metadata validation error: Metadata must be a JSON object"},
        {0x0701, "{\"custom\":{}}", 1, "Metadata validation error: Missing encryption_params"},
        {0x0701, "{\"encryption_params\":{\"iv\":\"AQIDBA\",\"tag\":\"\"}}", 1,
         "Metadata validation error: Field 'iv' base64: Invalid padding"},
        {0x0701, empty_iv, 1, "Metadata validation error: Encryption IV cannot be empty"},
        {0x0701, empty_iv, UINT64_MAX, "Metadata validation error: Encryption IV cannot be empty"},
        {0x0701, WORKED_META, largest + 1, "Binary format error: Data length overflow"},
        {0x0701, WORKED_META, UINT64_MAX, "Binary format error: Data length overflow"},
    };
    size_t i;
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const struct Refusal* c = &cases[i];
        char* error = (char*)"untouched";
        KivStreamWriter* writer = kiv_stream_writer_new(c->algorithm_id, 0, c->json, strlen(c->json), c->data_length,
                                                        &error);
        CHECK(writer == NULL && error != NULL && strcmp(error, c->error) == 0);
        if (error != NULL && strcmp(error, c->error) != 0) fprintf(stderr, "  case %zu: got %s\n", i, error);
        kiv_free_string(error);
        CHECK(kiv_stream_writer_new(c->algorithm_id, 0, c->json, strlen(c->json), c->data_length, NULL) == NULL);
        if (c->data_length == 1) {
            /* The record made whole is refused too: by the constructor with
             * the same text, or else by kiv_format_to_bytes(). */
            char* whole_error = NULL;
            KivBinaryFormat* whole = kiv_format_new_with_metadata(c->algorithm_id, 0, c->json, strlen(c->json),
                                                                  (const uint8_t*)"x", 1, &whole_error);
            ByteBuffer bytes = kiv_format_to_bytes(whole);
            CHECK(whole != NULL ? bytes.data == NULL : same_text(whole_error, c->error));
            kiv_free_buffer(bytes);
            kiv_format_free(whole);
            kiv_free_string(whole_error);
        }
    }
    {
        /* The largest data length is taken; a NULL metadata text is refused without a text. */
        char* error = (char*)"untouched";
        KivStreamWriter* writer = kiv_stream_writer_new(0x0701, 0, WORKED_META, strlen(WORKED_META), largest, &error);
        CHECK(writer != NULL && error == NULL);
        kiv_stream_writer_free(writer);
        error = (char*)"untouched";
        CHECK(kiv_stream_writer_new(0x0052, 0, NULL, 0, 1, &error) == NULL && error == NULL);
    }
}

/* ---- NULL arguments, and the getters while the head arrives ---- */

static void test_null_arguments(void) {
    ByteBuffer bytes = worked_container();
    KivStreamReader* reader = kiv_stream_reader_new(bytes.len);
    KivStreamWriter* writer = kiv_stream_writer_new(0x0701, 0, WORKED_META, strlen(WORKED_META), 5, NULL);
    ByteBuffer head = kiv_stream_writer_head(NULL);
    const uint8_t* p = (const uint8_t*)"not written";
    size_t p_len = 12345;
    char* error = (char*)"untouched";
    uint8_t checksum[32];

    CHECK(kiv_stream_reader_feed(NULL, bytes.data, bytes.len, &p, &p_len, &error) == -1);
    CHECK(error == NULL && p == NULL && p_len == 0);
    error = (char*)"untouched";
    CHECK(kiv_stream_reader_finish(NULL, &error) == -1 && error == NULL);
    CHECK(kiv_stream_reader_has_head(NULL) == 0);
    CHECK(kiv_stream_reader_get_algorithm_id(NULL) == 0);
    CHECK(kiv_stream_reader_get_flags(NULL) == 0);
    CHECK(kiv_stream_reader_get_metadata_json(NULL) == NULL);
    CHECK(kiv_stream_reader_get_data_length(NULL) == 0);
    CHECK(kiv_stream_reader_get_metadata_length(NULL) == 0);
    CHECK(kiv_stream_reader_is_canonical(NULL) == -1);
    CHECK(kiv_stream_reader_get_enc_structure(NULL, NULL, 0, NULL).data == NULL);
    CHECK(kiv_stream_reader_get_sig_structure_prefix(NULL, NULL, 0, NULL).data == NULL);
    kiv_stream_reader_free(NULL);
    /* A NULL chunk with a length is refused without a text, the reader untouched. */
    error = (char*)"untouched";
    CHECK(kiv_stream_reader_feed(reader, NULL, 5, &p, &p_len, &error) == -1 && error == NULL);
    CHECK(kiv_stream_reader_feed(reader, NULL, 0, &p, &p_len, &error) == 0);
    CHECK(kiv_stream_reader_feed(reader, bytes.data, bytes.len, NULL, NULL, NULL) == 0);
    CHECK(kiv_stream_reader_finish(reader, NULL) == 0);

    CHECK(head.data == NULL && head.len == 0 && head.capacity == 0);
    CHECK(kiv_stream_writer_payload(NULL, bytes.data, 1) == -1);
    CHECK(kiv_stream_writer_finish(NULL, checksum) == -1);
    CHECK(kiv_stream_writer_finish(writer, NULL) == -1);
    CHECK(kiv_stream_writer_payload(writer, NULL, 5) == -1);
    CHECK(kiv_stream_writer_payload(writer, bytes.data + 80, 5) == 0);
    CHECK(kiv_stream_writer_finish(writer, checksum) == 0 && memcmp(checksum, bytes.data + 85, 32) == 0);
    kiv_stream_writer_free(NULL);

    /* The head is a copy that outlives its writer. */
    head = kiv_stream_writer_head(writer);
    kiv_stream_writer_free(writer);
    CHECK(head.capacity >= head.len && holds(head, bytes.data, 80));
    kiv_free_buffer(head);
    kiv_stream_reader_free(reader);
    kiv_free_buffer(bytes);
}

static void check_no_head(const KivStreamReader* reader) {
    CHECK(kiv_stream_reader_has_head(reader) == 0);
    CHECK(kiv_stream_reader_get_algorithm_id(reader) == 0);
    CHECK(kiv_stream_reader_get_flags(reader) == 0);
    CHECK(kiv_stream_reader_get_metadata_json(reader) == NULL);
    CHECK(kiv_stream_reader_get_data_length(reader) == 0);
    CHECK(kiv_stream_reader_get_metadata_length(reader) == 0);
    CHECK(kiv_stream_reader_is_canonical(reader) == 0);
    CHECK(kiv_stream_reader_get_enc_structure(reader, NULL, 0, NULL).data == NULL);
    CHECK(kiv_stream_reader_get_sig_structure_prefix(reader, NULL, 0, NULL).data == NULL);
}

static void check_head(const KivStreamReader* reader, uint16_t id, uint8_t flags, const char* metadata,
                       uint64_t data_length) {
    char* text = kiv_stream_reader_get_metadata_json(reader);
    CHECK(kiv_stream_reader_has_head(reader) == 1);
    CHECK(kiv_stream_reader_get_algorithm_id(reader) == id);
    CHECK(kiv_stream_reader_get_flags(reader) == flags);
    CHECK(text != NULL && strcmp(text, metadata) == 0);
    CHECK(kiv_stream_reader_get_data_length(reader) == data_length);
    CHECK(kiv_stream_reader_get_metadata_length(reader) == strlen(metadata));
    kiv_free_string(text);
}

static void test_getters_while_the_head_arrives(void) {
    const size_t m = strlen(FULL_META);
    uint8_t* data = pattern(300);
    KivBinaryFormat* handle = kiv_format_new_with_metadata(KIV_ALGORITHM_HQC_192, 0x0A, FULL_META, m, data, 300, NULL);
    ByteBuffer bytes = kiv_format_to_bytes(handle);
    KivStreamReader* reader = kiv_stream_reader_new(bytes.len);
    char* error = NULL;
    /* Each part of the head, then the first byte of the payload. */
    const size_t parts[] = {12, m, 7, 1, 1};
    size_t at = 0, i;
    check_no_head(reader);
    for (i = 0; i < 3; ++i) {
        CHECK(kiv_stream_reader_feed(reader, bytes.data + at, parts[i], NULL, NULL, NULL) == 0);
        at += parts[i];
        check_no_head(reader);
    }
    for (; i < 5; ++i) {
        CHECK(kiv_stream_reader_feed(reader, bytes.data + at, parts[i], NULL, NULL, NULL) == 0);
        at += parts[i];
        check_head(reader, KIV_ALGORITHM_HQC_192, 0x0A, FULL_META, 300);
    }
    /* They stay after a fault found later. */
    bytes.data[bytes.len - 1] ^= 1;
    CHECK(kiv_stream_reader_feed(reader, bytes.data + at, bytes.len - at, NULL, NULL, NULL) == 0);
    CHECK(kiv_stream_reader_finish(reader, &error) == -1);
    CHECK(error != NULL && strcmp(error, "Checksum validation failed") == 0);
    check_head(reader, KIV_ALGORITHM_HQC_192, 0x0A, FULL_META, 300);
    kiv_free_string(error);
    kiv_stream_reader_free(reader);

    /* A fault inside the head leaves no head to report. */
    reader = kiv_stream_reader_new(bytes.len);
    bytes.data[4] = 2;
    CHECK(kiv_stream_reader_feed(reader, bytes.data, bytes.len, NULL, NULL, NULL) == -1);
    check_no_head(reader);
    kiv_stream_reader_free(reader);

    kiv_free_buffer(bytes);
    kiv_format_free(handle);
    free(data);
}

int main(void) {
    test_golden_vectors_in_every_chunking();
    test_unsized_on_every_cut_and_overlong_input();
    test_writer_matches_to_bytes();
    test_reader_size_faults();
    test_writer_size_faults();
    test_metadata_limit();
    test_checksum_and_metadata_length_after_the_end();
    test_writer_refusals();
    test_null_arguments();
    test_getters_while_the_head_arrives();
    return finish("stream_test");
}
