// FormatFlags: an immutable set of container feature flags. The with_*
// methods return a new set with one more bit; the has_* attributes test one.
// Bits without a name (only present in sets read from a container) are kept
// but not shown.
#include "binding.hpp"
#include "class_object.hpp"
#include "classes.hpp"

namespace kivpy {
namespace {

constexpr Signature<0> CONSTRUCTOR{"FormatFlags.__new__()", {}};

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

PyMethodDef methods[] = {
    {"with_compression", as_method(noargs_entry<with_flag<&kiv::FormatFlags::with_compression>>), METH_NOARGS,
     "with_compression($self)\n--\n\n"},
    {"with_streaming", as_method(noargs_entry<with_flag<&kiv::FormatFlags::with_streaming>>), METH_NOARGS,
     "with_streaming($self)\n--\n\n"},
    {"with_additional_auth", as_method(noargs_entry<with_flag<&kiv::FormatFlags::with_additional_auth>>),
     METH_NOARGS, "with_additional_auth($self)\n--\n\n"},
    {"with_experimental", as_method(noargs_entry<with_flag<&kiv::FormatFlags::with_experimental>>), METH_NOARGS,
     "with_experimental($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef properties[] = {
    {"has_compression", getter_entry<has_flag<&kiv::FormatFlags::has_compression>>, nullptr, "", nullptr},
    {"has_streaming", getter_entry<has_flag<&kiv::FormatFlags::has_streaming>>, nullptr, "", nullptr},
    {"has_additional_auth", getter_entry<has_flag<&kiv::FormatFlags::has_additional_auth>>, nullptr, "", nullptr},
    {"has_experimental", getter_entry<has_flag<&kiv::FormatFlags::has_experimental>>, nullptr, "", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject* format_flags_class() {
    static PyTypeObject* cache = nullptr;
    return class_object(cache, ClassSpec{
                                   .qualified_name = "builtins.FormatFlags",
                                   .text_signature = "()",
                                   .description = "Python wrapper for FormatFlags",
                                   .basic_size = sizeof(Instance<kiv::FormatFlags>),
                                   .tp_new = new_entry<construct>,
                                   .tp_dealloc = dealloc_instance<kiv::FormatFlags>,
                                   .methods = methods,
                                   .getset = properties,
                               });
}

}  // namespace kivpy
