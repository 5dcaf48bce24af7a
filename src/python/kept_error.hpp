// An error a stream raises again on every later call, kept as its class and
// the arguments that rebuild it (what pickle uses), never as the exception
// object itself: a raised exception carries its traceback, whose frames hold
// the caller's locals, the stream among them, so keeping it would keep all
// of that alive. Each later call raises a new exception of the same class
// with the same text.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "py_ref.hpp"

namespace kivpy {

class KeptError {
public:
    explicit operator bool() const noexcept { return static_cast<bool>(recipe_); }

    // Takes the pending exception and keeps how to make it again, then sets
    // a new copy of it pending.
    void keep_pending();
    // Sets a new copy of the kept error pending.
    void raise() const;

    int traverse(visitproc visit, void* arg) const noexcept {
        Py_VISIT(recipe_.get());
        return 0;
    }
    void clear() noexcept { recipe_ = Ref(); }

private:
    Ref recipe_;  // (class, arguments) or (class, arguments, state), as __reduce__ gives
};

}  // namespace kivpy
