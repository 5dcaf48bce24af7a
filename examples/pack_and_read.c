/* Packs a payload into a container file, reads the file back, checks it and
 * prints what it holds.
 *
 *   pack_and_read [path]     (default: a file in the temporary directory)
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kiv_binary_format.h"

/* Carries a short message through building, serializing, writing, reading, parsing and validating,
   then prints fields taken from the parsed handle rather than the first one. The library calls
   work on memory, so write_file and read_file do the disk I/O between them. main runs the steps in
   order and releases each intermediate result once the next step is done with it. */
static int write_file(const char* path, const uint8_t* bytes, size_t len) {
    FILE* f = fopen(path, "wb");
    int ok;
    if (f == NULL) return 0;
    ok = fwrite(bytes, 1, len, f) == len;
    /* fclose comes first so the file is closed even after a short write; its result counts because
       buffered bytes may only be written out, and fail, there. */
    return fclose(f) == 0 && ok;
}

/* The whole file in a malloc'd buffer, or NULL. */
static uint8_t* read_file(const char* path, size_t* len) {
    FILE* f = fopen(path, "rb");
    uint8_t* bytes = NULL;
    long size;
    if (f == NULL) return NULL;
    /* The offset at the end is the size. An empty file (0) or a failed ftell (-1) fails the > 0
       test, so the result is NULL. */
    if (fseek(f, 0, SEEK_END) == 0 && (size = ftell(f)) > 0 && fseek(f, 0, SEEK_SET) == 0) {
        bytes = malloc((size_t)size);
        if (bytes != NULL && fread(bytes, 1, (size_t)size, f) != (size_t)size) {
            free(bytes);
            bytes = NULL;
        }
        *len = (size_t)size;
    }
    fclose(f);
    return bytes;
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : NULL;
    char default_path[4096];
    /* Stand-ins for what an encryption step would produce. */
    const uint8_t iv[12] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b};
    const uint8_t tag[16] = {0};
    const char* message = "ciphertext produced elsewhere";
    KivBinaryFormat* packed;
    KivBinaryFormat* read_back;
    ByteBuffer container, payload;
    uint8_t* file_bytes;
    size_t file_len = 0;
    char* name;
    char* version;

    if (path == NULL) {
        const char* tmp = getenv("TMPDIR");
        snprintf(default_path, sizeof default_path, "%s/kiv_example.kiv", tmp != NULL ? tmp : "/tmp");
        path = default_path;
    }

    packed = kiv_format_new(KIV_ALGORITHM_ML_KEM_768, iv, sizeof iv, tag, sizeof tag,
                            (const uint8_t*)message, strlen(message));
    container = kiv_format_to_bytes(packed);
    kiv_format_free(packed);
    if (container.data == NULL) {
        fprintf(stderr, "could not serialize the container\n");
        return EXIT_FAILURE;
    }
    if (!write_file(path, container.data, container.len)) {
        fprintf(stderr, "could not write %s\n", path);
        kiv_free_buffer(container);
        return EXIT_FAILURE;
    }
    kiv_free_buffer(container);

    file_bytes = read_file(path, &file_len);
    if (file_bytes == NULL) {
        fprintf(stderr, "could not read %s\n", path);
        return EXIT_FAILURE;
    }
    read_back = kiv_format_from_bytes(file_bytes, file_len);
    /* The parsed handle does not point into this buffer, so it can go before the handle is used. */
    free(file_bytes);
    /* The NULL test comes first so that validate only sees a handle that parsed; 0 means it
       passed. */
    if (read_back == NULL || kiv_format_validate(read_back) != 0) {
        fprintf(stderr, "%s is not a valid container\n", path);
        kiv_format_free(read_back);
        return EXIT_FAILURE;
    }

    name = kiv_format_get_algorithm_name(read_back);
    payload = kiv_format_get_data(read_back);
    printf("file:       %s\n", path);
    printf("algorithm:  %s (0x%04x)\n", name, (unsigned)kiv_format_get_algorithm_id(read_back));
    printf("payload:    %zu bytes\n", payload.len);
    printf("total size: %zu bytes\n", kiv_format_get_total_size(read_back));
    version = kiv_get_version();
    printf("format:     version %u (library %s)\n", (unsigned)kiv_get_binary_version(), version);

    /* Strings and buffers from the library go back through its own free functions, unlike
       file_bytes, which read_file got from malloc. */
    kiv_free_string(version);
    kiv_free_string(name);
    kiv_free_buffer(payload);
    kiv_format_free(read_back);
    return EXIT_SUCCESS;
}
