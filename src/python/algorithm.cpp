// Algorithm: an immutable value naming one of the registered algorithms,
// built from user text by the registry's short-name rule.
#include <string>

#include "binding.hpp"

namespace kivpy {
namespace {

constexpr Callable<1> CONSTRUCTOR{"Algorithm", "__new__", {"name"}};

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
        .properties = properties,
    };
    return definition;
}

}  // namespace kivpy
