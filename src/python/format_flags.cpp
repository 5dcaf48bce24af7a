// FormatFlags: an immutable set of container feature flags. The with_*
// methods return a new set with one more bit; the has_* attributes test one.
// Bits without a name (present in sets read from a container or made with
// from_byte) are kept but not shown. int() gives the byte; sets with the same
// byte are equal and hash alike.
#include <array>
#include <string>
#include <utility>

#include "binding.hpp"
#include "value_protocols.hpp"

namespace kivpy {
namespace {

constexpr Callable<0> CONSTRUCTOR{"FormatFlags", "__new__", {}};
constexpr Callable<1> FROM_BYTE{"FormatFlags", "from_byte", {"value"}};

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    BoundArgs<0> bound;
    if (!bind(CONSTRUCTOR, args, kwargs, bound)) return nullptr;
    return new_instance_of(type, kiv::FormatFlags{});
}

// Flags holding exactly the byte `value`, unnamed bits included.
PyObject* from_byte(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    BoundArgs<1> bound;
    if (!bind(FROM_BYTE, args, nargsf, kwnames, bound)) return nullptr;
    Integer value;
    if (!extract("value", bound[0], value)) return nullptr;
    if (value.value < 0 || value.value > UINT8_MAX) {
        PyErr_SetString(PyExc_ValueError, "flag byte must be in range(0, 256)");
        return nullptr;
    }
    return new_instance(kiv::FormatFlags::from_bits(static_cast<uint8_t>(value.value)));
}

// The byte, for int(flags) and operator.index(flags).
PyObject* index(PyObject* self) {
    return read_shared<kiv::FormatFlags>(self, [](const kiv::FormatFlags& flags) { return int_result(flags.bits()); });
}

Py_hash_t hash(PyObject* self) {
    Instance<kiv::FormatFlags>* inst = instance_cast<kiv::FormatFlags>(self);
    SharedAccess access(inst->access);
    if (!access) return -1;
    return inst->value.bits();  // never -1
}

// Each named bit gives a with_NAME method and a has_NAME attribute, in the
// core's order; `I` is the bit's place in kiv::FLAG_NAMES.
constexpr size_t FLAG_COUNT = kiv::FLAG_NAMES.size();

// The receiver is held exclusively while it is read, then left unchanged.
template <size_t I>
PyObject* with_flag(PyObject* self) {
    auto* inst = instance_cast<kiv::FormatFlags>(self);
    kiv::FormatFlags derived;
    {
        ExclusiveAccess access(inst->access);
        if (!access) return nullptr;
        derived = kiv::FormatFlags::from_bits(inst->value.bits() | kiv::FLAG_NAMES[I].bit);
    }
    return new_instance(derived);
}

template <size_t I>
PyObject* has_flag(PyObject* self, void*) {
    return read_shared<kiv::FormatFlags>(
        self, [](const kiv::FormatFlags& flags) { return bool_result((flags.bits() & kiv::FLAG_NAMES[I].bit) != 0); });
}

// "with_additional_auth" for ("with_", "additional-auth"); kept for the process.
const char* python_name(const char* prefix, std::string_view flag) {
    std::string name = prefix;
    for (char c : flag) name += c == '-' ? '_' : c;
    return keep_text(std::move(name)).c_str();
}

template <size_t... I>
std::array<MethodDefinition, FLAG_COUNT + 2> make_methods(std::index_sequence<I...>) {
    return {{
        noargs_method<with_flag<I>>(python_name("with_", kiv::FLAG_NAMES[I].name))...,
        class_method<from_byte>(FROM_BYTE, "Flags holding exactly the byte `value` (0 to 255), unnamed bits included."),
        noargs_method<reduce_value<kiv::FormatFlags>>("__reduce__", "Helper for pickle."),
    }};
}

template <size_t... I>
std::array<PyGetSetDef, FLAG_COUNT> make_properties(std::index_sequence<I...>) {
    return {{{python_name("has_", kiv::FLAG_NAMES[I].name), getter_entry<has_flag<I>>, nullptr, "", nullptr}...}};
}


}  // namespace

const ClassDefinition& ClassOf<kiv::FormatFlags>::definition() {
    static const auto methods = make_methods(std::make_index_sequence<FLAG_COUNT>{});
    static const auto properties = make_properties(std::make_index_sequence<FLAG_COUNT>{});
    static const ClassDefinition definition{
        .constructor = CONSTRUCTOR.view(),
        .description = "Python wrapper for FormatFlags",
        .tp_new = new_entry<construct>,
        .tp_richcompare = richcompare_entry<equal_by_value<kiv::FormatFlags>>,
        .tp_hash = hash_entry<hash>,
        .nb_index = unary_entry<index>,
        .methods = methods,
        .properties = properties,
    };
    return definition;
}

}  // namespace kivpy
