// FormatFlags: an immutable set of container feature flags. The with_*
// methods return a new set with one more bit; the has_* attributes test one.
// Bits without a name (present in sets read from a container or made with
// from_byte) are kept but not shown. int() gives the byte; sets with the same
// byte are equal and hash alike.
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

using Derive = kiv::FormatFlags (kiv::FormatFlags::*)() const noexcept;
using Test = bool (kiv::FormatFlags::*)() const noexcept;

// The receiver is held exclusively while it is read, then left unchanged.
template <Derive with_bit>
PyObject* with_flag(PyObject* self) {
    auto* inst = instance_cast<kiv::FormatFlags>(self);
    kiv::FormatFlags derived;
    {
        ExclusiveAccess access(inst->access);
        if (!access) return nullptr;
        derived = (inst->value.*with_bit)();
    }
    return new_instance(derived);
}

template <Test has_bit>
PyObject* has_flag(PyObject* self, void*) {
    return read_shared<kiv::FormatFlags>(self,
                                         [](const kiv::FormatFlags& flags) { return bool_result((flags.*has_bit)()); });
}

const MethodDefinition methods[] = {
    noargs_method<with_flag<&kiv::FormatFlags::with_compression>>("with_compression"),
    noargs_method<with_flag<&kiv::FormatFlags::with_streaming>>("with_streaming"),
    noargs_method<with_flag<&kiv::FormatFlags::with_additional_auth>>("with_additional_auth"),
    noargs_method<with_flag<&kiv::FormatFlags::with_experimental>>("with_experimental"),
    class_method<from_byte>(FROM_BYTE, "Flags holding exactly the byte `value` (0 to 255), unnamed bits included."),
    noargs_method<reduce_value<kiv::FormatFlags>>("__reduce__", "Helper for pickle."),
};

const PyGetSetDef properties[] = {
    {"has_compression", getter_entry<has_flag<&kiv::FormatFlags::has_compression>>, nullptr, "", nullptr},
    {"has_streaming", getter_entry<has_flag<&kiv::FormatFlags::has_streaming>>, nullptr, "", nullptr},
    {"has_additional_auth", getter_entry<has_flag<&kiv::FormatFlags::has_additional_auth>>, nullptr, "", nullptr},
    {"has_experimental", getter_entry<has_flag<&kiv::FormatFlags::has_experimental>>, nullptr, "", nullptr},
};

}  // namespace

const ClassDefinition& ClassOf<kiv::FormatFlags>::definition() {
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
