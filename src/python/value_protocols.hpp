// Equality, hashing and pickling of the module's values.
//
// Two instances of a class are equal when the core values they wrap are
// equal (==, !=); comparing with anything else, or ordering, is left to the
// interpreter (NotImplemented). The immutable classes hash by value; those
// whose attributes can be assigned to are unhashable, as Python's own mutable
// values are.
//
// Pickling, copy.copy and copy.deepcopy go through __reduce__: each value
// becomes a plain state (an id, a flag byte, the canonical metadata text, a
// payload) rebuilt by the module function __reconstruct__ along the paths of
// the public constructors, from_id, from_byte and from_json. The function
// lives in the module because pickle finds callables by their module, and the
// classes themselves are named in builtins, where pickle cannot find them.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "binding.hpp"

namespace kivpy {

template <WrappedValue Value>
PyObject* equal_by_value(PyObject* self, PyObject* other, int op) {
    if ((op != Py_EQ && op != Py_NE) || Py_TYPE(other) != Py_TYPE(self)) Py_RETURN_NOTIMPLEMENTED;
    Instance<Value>* a = instance_cast<Value>(self);
    Instance<Value>* b = instance_cast<Value>(other);
    SharedAccess first(a->access);
    if (!first) return nullptr;
    SharedAccess second(b->access);
    if (!second) return nullptr;
    const bool equal = a->value == b->value;
    return bool_result(equal == (op == Py_EQ));
}

// (module.__reconstruct__, (class name, state)) for the value of `self`.
template <WrappedValue Value>
PyObject* reduce_value(PyObject* self);

// The module function: the value of class `class_name` that `state` describes.
PyObject* reconstruct(PyObject* module, PyObject* const* args, Py_ssize_t nargs);

}  // namespace kivpy
