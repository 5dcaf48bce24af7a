/*
 * Connects stream types to Python's raw I/O classes: one function fetches the concrete base from
 * _io as a reference the caller owns, the other registers a finished type with the abstract class
 * in io.
 */
#include "stream_object.hpp"

namespace kivpy {

PyTypeObject* raw_io_base() {
    const Ref io(PyImport_ImportModule("_io"));
    PyObject* base = io ? PyObject_GetAttrString(io.get(), "_RawIOBase") : nullptr;
    // The cast below is valid only for a type object.
    if (base && !PyType_Check(base)) {
        Py_DECREF(base);
        PyErr_SetString(PyExc_TypeError, "_io._RawIOBase is not a class");
        return nullptr;
    }
    return reinterpret_cast<PyTypeObject*>(base);
}

bool register_as_raw_io(PyTypeObject* type) {
    const Ref io(PyImport_ImportModule("io"));
    const Ref raw(io ? PyObject_GetAttrString(io.get(), "RawIOBase") : nullptr);
    const Ref registered(raw ? PyObject_CallMethod(raw.get(), "register", "O", reinterpret_cast<PyObject*>(type))
                             : nullptr);
    return static_cast<bool>(registered);
}

}  // namespace kivpy
