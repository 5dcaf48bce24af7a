/* Preloaded into kiv by the tests: on the first read() from the file named
 * by KIV_TEST_RESIZE_PATH it first resizes that file to KIV_TEST_RESIZE_TO
 * bytes, exactly as if another program changed the file after kiv opened it
 * and before kiv read it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

ssize_t read(int fd, void* buf, size_t count) {
    static ssize_t (*real_read)(int, void*, size_t);
    static int resized;
    if (real_read == NULL) real_read = (ssize_t (*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    const char* path = getenv("KIV_TEST_RESIZE_PATH");
    if (!resized && path != NULL) {
        char link[64], target[PATH_MAX];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, target, sizeof target - 1);
        if (n > 0) {
            target[n] = '\0';
            if (strcmp(target, path) == 0) {
                resized = 1;
                if (truncate(path, atoll(getenv("KIV_TEST_RESIZE_TO"))) != 0) abort();
            }
        }
    }
    return real_read(fd, buf, count);
}
