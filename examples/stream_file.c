/* Packs a file of any size into a container file, and unpacks one, a chunk
 * at a time: memory use is one 1 MiB buffer whatever the file's size.
 *
 *   stream_file pack PAYLOAD CONTAINER
 *   stream_file unpack CONTAINER OUTPUT
 *
 * The library reads and writes no files: this program does the I/O, and the
 * streaming writer and reader do the rest. Each output is written to a
 * temporary file beside it and renamed into place only when it is complete;
 * for unpack that means only once the reader has verified the whole
 * container, because payload bytes are unverified until
 * kiv_stream_reader_finish() returns 0.
 */
#define _POSIX_C_SOURCE 200809L
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kiv_binary_format.h"

/* Stand-ins for what an encryption step would produce: its IV and tag. */
static const char METADATA[] =
    "{\"encryption_params\":{\"iv\":\"AAECAwQFBgcICQoL\",\"tag\":\"AAAAAAAAAAAAAAAAAAAAAA==\"}}";

static uint8_t buffer[1 << 20];

/* An output being written: a temporary file beside its final path. */
struct Output {
    const char* path;
    char temporary[4096];
    FILE* file;
};

static int open_output(struct Output* out, const char* path) {
    int fd;
    out->path = path;
    snprintf(out->temporary, sizeof out->temporary, "%s.XXXXXX", path);
    fd = mkstemp(out->temporary);
    out->file = fd < 0 ? NULL : fdopen(fd, "wb");
    if (out->file != NULL) return 1;
    perror(path);
    if (fd >= 0) {
        close(fd);
        remove(out->temporary);
    }
    return 0;
}

/* Renames the temporary file into place if `complete`, else removes it. */
static int close_output(struct Output* out, int complete) {
    complete = fclose(out->file) == 0 && complete;
    if (complete && rename(out->temporary, out->path) == 0) return 1;
    remove(out->temporary);
    return 0;
}

/* The size of an open file, which the reader and writer need up front. */
static int file_size(FILE* f, uint64_t* size) {
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    *size = (uint64_t)st.st_size;
    return 1;
}

static int pack(const char* payload_path, const char* container_path) {
    FILE* in = fopen(payload_path, "rb");
    uint64_t size;
    char* error = NULL;
    KivStreamWriter* writer;
    ByteBuffer head;
    struct Output out;
    uint8_t checksum[32];
    size_t n;
    int ok;

    if (in == NULL || !file_size(in, &size)) {
        fprintf(stderr, "%s: cannot read it as a regular file\n", payload_path);
        if (in != NULL) fclose(in);
        return 0;
    }
    writer = kiv_stream_writer_new(KIV_ALGORITHM_ML_KEM_768, 0, METADATA, strlen(METADATA), size, &error);
    if (writer == NULL) {
        fprintf(stderr, "refused: %s\n", error);
        kiv_free_string(error);
        fclose(in);
        return 0;
    }
    if (!open_output(&out, container_path)) {
        kiv_stream_writer_free(writer);
        fclose(in);
        return 0;
    }
    /* The head, each payload chunk as the writer takes it, then the checksum. */
    head = kiv_stream_writer_head(writer);
    ok = fwrite(head.data, 1, head.len, out.file) == head.len;
    kiv_free_buffer(head);
    while (ok && (n = fread(buffer, 1, sizeof buffer, in)) > 0) {
        /* -2: the payload file grew while it was read. */
        ok = kiv_stream_writer_payload(writer, buffer, n) == 0 && fwrite(buffer, 1, n, out.file) == n;
    }
    /* -2 from finish: the payload file shrank. */
    ok = ok && !ferror(in) && kiv_stream_writer_finish(writer, checksum) == 0 &&
         fwrite(checksum, 1, sizeof checksum, out.file) == sizeof checksum;
    if (!ok) fprintf(stderr, "%s: could not pack (read or write error, or the file changed size)\n", payload_path);
    kiv_stream_writer_free(writer);
    fclose(in);
    ok = close_output(&out, ok);
    if (ok) printf("packed %llu bytes into %s\n", (unsigned long long)size, container_path);
    return ok;
}

static int unpack(const char* container_path, const char* output_path) {
    FILE* in = fopen(container_path, "rb");
    uint64_t size;
    char* error = NULL;
    KivStreamReader* reader;
    struct Output out;
    uint64_t data_length;
    size_t n;
    int status = 0, written = 1, ok;

    if (in == NULL || !file_size(in, &size)) {
        fprintf(stderr, "%s: cannot read it as a regular file\n", container_path);
        if (in != NULL) fclose(in);
        return 0;
    }
    if (!open_output(&out, output_path)) {
        fclose(in);
        return 0;
    }
    reader = kiv_stream_reader_new(size);
    while (status == 0 && written && (n = fread(buffer, 1, sizeof buffer, in)) > 0) {
        const uint8_t* payload;
        size_t payload_len;
        status = kiv_stream_reader_feed(reader, buffer, n, &payload, &payload_len, &error);
        /* Unverified bytes: they go to the temporary file only. */
        if (status == 0 && payload_len > 0) written = fwrite(payload, 1, payload_len, out.file) == payload_len;
    }
    if (status == 0 && written && !ferror(in)) status = kiv_stream_reader_finish(reader, &error);

    if (status == -1) {
        fprintf(stderr, "%s: %s\n", container_path, error);
    } else if (status == -2) {
        fprintf(stderr, "%s: file changed size while being read\n", container_path);
    } else if (!written || ferror(in)) {
        fprintf(stderr, "%s: read or write error\n", container_path);
        status = -1;
    } else {
        /* Verified: the payload may now take its place. */
        char* metadata = kiv_stream_reader_get_metadata_json(reader);
        printf("algorithm 0x%04x, flags 0x%02x, metadata %s\n", (unsigned)kiv_stream_reader_get_algorithm_id(reader),
               (unsigned)kiv_stream_reader_get_flags(reader), metadata);
        kiv_free_string(metadata);
    }
    data_length = kiv_stream_reader_get_data_length(reader);
    kiv_free_string(error);
    kiv_stream_reader_free(reader);
    fclose(in);
    ok = close_output(&out, status == 0);
    if (ok) printf("unpacked %llu verified bytes into %s\n", (unsigned long long)data_length, output_path);
    return ok;
}

int main(int argc, char** argv) {
    int ok;
    if (argc == 4 && strcmp(argv[1], "pack") == 0) {
        ok = pack(argv[2], argv[3]);
    } else if (argc == 4 && strcmp(argv[1], "unpack") == 0) {
        ok = unpack(argv[2], argv[3]);
    } else {
        fprintf(stderr, "usage: stream_file pack PAYLOAD CONTAINER\n       stream_file unpack CONTAINER OUTPUT\n");
        return 2;
    }
    return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
