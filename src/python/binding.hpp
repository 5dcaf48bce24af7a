// The call boundary shared by every class of the module: binding Python
// arguments to parameters, converting them into core values, building result
// objects, and turning core errors and internal faults into Python exceptions.
// No class parses its arguments by hand; each one declares a Signature and
// extracts typed values through the converters below.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "error/crypto_error.hpp"
#include "metadata/metadata.hpp"
#include "instance.hpp"
#include "py_ref.hpp"

namespace kivpy {

// ---------------------------------------------------------------------------
// Binding

// A callable's parameters: every one positional-or-keyword, required, no
// default. `full_name` names the callable in messages ("Algorithm.__new__()").
template <size_t N>
struct Signature {
    const char* full_name;
    std::array<const char*, N> params;
};

template <size_t N>
using BoundArgs = std::array<PyObject*, N>;  // borrowed references

// Keyword arguments as the interpreter hands them over: a dict for tp_new,
// or a tuple of names whose values follow the positional ones for vectorcall.
struct KeywordArgs {
    PyObject* dict = nullptr;
    PyObject* names = nullptr;
    PyObject* const* values = nullptr;
};

// Fills `out` (one slot per parameter) or sets TypeError and returns false.
bool bind_arguments(const char* full_name, std::span<const char* const> params, PyObject* const* positional,
                    Py_ssize_t npositional, const KeywordArgs& keywords, PyObject** out);

// For __new__: positional tuple and keyword dict (may be null).
template <size_t N>
bool bind(const Signature<N>& sig, PyObject* args, PyObject* kwargs, BoundArgs<N>& out) {
    return bind_arguments(sig.full_name, sig.params, PySequence_Fast_ITEMS(args), PyTuple_GET_SIZE(args),
                          KeywordArgs{kwargs}, out.data());
}

// For methods on the vectorcall convention with keywords.
template <size_t N>
bool bind(const Signature<N>& sig, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames, BoundArgs<N>& out) {
    Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    return bind_arguments(sig.full_name, sig.params, args, nargs, KeywordArgs{nullptr, kwnames, args + nargs},
                          out.data());
}

// ---------------------------------------------------------------------------
// Conversion

// Sets TypeError "'{type qualname}' object cannot be converted to '{target}'".
void conversion_error(PyObject* obj, const char* target);

// A `bytes` object (or subclass) read in place; valid while the object lives.
struct BytesView {
    std::span<const uint8_t> bytes;
};

bool convert_byte_sequence(PyObject* obj, kiv::Bytes& out);
bool convert_bytes_object(PyObject* obj, BytesView& out);
bool convert_text(PyObject* obj, std::string& out);
bool convert_u8(PyObject* obj, uint8_t& out);
bool convert_u64(PyObject* obj, uint64_t& out);

// Copies the value out of an instance of exactly the wrapping class, under
// shared access to that instance.
template <WrappedValue Value>
bool convert_instance(PyObject* obj, Value& out) {
    PyTypeObject* type = PythonClassOf<Value>::type();
    if (!type) return false;
    if (!PyObject_TypeCheck(obj, type)) {
        conversion_error(obj, PythonClassOf<Value>::name);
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
inline bool convert(PyObject* obj, std::string& out) { return convert_text(obj, out); }
inline bool convert(PyObject* obj, uint8_t& out) { return convert_u8(obj, out); }
inline bool convert(PyObject* obj, uint64_t& out) { return convert_u64(obj, out); }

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

// ---------------------------------------------------------------------------
// Results. Each returns a new reference; when the interpreter cannot create
// the object, the internal fault is raised and nullptr returned.

PyObject* bytes_result(std::span<const uint8_t> bytes);
PyObject* text_result(std::string_view utf8);
PyObject* int_result(uint64_t value);
PyObject* bool_result(bool value);
// A new dict of str keys and bytes values, in byte order of the keys (the
// order the metadata text lists them in). A failure of the dict itself raises
// the interpreter's exception.
PyObject* bytes_map_result(const kiv::ByteMap& map);

// Result of a core value wrapped in its class; with an optional, None when absent.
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

// ---------------------------------------------------------------------------
// Errors

// Raises `exc_type` with the error's display text as its one argument.
void raise_core(const kiv::CryptoError& error, PyObject* exc_type);

// The internal fault: prints any pending exception to stderr, then raises the
// module's internal-fault exception (a direct BaseException subclass) with
// `message`, or with a generic text when `message` is null.
void raise_internal_fault(const char* message) noexcept;

inline constexpr const char* API_CALL_FAILED = "Python API call failed";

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

// Entry-point adapters: each wraps an implementation in `guarded` and gives
// it the exact signature the interpreter calls.
using FastcallImpl = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
using NoargsImpl = PyObject* (*)(PyObject*);
using NewImpl = PyObject* (*)(PyTypeObject*, PyObject*, PyObject*);
using SetterImpl = int (*)(PyObject*, PyObject*, void*);
using GetterImpl = PyObject* (*)(PyObject*, void*);

template <FastcallImpl Impl>
PyObject* fastcall_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return guarded<PyObject*>(nullptr, [&] { return Impl(self, args, nargs, kwnames); });
}
template <NoargsImpl Impl>
PyObject* noargs_entry(PyObject* self, PyObject*) noexcept {
    return guarded<PyObject*>(nullptr, [&] { return Impl(self); });
}
template <NoargsImpl Impl>
PyObject* unary_entry(PyObject* self) noexcept {  // tp_repr, tp_str
    return guarded<PyObject*>(nullptr, [&] { return Impl(self); });
}
template <NewImpl Impl>
PyObject* new_entry(PyTypeObject* type, PyObject* args, PyObject* kwargs) noexcept {
    return guarded<PyObject*>(nullptr, [&] { return Impl(type, args, kwargs); });
}
template <GetterImpl Impl>
PyObject* getter_entry(PyObject* self, void* closure) noexcept {
    return guarded<PyObject*>(nullptr, [&] { return Impl(self, closure); });
}
template <SetterImpl Impl>
int setter_entry(PyObject* self, PyObject* value, void* closure) noexcept {
    return guarded<int>(-1, [&] { return Impl(self, value, closure); });
}

// PyMethodDef stores every function under the PyCFunction type.
template <class F>
PyCFunction as_method(F* function) noexcept {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// The setter's answer to `del obj.attr`.
int refuse_delete() noexcept;

}  // namespace kivpy
