// FormatFlags: an immutable set of container feature flags. The with_*
// methods return a new set with one more bit; the has_* attributes test one.
// Bits without a name (only present in sets read from a container) are kept
// but not shown.
#include "binding.hpp"

namespace kivpy {
namespace {

constexpr Callable<0> CONSTRUCTOR{"FormatFlags", "__new__", {}};

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    BoundArgs<0> bound;
    if (!bind(CONSTRUCTOR, args, kwargs, bound)) return nullptr;
    return new_instance_of(type, kiv::FormatFlags{});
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
        .methods = methods,
        .properties = properties,
    };
    return definition;
}

}  // namespace kivpy
