// Creation of the module's class objects: heap types named builtins.<Class>,
// not subclassable, without instance dictionary or weak references, whose
// docstring carries the constructor's text signature.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace kivpy {

struct ClassSpec {
    const char* qualified_name;  // "builtins.Algorithm"; must be static storage
    const char* text_signature;  // "(name)"
    const char* description;     // what __doc__ reads
    int basic_size;
    newfunc tp_new;
    destructor tp_dealloc;
    reprfunc tp_repr = nullptr;
    reprfunc tp_str = nullptr;
    PyMethodDef* methods = nullptr;  // static, null-terminated
    PyGetSetDef* getset = nullptr;   // static, null-terminated
};

// A new class object, or nullptr with the interpreter's exception set.
PyTypeObject* create_class(const ClassSpec& spec);

// Returns `cache`, creating the class on first need. A failed creation is not
// cached, so a later call tries again.
inline PyTypeObject* class_object(PyTypeObject*& cache, const ClassSpec& spec) {
    if (!cache) cache = create_class(spec);
    return cache;
}

}  // namespace kivpy
