// Long, pure work on data that no other thread can change (the buffer of an
// immutable bytes argument, a container record, which never changes once
// built, or a buffer of the module's own) runs without the interpreter lock,
// so that other Python threads go on meanwhile: hashing and copying a large
// payload is most of what this module does. Small work keeps the lock,
// because giving it up and taking it back costs more than the work.
//
// The work must touch no Python object and must not run inside an exclusive
// access to an instance; results and errors are the same either way.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <utility>

namespace kivpy {

// Below this many bytes the lock is kept: taking it back after the work waits
// for a busy Python thread's switch interval, which only work this long is
// worth (docs/benchmarks.md, "Tuned sizes").
inline constexpr size_t RELEASE_LOCK_FROM = 64 * 1024;

// System calls on the module's own files always run without the lock, as
// the interpreter's own file objects do: they may block for any length of time.
template <class Work>
decltype(auto) with_lock_released(Work&& work) {
    // Taken back on every way out, an exception included.
    struct Reacquire {
        PyThreadState* state;
        ~Reacquire() { PyEval_RestoreThread(state); }
    } reacquire{PyEval_SaveThread()};
    return work();
}

template <class Work>
decltype(auto) with_lock_released_if_large(size_t bytes, Work&& work) {
    if (bytes < RELEASE_LOCK_FROM) return work();
    return with_lock_released(std::forward<Work>(work));
}

}  // namespace kivpy
