// The module entry point. Initialisation is single-phase: the module object
// is created once per process, in the first interpreter that imports it, and
// every later call of the entry point in that interpreter returns the same
// object. Other interpreters are refused, because the class objects and the
// cached module belong to the first one.
#include <atomic>
#include <cstdint>

#include "format/binary_format.hpp"
#include "arrow_record_batch.hpp"
#include "binding.hpp"
#include "container_reader.hpp"
#include "container_writer.hpp"
#include "open.hpp"
#include "value_protocols.hpp"
#include "verify_files.hpp"

#ifndef KIV_VERSION
#error "KIV_VERSION must be defined by the build"
#endif

namespace kivpy {
namespace {

// Module-level functions are set as attributes but not listed in __all__.
PyMethodDef module_functions[] = {
    {"open", as_method(fastcall_entry<open>), METH_FASTCALL | METH_KEYWORDS, nullptr},  // doc set at import
    // The callable every value's __reduce__ names (value_protocols.hpp).
    {"__reconstruct__", as_method(positional_entry<reconstruct>), METH_FASTCALL,
     "__reconstruct__(name, state)\n--\n\nThe value of class `name` that `state` describes: what pickle calls to "
     "rebuild the module's values."},
    // Many objects verified in one call; docs set at import, as open()'s.
    {"verify_files", as_method(fastcall_entry<verify_files>), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"verify_buffers", as_method(fastcall_entry<verify_buffers>), METH_FASTCALL | METH_KEYWORDS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_definition = {
    PyModuleDef_HEAD_INIT,
    "kiv_binary_format",
    "Python module initialization",
    0,  // no per-module state
    module_functions,
    nullptr, nullptr, nullptr, nullptr,
};

constexpr int64_t NO_INTERPRETER = -1;
std::atomic<int64_t> bound_interpreter{NO_INTERPRETER};
PyObject* module_object = nullptr;

// Appends `name` to __all__ (creating the list on first use), then sets the
// attribute. Steals nothing: `value` is borrowed.
bool register_attribute(PyObject* module, const char* name, PyObject* value) {
    Ref all(PyObject_GetAttrString(module, "__all__"));
    if (!all) {
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
        PyErr_Clear();
        all = Ref(PyList_New(0));
        if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return false;
    } else if (!PyList_Check(all.get())) {
        conversion_error(all.get(), "list");
        return false;
    }
    const Ref text(PyUnicode_FromString(name));
    return text && PyList_Append(all.get(), text.get()) == 0 && PyObject_SetAttrString(module, name, value) == 0;
}

// Each class under its own name, in this order.
template <class... Values>
bool register_classes(ClassList<Values...>, PyObject* module) {
    return ([&] {
        PyTypeObject* type = python_class<Values>();
        return type && register_attribute(module, class_name<Values>(), reinterpret_cast<PyObject*>(type));
    }() && ...);
}

bool register_new_value(PyObject* module, const char* name, PyObject* value) {
    const Ref owned(value);
    return owned && register_attribute(module, name, owned.get());
}

// A class set as a module attribute, but not listed in __all__ (whose ten
// names are those of the value model).
template <class Value>
bool add_class(PyObject* module) {
    PyTypeObject* type = python_class<Value>();
    return type && PyModule_AddObjectRef(module, class_name<Value>(), reinterpret_cast<PyObject*>(type)) == 0;
}

bool fill_module(PyObject* module) {
    return register_classes(ValueClasses{}, module) &&
           register_new_value(module, "__version__", PyUnicode_FromString(KIV_VERSION)) &&
           register_new_value(module, "KIV_BINARY_VERSION", PyLong_FromLong(kiv::CONTAINER_VERSION)) &&
           add_class<ReaderState>(module) && add_class<WriterState>(module) &&
           add_class<ArrowBatchShare>(module);
}

PyObject* initialise() {
    PyInterpreterState* interpreter = PyInterpreterState_Get();
    int64_t id = PyInterpreterState_GetID(interpreter);
    if (id < 0) {
        ensure_error_set();
        return nullptr;
    }
    int64_t expected = NO_INTERPRETER;
    if (!bound_interpreter.compare_exchange_strong(expected, id) && expected != id) {
        PyErr_SetString(PyExc_ImportError,
                        "kiv_binary_format does not support sub-interpreters: it can only be imported "
                        "in the interpreter that imported it first");
        return nullptr;
    }
    if (module_object) {
        Py_INCREF(module_object);
        return module_object;
    }
    // open()'s docstring is made from its one declaration, as the classes' are.
    module_functions[0].ml_doc =
        keep_text(docstring("open", text_signature(open_signature(), Receiver::None), OPEN_DESCRIPTION)).c_str();
    module_functions[2].ml_doc = keep_text(docstring("verify_files", text_signature(verify_files_signature(), Receiver::None),
                                                     VERIFY_FILES_DESCRIPTION)).c_str();
    module_functions[3].ml_doc = keep_text(docstring("verify_buffers", text_signature(verify_buffers_signature(), Receiver::None),
                                                     VERIFY_BUFFERS_DESCRIPTION)).c_str();
    Ref module(PyModule_Create2(&module_definition, 1013));
    if (!module || !fill_module(module.get())) return nullptr;
    module_object = module.get();  // the cache keeps this reference for the process
    Py_INCREF(module_object);
    return module.release();
}

}  // namespace
}  // namespace kivpy

PyMODINIT_FUNC PyInit_kiv_binary_format() {
    return kivpy::guarded<PyObject*>(nullptr, [] { return kivpy::initialise(); });
}
