#include "errors.hpp"

#include "py_ref.hpp"
#include "results.hpp"

namespace kivpy {

void raise_core(const kiv::CryptoError& error, PyObject* exc_type) {
    Ref text(text_result(error.message()));
    if (text) PyErr_SetObject(exc_type, text.get());
}

void raise_internal_fault(const char* message) noexcept {
    if (PyErr_Occurred()) {
        // Printing a SystemExit would end the process; report it as unraisable.
        if (PyErr_ExceptionMatches(PyExc_SystemExit)) {
            PyErr_WriteUnraisable(nullptr);
        } else {
            PyErr_PrintEx(0);
        }
    }
    // The exception type is created on the first fault and kept for the life
    // of the process. It is not a module attribute: a fault is not something
    // callers are meant to handle.
    static PyObject* type = nullptr;
    if (!type) {
        type = PyErr_NewExceptionWithDoc(
            "kiv_binary_format.InternalFault",
            "An internal fault of the extension module: the interpreter could not create a result object.",
            PyExc_BaseException, nullptr);
        if (!type) return;  // its creation failed and left that error set
    }
    PyErr_SetString(type, message ? message : "internal fault without a message");
}

PyObject* take_exception() noexcept {
#if PY_VERSION_HEX >= 0x030C0000
    return PyErr_GetRaisedException();
#else
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value && traceback) PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    return value;
#endif
}

void restore_exception(PyObject* exception) noexcept {
#if PY_VERSION_HEX >= 0x030C0000
    Py_INCREF(exception);
    PyErr_SetRaisedException(exception);
#else
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception)), exception);
#endif
}

void ensure_error_set() noexcept {
    if (!PyErr_Occurred()) {
        PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    }
}

void refuse_access(bool exclusive) noexcept {
    PyErr_SetString(PyExc_RuntimeError, exclusive ? "Already borrowed" : "Already mutably borrowed");
}

int refuse_delete() noexcept {
    PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
    return -1;
}

}  // namespace kivpy
