/* Preloaded into kiv by the tests: KIV_TEST_KILL_AT="NAME:N" kills the
 * process with SIGKILL as it makes its Nth call of NAME (openat, write,
 * fsync or renameat), before the call does anything: a crash at
 * exactly that step of writing a file, with nothing cleaned up. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static void maybe_die(const char* name) {
    static int calls;
    const char* spec = getenv("KIV_TEST_KILL_AT");
    const char* colon = spec ? strchr(spec, ':') : NULL;
    if (colon == NULL || (size_t)(colon - spec) != strlen(name) || strncmp(spec, name, strlen(name)) != 0) return;
    if (++calls == atoi(colon + 1)) kill(getpid(), SIGKILL);
}

typedef int (*openat_fn)(int, const char*, int, ...);
typedef ssize_t (*write_fn)(int, const void*, size_t);
typedef int (*fsync_fn)(int);
typedef int (*renameat_fn)(int, const char*, int, const char*);

int openat(int dir, const char* path, int flags, ...) {
    static openat_fn real;
    if (real == NULL) real = (openat_fn)dlsym(RTLD_NEXT, "openat");
    va_list args;
    va_start(args, flags);
    const mode_t mode = va_arg(args, mode_t);
    va_end(args);
    maybe_die("openat");
    return real(dir, path, flags, mode);
}

ssize_t write(int fd, const void* buf, size_t count) {
    static write_fn real;
    if (real == NULL) real = (write_fn)dlsym(RTLD_NEXT, "write");
    maybe_die("write");
    return real(fd, buf, count);
}

int fsync(int fd) {
    static fsync_fn real;
    if (real == NULL) real = (fsync_fn)dlsym(RTLD_NEXT, "fsync");
    maybe_die("fsync");
    return real(fd);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
    static renameat_fn real;
    if (real == NULL) real = (renameat_fn)dlsym(RTLD_NEXT, "renameat");
    maybe_die("renameat");
    return real(from_dir, from, to_dir, to);
}
