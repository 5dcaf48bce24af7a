// Entry-point adapters: each wraps an implementation in `guarded` and gives
// it the exact signature the interpreter calls.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "errors.hpp"

namespace kivpy {

using FastcallImpl = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
using NoargsImpl = PyObject* (*)(PyObject*);
using NewImpl = PyObject* (*)(PyTypeObject*, PyObject*, PyObject*);
using SetterImpl = int (*)(PyObject*, PyObject*, void*);
using GetterImpl = PyObject* (*)(PyObject*, void*);

// The implementation is a template argument, so each instantiation is a plain function with its
// own address, which can go into a C method table without any captured state.
template <FastcallImpl Impl>
PyObject* fastcall_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) noexcept {
    return guarded<PyObject*>(nullptr, [&] { return Impl(self, args, nargs, kwnames); });
}
template <NoargsImpl Impl>
PyObject* noargs_entry(PyObject* self, PyObject*) noexcept {
    // The unnamed second parameter is the unused argument that METH_NOARGS functions still
    // receive; the implementation never sees it.
    return guarded<PyObject*>(nullptr, [&] { return Impl(self); });
}
// Takes the same implementation type as noargs_entry, but these slots pass self alone.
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
// The interpreter passes a null `value` for `del obj.attr`, so the implementation has to test for
// it before converting. Failure is -1 here, not null.
template <SetterImpl Impl>
int setter_entry(PyObject* self, PyObject* value, void* closure) noexcept {
    return guarded<int>(-1, [&] { return Impl(self, value, closure); });
}

// A function taking positional arguments only (METH_FASTCALL).
template <PyObject* (*Impl)(PyObject*, PyObject* const*, Py_ssize_t)>
PyObject* positional_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs) noexcept {
    return guarded<PyObject*>(nullptr, [&] { return Impl(self, args, nargs); });
}

template <PyObject* (*Impl)(PyObject*, PyObject*, int)>
PyObject* richcompare_entry(PyObject* self, PyObject* other, int op) noexcept {
    return guarded<PyObject*>(nullptr, [&] { return Impl(self, other, op); });
}
// A hash slot reports an error by returning -1, so the implementation must not return -1 as a real
// hash.
template <Py_hash_t (*Impl)(PyObject*)>
Py_hash_t hash_entry(PyObject* self) noexcept {
    return guarded<Py_hash_t>(-1, [&] { return Impl(self); });
}

// PyMethodDef stores every function under the PyCFunction type.
template <class F>
PyCFunction as_method(F* function) noexcept {
    // The interpreter casts the pointer back according to the METH_ flags beside it, so those
    // flags must match the function's real signature.
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

}  // namespace kivpy
