/*
 * The C face from several threads at once: read-only calls sharing one
 * handle, and threads each working through handles of their own (records,
 * and streaming readers and writers). Every
 * result is checked against what a single thread got before the threads
 * started. Built plainly this checks the answers; built with ThreadSanitizer
 * (tests/threads/run_tsan.sh) it also checks that no call writes anything
 * another thread reads.
 */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kiv_binary_format.h"

/* Enumerators, because C does not take a const int as the size of a file-scope array. */
enum { THREADS = 4, ROUNDS = 1000, PAYLOAD = 1500 };

/* Set up by main before any thread starts; only read afterwards. */
static const KivBinaryFormat* shared_handle;
static ByteBuffer shared_bytes;
static char* shared_metadata_json;
static uint8_t shared_payload[PAYLOAD];
/* Holds the threads back until the last one has started, so that their calls really overlap. */
static pthread_barrier_t start_line;

/* Each thread returns NULL, or the text of the first check that failed. */
#define CHECK(condition)                       \
    do {                                       \
        if (!(condition)) return #condition;   \
    } while (0)

/* The lengths are compared before the bytes, so memcmp never runs past the shorter one. The buffer
   stays the caller's to free, whatever the answer. */
static int holds(ByteBuffer buffer, const uint8_t* bytes, size_t len) {
    return buffer.data != NULL && buffer.len == len && memcmp(buffer.data, bytes, len) == 0;
}

/* CHECK returns from the function, so each result is compared into `same` and freed before the
   check; checking first would leak it on failure. */
static const char* read_shared_once(void) {
    ByteBuffer bytes = kiv_format_to_bytes(shared_handle);
    int same = holds(bytes, shared_bytes.data, shared_bytes.len);
    kiv_free_buffer(bytes);
    CHECK(same);

    ByteBuffer data = kiv_format_get_data(shared_handle);
    same = holds(data, shared_payload, PAYLOAD);
    kiv_free_buffer(data);
    CHECK(same);

    char* name = kiv_format_get_algorithm_name(shared_handle);
    same = name != NULL && strcmp(name, "ML-KEM-768") == 0;
    kiv_free_string(name);
    CHECK(same);

    char* metadata = kiv_format_get_metadata_json(shared_handle);
    same = metadata != NULL && strcmp(metadata, shared_metadata_json) == 0;
    kiv_free_string(metadata);
    CHECK(same);

    CHECK(kiv_format_validate(shared_handle) == 0);
    CHECK(kiv_format_get_algorithm_id(shared_handle) == KIV_ALGORITHM_ML_KEM_768);
    /* The flags main gave when it made the handle. */
    CHECK(kiv_format_get_flags(shared_handle) == 0x0A);
    CHECK(kiv_format_get_total_size(shared_handle) == shared_bytes.len);

    /* The serialized bytes are shared too: reading them must not write them. */
    char* error = NULL;
    /* The handle made here belongs to this thread alone; only the bytes it is read from are
       shared. */
    KivBinaryFormat* reread = kiv_format_from_bytes_with_error(shared_bytes.data, shared_bytes.len, &error);
    CHECK(reread != NULL && error == NULL);
    same = kiv_format_get_algorithm_id(reread) == KIV_ALGORITHM_ML_KEM_768;
    kiv_format_free(reread);
    CHECK(same);
    return NULL;
}

static void* read_shared(void* unused) {
    (void)unused;
    pthread_barrier_wait(&start_line);
    for (int round = 0; round < ROUNDS; ++round) {
        const char* failed = read_shared_once();
        /* The text is a string literal made by CHECK, so it outlives the thread and main can print
           it after the join. */
        if (failed) return (void*)failed;
    }
    return NULL;
}

/* A container refused with its error text, on a thread of its own. */
static const char* refused_once(const uint8_t* payload, size_t len) {
    /* "AQ" lacks its "==", which is the one fault in this metadata. The sizes passed leave out the
       closing NUL. */
    static const char metadata[] = "{\"encryption_params\":{\"iv\":\"AQ\",\"tag\":\"\"}}";
    char* error = NULL;
    KivBinaryFormat* made = kiv_format_new_with_metadata(KIV_ALGORITHM_HQC_128, 0, metadata, sizeof metadata - 1,
                                                         payload, len, &error);
    /* Worked out before the frees, since strcmp still needs the error text. */
    const int refused = made == NULL && error != NULL &&
                        strcmp(error, "Metadata validation error: Field 'iv' base64: Invalid padding") == 0;
    kiv_free_string(error);
    /* In the expected case made is NULL here; the call matters when a container was accepted by
       mistake. */
    kiv_format_free(made);
    CHECK(refused);
    return NULL;
}

/* One full life of a handle owned by this thread alone. */
static const char* own_handle_once(uint16_t algorithm, const uint8_t* payload, size_t len) {
    const uint8_t iv[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    const uint8_t tag[16] = {0};
    const uint8_t kem[8] = {7, 7, 7, 7, 7, 7, 7, 7};
    /* The same eight bytes serve for both KEM arguments, once whole and once cut to three, so the
       two differ in length. */
    KivBinaryFormat* made = kiv_format_new_with_kem(algorithm, iv, sizeof iv, tag, sizeof tag, kem, sizeof kem,
                                                    kem, 3, payload, len);
    CHECK(made != NULL);
    ByteBuffer bytes = kiv_format_to_bytes(made);
    int sized = bytes.data != NULL && kiv_format_get_total_size(made) == bytes.len;
    kiv_format_free(made);
    /* On success the bytes are still needed for the read below, so only the failing path frees
       them here. */
    if (!sized) kiv_free_buffer(bytes);
    CHECK(sized);

    KivBinaryFormat* read = kiv_format_from_bytes(bytes.data, bytes.len);
    /* The input goes before the payload is asked for, so the new handle must not depend on the
       buffer it was read from. */
    kiv_free_buffer(bytes);
    CHECK(read != NULL);
    ByteBuffer data = kiv_format_get_data(read);
    int same = kiv_format_get_algorithm_id(read) == algorithm && holds(data, payload, len);
    kiv_free_buffer(data);
    kiv_format_free(read);
    CHECK(same);
    return NULL;
}

/* A container written and read back in pieces through streaming handles of
 * this thread's own, then a damaged copy refused with its text. */
static const char* stream_once(uint16_t algorithm, const uint8_t* payload, size_t len) {
    static const char metadata[] = "{\"encryption_params\":{\"iv\":\"AQIDBA==\",\"params\":{},\"tag\":\"\"}}";
    /* Room for an 80-byte head, the largest payload and the 32 bytes that finish writes at the
       end. */
    uint8_t container[80 + PAYLOAD + 32];
    uint8_t back[PAYLOAD];
    size_t size, back_len = 0;
    int ok = 1;
    /* The payload length is given up front, and the pieces below must add up to it. */
    KivStreamWriter* writer = kiv_stream_writer_new(algorithm, 0x02, metadata, sizeof metadata - 1, len, NULL);
    CHECK(writer != NULL);
    ByteBuffer head = kiv_stream_writer_head(writer);
    memcpy(container, head.data, head.len);
    size = head.len;
    kiv_free_buffer(head);
    /* The last piece takes what is left: a len of 250 goes in as 100, 100 and 50. */
    for (size_t at = 0; at < len; at += 100) {
        const size_t n = len - at < 100 ? len - at : 100;
        /* Gathering results with &= instead of returning lets a failed run still reach the call
           that frees the writer. */
        ok &= kiv_stream_writer_payload(writer, payload + at, n) == 0;
        memcpy(container + size, payload + at, n);
        size += n;
    }
    ok &= kiv_stream_writer_finish(writer, container + size) == 0;
    kiv_stream_writer_free(writer);
    CHECK(ok && size == 80 + len);
    /* Counted only now, so that the check above compares head and payload alone. */
    size += 32;

    KivStreamReader* reader = kiv_stream_reader_new(size);
    /* Pieces of 64 do not line up with the writer's 100 or with the 80-byte head, whose end falls
       inside the second piece. */
    for (size_t at = 0; at < size && ok; at += 64) {
        const uint8_t* part;
        size_t part_len;
        ok = kiv_stream_reader_feed(reader, container + at, size - at < 64 ? size - at : 64, &part, &part_len,
                                    NULL) == 0;
        /* A piece may bring no payload, as when it lies wholly in the head, so the parts are
           joined by their own lengths. */
        if (ok && part_len > 0) memcpy(back + back_len, part, part_len);
        back_len += part_len;
    }
    ok = ok && kiv_stream_reader_finish(reader, NULL) == 0 && kiv_stream_reader_get_algorithm_id(reader) == algorithm;
    kiv_stream_reader_free(reader);
    CHECK(ok && back_len == len && memcmp(back, payload, len) == 0);

    char* error = NULL;
    /* Flips one bit in the last of the 32 closing bytes, leaving head and payload as they were. */
    container[size - 1] ^= 1;
    reader = kiv_stream_reader_new(size);
    /* The whole container goes in at once, with NULL for the payload outputs not wanted here.
       Feeding is expected to succeed; the damage is reported by finish. */
    ok = kiv_stream_reader_feed(reader, container, size, NULL, NULL, &error) == 0 &&
         kiv_stream_reader_finish(reader, &error) == -1 && error != NULL &&
         strcmp(error, "Checksum validation failed") == 0;
    kiv_free_string(error);
    kiv_stream_reader_free(reader);
    CHECK(ok);
    return NULL;
}

static void* own_handles(void* arg) {
    /* Pointers, because a static initializer in C may use the address of a const object but not
       its value. */
    static const uint16_t* const algorithms[THREADS] = {&KIV_ALGORITHM_CLASSICAL, &KIV_ALGORITHM_HQC_256,
                                                        &KIV_ALGORITHM_ML_DSA_87, &KIV_ALGORITHM_SLH_DSA_SHA2_256F};
    /* The index travels in the pointer itself, so the thread reads no variable that main is still
       changing. */
    const size_t index = (size_t)arg;
    uint8_t payload[PAYLOAD];
    pthread_barrier_wait(&start_line);
    for (int round = 0; round < ROUNDS; ++round) {
        /* Lengths stay within 1 to PAYLOAD: round 214 of index 3 gives 1501 % 1500 + 1 = 2. As 7
           and 1500 share no factor, no length comes up twice in one thread's 1000 rounds. */
        const size_t len = (size_t)(round * 7 + (int)index) % PAYLOAD + 1;
        /* The fill byte varies with thread and round, 65 for index 2 in round 3, so data from
           another handle would usually show. */
        memset(payload, (int)(index * 31 + (size_t)round), len);
        const char* failed = own_handle_once(*algorithms[index], payload, len);
        if (!failed) failed = refused_once(payload, len);
        if (!failed) failed = stream_once(*algorithms[index], payload, len);
        if (failed) return (void*)failed;
    }
    return NULL;
}

int main(void) {
    for (size_t i = 0; i < PAYLOAD; ++i) shared_payload[i] = (uint8_t)(i * 13);
    /* Written just as the library writes it, names in byte order and no spaces, because the text
       read back is compared with this one exactly. */
    static const char metadata[] =
        "{\"encryption_params\":{\"iv\":\"AQIDBA==\",\"params\":{\"aad\":\"aGk=\"},\"tag\":\"\"},"
        "\"kem_params\":{\"ciphertext\":\"Yw==\",\"params\":{},\"public_key\":\"cGs=\"}}";
    KivBinaryFormat* handle = kiv_format_new_with_metadata(KIV_ALGORITHM_ML_KEM_768, 0x0A, metadata,
                                                           sizeof metadata - 1, shared_payload, PAYLOAD, NULL);
    /* The comma operator prints the message and then makes 1 the exit status. */
    if (handle == NULL) return fprintf(stderr, "kiv_format_new_with_metadata failed\n"), 1;
    shared_handle = handle;
    shared_metadata_json = kiv_format_get_metadata_json(handle);
    if (shared_metadata_json == NULL || strcmp(shared_metadata_json, metadata) != 0)
        return fprintf(stderr, "kiv_format_get_metadata_json failed\n"), 1;
    /* Taken while there is only one thread; the sharing threads compare their results with these
       bytes. */
    shared_bytes = kiv_format_to_bytes(handle);
    if (shared_bytes.data == NULL) return fprintf(stderr, "kiv_format_to_bytes failed\n"), 1;

    pthread_t threads[2 * THREADS];
    /* The count must equal the number of threads that wait, four of each sort. With a higher count
       they would wait for ever. main itself does not wait. */
    pthread_barrier_init(&start_line, NULL, 2 * THREADS);
    for (size_t i = 0; i < THREADS; ++i) {
        pthread_create(&threads[i], NULL, read_shared, NULL);
        pthread_create(&threads[THREADS + i], NULL, own_handles, (void*)i);
    }
    int failures = 0;
    /* Joining them all before anything is freed keeps the shared handle, bytes and text alive for
       as long as a thread may read them. Slot 5 is reported as "own thread 1". */
    for (size_t i = 0; i < 2 * THREADS; ++i) {
        void* failed;
        pthread_join(threads[i], &failed);
        if (failed) {
            fprintf(stderr, "%s thread %zu: check failed: %s\n", i < THREADS ? "shared" : "own", i % THREADS,
                    (const char*)failed);
            ++failures;
        }
    }
    pthread_barrier_destroy(&start_line);
    kiv_free_buffer(shared_bytes);
    kiv_free_string(shared_metadata_json);
    kiv_format_free(handle);
    return failures == 0 ? 0 : 1;
}
