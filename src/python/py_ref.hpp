// An owned reference to a Python object, released when it goes out of scope,
// so that a function with several early returns needs no Py_DECREF chains.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace kivpy {

class Ref {
public:
    Ref() noexcept = default;
    // Takes over `owned`, a new reference or nullptr.
    explicit Ref(PyObject* owned) noexcept : object_(owned) {}
    ~Ref() { Py_XDECREF(object_); }
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            Py_XDECREF(object_);
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    PyObject* get() const noexcept { return object_; }
    // Hands the reference to the caller (a function's new-reference result).
    PyObject* release() noexcept { return std::exchange(object_, nullptr); }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    PyObject* object_ = nullptr;
};

}  // namespace kivpy
