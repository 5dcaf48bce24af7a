// Converting bound arguments (and assigned attribute values) into core
// values. A conversion that fails with exactly TypeError is reported as
// "argument '{name}': {message}"; every other exception passes unchanged.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "bytes/bytes.hpp"
#include "class_definition.hpp"

namespace kivpy {

// Sets TypeError "'{type qualname}' object cannot be converted to '{target}'".
void conversion_error(PyObject* obj, const char* target);

// A `bytes` object (or subclass) read in place; valid while the object lives.
struct BytesView {
    std::span<const uint8_t> bytes;
};

// An int (or subclass, bool included) that fits in 64 signed bits; a larger
// one is the interpreter's OverflowError.
struct Integer {
    long long value = 0;
};

// A text given as a str (its UTF-8) or as any bytes-like object (its bytes).
struct TextOrBytes {
    std::string bytes;
};

// Any bytes-like object (the buffer protocol), read in place: the buffer is
// held, so the object cannot resize it, until the view is gone.
class BufferView {
public:
    BufferView() = default;
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;
    ~BufferView() {
        if (held_) PyBuffer_Release(&view_);
    }
    std::span<const uint8_t> bytes() const {
        if (!held_) return {};
        return {static_cast<const uint8_t*>(view_.buf), static_cast<size_t>(view_.len)};
    }
    friend bool convert_bytes_like(PyObject* obj, BufferView& out);

private:
    Py_buffer view_{};
    bool held_ = false;
};

bool convert_bytes_like(PyObject* obj, BufferView& out);
bool convert_byte_sequence(PyObject* obj, kiv::Bytes& out);
bool convert_integer(PyObject* obj, Integer& out);
bool convert_text_or_bytes(PyObject* obj, TextOrBytes& out);
bool convert_bytes_object(PyObject* obj, BytesView& out);
bool convert_text(PyObject* obj, std::string& out);
bool convert_u8(PyObject* obj, uint8_t& out);
bool convert_u64(PyObject* obj, uint64_t& out);

// Copies the value out of an instance of exactly the wrapping class, under
// shared access to that instance.
template <WrappedValue Value>
bool convert_instance(PyObject* obj, Value& out) {
    PyTypeObject* type = python_class<Value>();
    if (!type) return false;
    if (!PyObject_TypeCheck(obj, type)) {
        conversion_error(obj, class_name<Value>());
        return false;
    }
    Instance<Value>* inst = instance_cast<Value>(obj);
    SharedAccess access(inst->access);
    if (!access) return false;
    out = inst->value;
    return true;
}

inline bool convert(PyObject* obj, kiv::Bytes& out) { return convert_byte_sequence(obj, out); }
inline bool convert(PyObject* obj, BytesView& out) { return convert_bytes_object(obj, out); }
inline bool convert(PyObject* obj, BufferView& out) { return convert_bytes_like(obj, out); }
inline bool convert(PyObject* obj, std::string& out) { return convert_text(obj, out); }
inline bool convert(PyObject* obj, uint8_t& out) { return convert_u8(obj, out); }
inline bool convert(PyObject* obj, uint64_t& out) { return convert_u64(obj, out); }
inline bool convert(PyObject* obj, Integer& out) { return convert_integer(obj, out); }
inline bool convert(PyObject* obj, TextOrBytes& out) { return convert_text_or_bytes(obj, out); }

template <WrappedValue Value>
bool convert(PyObject* obj, Value& out) {
    return convert_instance(obj, out);
}

// None means absent.
template <WrappedValue Value>
bool convert(PyObject* obj, std::optional<Value>& out) {
    if (obj == Py_None) {
        out.reset();
        return true;
    }
    Value value;
    if (!convert_instance(obj, value)) return false;
    out = std::move(value);
    return true;
}

// Replaces a pending exception of exactly TypeError with
// TypeError("argument '{name}': {message}"), keeping its cause.
void prefix_argument_error(const char* name);

// Converts one bound argument (or an assigned attribute value) named `name`.
template <class T>
bool extract(const char* name, PyObject* obj, T& out) {
    if (convert(obj, out)) return true;
    prefix_argument_error(name);
    return false;
}

}  // namespace kivpy
