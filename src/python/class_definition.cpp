/*
 * Turns a ClassDefinition into a Python type object. define_class() builds the docstrings and the
 * method and property tables, stores them for the life of the process, then lists them as slots
 * for the interpreter. Everything the type goes on pointing to must pass through keep(); the slot
 * list and the spec are read during creation and can be locals.
 */
#include "class_definition.hpp"

#include "py_ref.hpp"

#include <forward_list>
#include <string>
#include <vector>

namespace kivpy {
namespace {

// The interpreter keeps pointers to a type's name, method table, property
// table and method docstrings for as long as the type lives, and class
// objects live until the process ends; so do these.
template <class T>
T* keep(T value) {
    // Each type T has its own list. A linked list never moves its elements, so pointers handed out
    // earlier stay valid as more are added; a growing vector would break them.
    static std::forward_list<T> kept;
    kept.push_front(std::move(value));
    return &kept.front();
}

}  // namespace

// "$type" for a class method is the interpreter's own convention, as in
// int.from_bytes.
std::string text_signature(const CallableView& signature, Receiver receiver) {
    std::string out = "(";
    if (receiver == Receiver::Instance) out += "$self";
    if (receiver == Receiver::Class) out += "$type";
    for (size_t i = 0; i < signature.params.size(); ++i) {
        // More than the opening bracket means something came before, so a comma is due: "($self,
        // data)" but "(data)" without a receiver.
        if (out.size() > 1) out += ", ";
        // The star goes before the first keyword-only parameter: with a, b and c and a positional
        // count of 2, the result is "(a, b, *, c)".
        if (i == signature.positional_count()) out += "*, ";
        out += signature.params[i];
        if (!signature.required(i)) out += std::string("=") + signature.defaults[i];
    }
    return out + ")";
}

std::string docstring(const char* name, const std::string& signature, const char* description) {
    return std::string(name) + signature + "\n--\n\n" + description;
}

const std::string& keep_text(std::string text) { return *keep(std::move(text)); }

PyTypeObject* define_class(const ClassDefinition& definition, int basic_size, destructor tp_dealloc,
                           PyTypeObject* base) {
    const char* name = definition.constructor.class_name;
    const std::string* class_doc =
        definition.tp_new ? keep(docstring(name, text_signature(definition.constructor, Receiver::None),
                                           definition.description))
                          : keep(std::string(definition.description));

    // The empty table is kept first and filled in place. Its data() is taken below, after the last
    // push_back, because growing the vector may move the entries.
    std::vector<PyMethodDef>* methods = keep(std::vector<PyMethodDef>());
    for (const MethodDefinition& m : definition.methods) {
        const std::string* doc = keep(docstring(m.name, text_signature(m.signature, m.receiver), m.description));
        methods->push_back({m.name, m.function, m.flags, doc->c_str()});
    }
    // The interpreter finds the end of each table by an all-null entry.
    methods->push_back({nullptr, nullptr, 0, nullptr});
    std::vector<PyGetSetDef>* properties =
        keep(std::vector<PyGetSetDef>(definition.properties.begin(), definition.properties.end()));
    properties->push_back({nullptr, nullptr, nullptr, nullptr, nullptr});

    std::vector<PyType_Slot> slots = {
        {Py_tp_doc, const_cast<char*>(class_doc->c_str())},
        {Py_tp_dealloc, reinterpret_cast<void*>(tp_dealloc)},
        {Py_tp_methods, methods->data()},
        {Py_tp_getset, properties->data()},
    };
    // Optional slots are added only when set, so that a missing one is inherited or left empty
    // instead of being passed as null.
    if (definition.tp_new) slots.push_back({Py_tp_new, reinterpret_cast<void*>(definition.tp_new)});
    if (definition.tp_repr) slots.push_back({Py_tp_repr, reinterpret_cast<void*>(definition.tp_repr)});
    if (definition.tp_str) slots.push_back({Py_tp_str, reinterpret_cast<void*>(definition.tp_str)});
    if (definition.tp_richcompare)
        slots.push_back({Py_tp_richcompare, reinterpret_cast<void*>(definition.tp_richcompare)});
    if (definition.tp_hash) slots.push_back({Py_tp_hash, reinterpret_cast<void*>(definition.tp_hash)});
    if (definition.nb_index) slots.push_back({Py_nb_index, reinterpret_cast<void*>(definition.nb_index)});
    if (definition.tp_traverse) slots.push_back({Py_tp_traverse, reinterpret_cast<void*>(definition.tp_traverse)});
    if (definition.tp_clear) slots.push_back({Py_tp_clear, reinterpret_cast<void*>(definition.tp_clear)});
    if (definition.tp_finalize) slots.push_back({Py_tp_finalize, reinterpret_cast<void*>(definition.tp_finalize)});
    slots.push_back({0, nullptr});

    // No Py_TPFLAGS_BASETYPE: a class statement deriving from it fails.
    unsigned int flags = Py_TPFLAGS_DEFAULT;
    // Leaving out tp_new is not enough, as the type would inherit object's and could make an
    // instance whose value was never constructed.
    if (!definition.tp_new) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    // The interpreter requires a traverse function of a collected type, so the flag follows from
    // it.
    if (definition.tp_traverse) flags |= Py_TPFLAGS_HAVE_GC;
#ifdef Py_TPFLAGS_IMMUTABLETYPE
    // Like the interpreter's own types: no code in the process can replace a
    // method or attribute of the class for everyone else.
    flags |= Py_TPFLAGS_IMMUTABLETYPE;
#endif
    // The part before the last dot becomes the class's __module__, as in
    // "kiv_binary_format.ArrowBatch".
    const std::string* qualified_name = keep(std::string(definition.module) + "." + name);
    PyType_Spec spec{qualified_name->c_str(), basic_size, 0, flags, slots.data()};
    if (!base) return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&spec));
    const Ref bases(PyTuple_Pack(1, reinterpret_cast<PyObject*>(base)));
    // The new type takes its own reference to the bases, so the tuple can be dropped on return. If
    // the tuple could not be made, its exception is already set.
    return bases ? reinterpret_cast<PyTypeObject*>(PyType_FromSpecWithBases(&spec, bases.get())) : nullptr;
}

}  // namespace kivpy
