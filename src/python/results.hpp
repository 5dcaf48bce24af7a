// Result objects. Each function returns a new reference; when the
// interpreter cannot create a text, bytes or integer object, that is the
// internal fault, raised here, and nullptr is returned.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bytes/bytes.hpp"
#include "class_definition.hpp"
#include "metadata/metadata.hpp"

namespace kivpy {

PyObject* bytes_result(std::span<const uint8_t> bytes);
// A new bytes object of `size` bytes that `fill` writes in place (it gets the
// object's whole buffer as a std::span<uint8_t>), for results too large to
// build anywhere else first.
template <class Fill>
PyObject* bytes_filled(uint64_t size, Fill&& fill);
PyObject* text_result(std::string_view utf8);
PyObject* int_result(uint64_t value);
PyObject* bool_result(bool value);
// A new dict of str keys and bytes values, in byte order of the keys (the
// order the metadata text lists them in). A failure of the dict itself raises
// the interpreter's exception.
PyObject* bytes_map_result(const kiv::ByteMap& map);

// The interpreter could not create a result: raises the internal fault.
PyObject* result_failed() noexcept;

template <class Fill>
PyObject* bytes_filled(uint64_t size, Fill&& fill) {
    PyObject* result = size <= static_cast<uint64_t>(PY_SSIZE_T_MAX)
                           ? PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size))
                           : PyErr_NoMemory();
    if (!result) return result_failed();
    fill(std::span<uint8_t>(reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(result)), static_cast<size_t>(size)));
    return result;
}

// A core value wrapped in its class; with an optional, None when absent.
template <WrappedValue Value>
PyObject* to_python(const Value& value) {
    return new_instance(Value(value));
}
template <WrappedValue Value>
PyObject* to_python(const std::optional<Value>& value) {
    if (!value) Py_RETURN_NONE;
    return to_python(*value);
}
inline PyObject* to_python(const kiv::Bytes& value) { return bytes_result(value); }
inline PyObject* to_python(const std::string& value) { return text_result(value); }
inline PyObject* to_python(uint8_t value) { return int_result(value); }
inline PyObject* to_python(uint64_t value) { return int_result(value); }

}  // namespace kivpy
