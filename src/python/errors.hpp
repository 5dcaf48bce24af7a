// How failures leave the module: core errors become built-in exceptions with
// the error's text, internal faults become the module's internal-fault
// exception, and no C++ exception ever crosses into the interpreter.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <exception>
#include <new>

#include "error/crypto_error.hpp"

namespace kivpy {

// Raises `exc_type` with the error's display text as its one argument.
void raise_core(const kiv::CryptoError& error, PyObject* exc_type);

// The internal fault: prints any pending exception to stderr, then raises the
// module's internal-fault exception (a direct BaseException subclass) with
// `message`, or with a generic text when `message` is null.
void raise_internal_fault(const char* message) noexcept;

inline constexpr const char* API_CALL_FAILED = "Python API call failed";

// The pending exception, taken (normalised) so that nothing is pending any
// more, as a new reference; and setting such an exception pending again.
PyObject* take_exception() noexcept;
void restore_exception(PyObject* exception) noexcept;

// Sets SystemError when the interpreter reported a failure without saying why.
void ensure_error_set() noexcept;

// Sets RuntimeError "Already mutably borrowed" (shared access refused) or
// "Already borrowed" (exclusive access refused).
void refuse_access(bool exclusive) noexcept;

// The setter's answer to `del obj.attr`.
int refuse_delete() noexcept;

// Runs an entry point body, turning any C++ exception into a Python one so
// that none ever crosses into the interpreter.
template <class Ret, class Body>
Ret guarded(Ret failure, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        raise_internal_fault(e.what());
    } catch (...) {
        raise_internal_fault(nullptr);
    }
    return failure;
}

}  // namespace kivpy
