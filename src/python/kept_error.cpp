#include "kept_error.hpp"

#include "errors.hpp"

namespace kivpy {
namespace {

// (class, arguments[, state]) for `exception`: its own __reduce__ when that
// gives one, else its class and its text.
Ref recipe_of(PyObject* exception) {
    Ref reduced(PyObject_CallMethod(exception, "__reduce__", nullptr));
    if (reduced && PyTuple_Check(reduced.get()) && PyTuple_GET_SIZE(reduced.get()) >= 2 &&
        PyCallable_Check(PyTuple_GET_ITEM(reduced.get(), 0)) && PyTuple_Check(PyTuple_GET_ITEM(reduced.get(), 1)))
        return reduced;
    PyErr_Clear();
    const Ref text(PyObject_Str(exception));
    if (!text) PyErr_Clear();
    return Ref(Py_BuildValue("(O(O))", reinterpret_cast<PyObject*>(Py_TYPE(exception)),
                             text ? text.get() : Py_None));
}

}  // namespace

void KeptError::keep_pending() {
    const Ref exception(take_exception());
    if (!exception) return;
    recipe_ = recipe_of(exception.get());
    if (!recipe_) {
        PyErr_Clear();
        restore_exception(exception.get());  // nothing could be kept: this call still raises it
        return;
    }
    raise();
}

void KeptError::raise() const {
    PyObject* recipe = recipe_.get();
    const Ref exception(PyObject_Call(PyTuple_GET_ITEM(recipe, 0), PyTuple_GET_ITEM(recipe, 1), nullptr));
    if (!exception) return;  // making it failed: that error is pending instead
    if (PyTuple_GET_SIZE(recipe) > 2 && PyTuple_GET_ITEM(recipe, 2) != Py_None) {
        const Ref set(PyObject_CallMethod(exception.get(), "__setstate__", "O", PyTuple_GET_ITEM(recipe, 2)));
        if (!set) PyErr_Clear();
    }
    restore_exception(exception.get());
}

}  // namespace kivpy
