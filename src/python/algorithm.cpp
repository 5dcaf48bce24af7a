// Algorithm: an immutable value naming one of the registered algorithms,
// built from user text by the registry's short-name rule or from its id.
// Algorithms with the same id are equal and hash alike.
#include <string>

#include "binding.hpp"
#include "value_protocols.hpp"

namespace kivpy {
namespace {

constexpr Callable<1> CONSTRUCTOR{"Algorithm", "__new__", {"name"}};
constexpr Callable<1> FROM_ID{"Algorithm", "from_id", {"id"}};

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    BoundArgs<1> bound;
    if (!bind(CONSTRUCTOR, args, kwargs, bound)) return nullptr;
    std::string text;
    if (!extract("name", bound[0], text)) return nullptr;
    std::optional<kiv::Algorithm> algorithm = kiv::from_short_name(text);
    if (!algorithm) {
        // The caller's text exactly as given: case, spaces and separators kept.
        PyErr_Format(PyExc_ValueError, "Unknown algorithm: %U", bound[0]);
        return nullptr;
    }
    return new_instance_of(type, *algorithm);
}

// The algorithm with that id; any other int is the core's refusal of the id.
PyObject* from_id(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    BoundArgs<1> bound;
    if (!bind(FROM_ID, args, nargsf, kwnames, bound)) return nullptr;
    Integer value;
    if (!extract("id", bound[0], value)) return nullptr;
    const auto algorithm = value.value >= 0 && value.value <= UINT16_MAX
                               ? kiv::from_id(static_cast<uint16_t>(value.value))
                               : std::nullopt;
    if (!algorithm) {
        raise_core(kiv::CryptoError::unknown_algorithm_id(value.value), PyExc_ValueError);
        return nullptr;
    }
    return new_instance(*algorithm);
}

// A new list of the registry's algorithms, in id order.
PyObject* all(PyObject*) {
    const auto algorithms = kiv::all_algorithms();
    Ref list(PyList_New(static_cast<Py_ssize_t>(algorithms.size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < algorithms.size(); ++i) {
        PyObject* item = new_instance(algorithms[i]);
        if (!item) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
}

Py_hash_t hash(PyObject* self) {
    Instance<kiv::Algorithm>* inst = instance_cast<kiv::Algorithm>(self);
    SharedAccess access(inst->access);
    if (!access) return -1;
    return kiv::id(inst->value);  // never -1: ids are 16-bit
}

// Every read takes shared access, even though the value never changes, so the
// class follows the same access rules as the others.
PyObject* get_id(PyObject* self, void*) {
    return read_shared<kiv::Algorithm>(self, [](kiv::Algorithm a) { return int_result(kiv::id(a)); });
}

PyObject* get_name(PyObject* self, void*) {
    return read_shared<kiv::Algorithm>(self, [](kiv::Algorithm a) { return text_result(kiv::name(a)); });
}

PyObject* str(PyObject* self) { return get_name(self, nullptr); }

PyObject* repr(PyObject* self) {
    return read_shared<kiv::Algorithm>(self, [](kiv::Algorithm a) {
        std::string text = "Algorithm('";
        text += kiv::name(a);
        text += "')";
        return text_result(text);
    });
}

const MethodDefinition methods[] = {
    class_method<from_id>(FROM_ID, "The algorithm whose 16-bit id is `id`."),
    noargs_class_method<all>("all", "A new list of every algorithm of the registry, in id order."),
    noargs_method<reduce_value<kiv::Algorithm>>("__reduce__", "Helper for pickle."),
};

const PyGetSetDef properties[] = {
    {"id", getter_entry<get_id>, nullptr, "", nullptr},
    {"name", getter_entry<get_name>, nullptr, "", nullptr},
};

}  // namespace

const ClassDefinition& ClassOf<kiv::Algorithm>::definition() {
    static const ClassDefinition definition{
        .constructor = CONSTRUCTOR.view(),
        .description = "Python wrapper for Algorithm enum",
        .tp_new = new_entry<construct>,
        .tp_repr = unary_entry<repr>,
        .tp_str = unary_entry<str>,
        .tp_richcompare = richcompare_entry<equal_by_value<kiv::Algorithm>>,
        .tp_hash = hash_entry<hash>,
        .methods = methods,
        .properties = properties,
    };
    return definition;
}

}  // namespace kivpy
