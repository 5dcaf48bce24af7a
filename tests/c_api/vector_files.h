/* The golden containers' files, for the C test programs that read them: the
 * build names their folder in KIV_VECTORS_DIR. */
#ifndef KIV_TESTS_VECTOR_FILES_H
#define KIV_TESTS_VECTOR_FILES_H

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#ifndef KIV_VECTORS_DIR
#error "KIV_VECTORS_DIR must name the tests/vectors folder"
#endif

/* The whole file, in memory released with free(); NULL if it cannot be read. */
static uint8_t* read_vector_file(const char* name, size_t* len) {
    char path[4096];
    FILE* f;
    uint8_t* out = NULL;
    long size;
    snprintf(path, sizeof path, "%s/%s", KIV_VECTORS_DIR, name);
    f = fopen(path, "rb");
    if (f == NULL) return NULL;
    if (fseek(f, 0, SEEK_END) == 0 && (size = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
        out = malloc((size_t)size + 1);
        if (out != NULL && fread(out, 1, (size_t)size, f) != (size_t)size) {
            free(out);
            out = NULL;
        }
        *len = (size_t)size;
    }
    fclose(f);
    return out;
}

#endif
