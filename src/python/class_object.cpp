#include "class_object.hpp"

#include <cstring>
#include <string>

namespace kivpy {

PyTypeObject* create_class(const ClassSpec& spec) {
    // "Name(signature)\n--\n\nDescription": the interpreter splits this into
    // __text_signature__ and __doc__ (it copies the text, so a local will do).
    const char* dot = std::strrchr(spec.qualified_name, '.');
    std::string doc = dot ? dot + 1 : spec.qualified_name;
    doc += spec.text_signature;
    doc += "\n--\n\n";
    doc += spec.description;

    PyType_Slot slots[8];
    int n = 0;
    slots[n++] = {Py_tp_doc, const_cast<char*>(doc.c_str())};
    slots[n++] = {Py_tp_new, reinterpret_cast<void*>(spec.tp_new)};
    slots[n++] = {Py_tp_dealloc, reinterpret_cast<void*>(spec.tp_dealloc)};
    if (spec.tp_repr) slots[n++] = {Py_tp_repr, reinterpret_cast<void*>(spec.tp_repr)};
    if (spec.tp_str) slots[n++] = {Py_tp_str, reinterpret_cast<void*>(spec.tp_str)};
    if (spec.methods) slots[n++] = {Py_tp_methods, spec.methods};
    if (spec.getset) slots[n++] = {Py_tp_getset, spec.getset};
    slots[n] = {0, nullptr};

    // No Py_TPFLAGS_BASETYPE: a class statement deriving from it fails.
    PyType_Spec type_spec{spec.qualified_name, spec.basic_size, 0, Py_TPFLAGS_DEFAULT, slots};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&type_spec));
}

}  // namespace kivpy
