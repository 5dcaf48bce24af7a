// KivBinaryFormat: one immutable container record. Built from Python values
// (constructor, with_flags) or parsed from bytes (from_bytes); serialized,
// validated and inspected through copies.
#include <string>

#include "python/binding.hpp"
#include "python/class_object.hpp"
#include "python/classes.hpp"

namespace kivpy {
namespace {

constexpr Signature<3> kConstructor{"KivBinaryFormat.__new__()", {"algorithm", "metadata", "data"}};
constexpr Signature<4> kWithFlags{"KivBinaryFormat.with_flags()", {"algorithm", "flags", "metadata", "data"}};
constexpr Signature<1> kFromBytes{"KivBinaryFormat.from_bytes()", {"data"}};

Instance<kiv::KivBinaryFormat>* as_container(PyObject* self) { return instance_cast<kiv::KivBinaryFormat>(self); }

// The argument objects are copied out (each under shared access) before the
// data sequence is iterated, so code run by that iteration meets no held access.
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    BoundArgs<3> bound;
    if (!bind(kConstructor, args, kwargs, bound)) return nullptr;
    kiv::Algorithm algorithm;
    kiv::KivMetadata metadata;
    kiv::Bytes data;
    if (!extract("algorithm", bound[0], algorithm) || !extract("metadata", bound[1], metadata) ||
        !extract("data", bound[2], data)) {
        return nullptr;
    }
    return new_instance_of(type, kiv::KivBinaryFormat::create(algorithm, std::move(metadata), std::move(data)));
}

PyObject* with_flags(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    BoundArgs<4> bound;
    if (!bind(kWithFlags, args, nargsf, kwnames, bound)) return nullptr;
    kiv::Algorithm algorithm;
    kiv::FormatFlags flags;
    kiv::KivMetadata metadata;
    kiv::Bytes data;
    if (!extract("algorithm", bound[0], algorithm) || !extract("flags", bound[1], flags) ||
        !extract("metadata", bound[2], metadata) || !extract("data", bound[3], data)) {
        return nullptr;
    }
    return new_instance(kiv::KivBinaryFormat::with_flags(algorithm, flags, std::move(metadata), std::move(data)));
}

// The container is written straight into a new bytes object of its final
// size: no second full-size buffer.
PyObject* to_bytes(PyObject* self) {
    auto* inst = as_container(self);
    SharedAccess access(inst->access);
    if (!access) return nullptr;
    kiv::Result<kiv::PreparedContainer> prepared = inst->value.prepare();
    if (!prepared) {
        raise_core(prepared.error(), PyExc_RuntimeError);
        return nullptr;
    }
    const uint64_t size = prepared->size();
    if (size > static_cast<uint64_t>(PY_SSIZE_T_MAX)) {
        PyErr_NoMemory();
        raise_internal_fault(kApiCallFailed);
        return nullptr;
    }
    PyObject* result = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size));
    if (!result) {
        raise_internal_fault(kApiCallFailed);
        return nullptr;
    }
    prepared->write_to({reinterpret_cast<uint8_t*>(PyBytes_AS_STRING(result)), static_cast<size_t>(size)});
    return result;
}

// Parses the caller's bytes buffer in place; only the payload is copied.
PyObject* from_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    BoundArgs<1> bound;
    if (!bind(kFromBytes, args, nargsf, kwnames, bound)) return nullptr;
    BytesView input;
    if (!extract("data", bound[0], input)) return nullptr;
    kiv::Result<kiv::KivBinaryFormat> parsed = kiv::KivBinaryFormat::from_bytes(input.bytes);
    if (!parsed) {
        raise_core(parsed.error(), PyExc_RuntimeError);
        return nullptr;
    }
    return new_instance(std::move(parsed).value());
}

PyObject* validate(PyObject* self) {
    auto* inst = as_container(self);
    SharedAccess access(inst->access);
    if (!access) return nullptr;
    kiv::Result<void> checked = inst->value.validate();
    if (!checked) {
        raise_core(checked.error(), PyExc_ValueError);
        return nullptr;
    }
    Py_RETURN_NONE;
}

PyObject* total_size(PyObject* self) {
    auto* inst = as_container(self);
    SharedAccess access(inst->access);
    if (!access) return nullptr;
    return int_result(inst->value.total_size());
}

PyObject* get_algorithm(PyObject* self, void*) {
    auto* inst = as_container(self);
    kiv::Algorithm algorithm;
    {
        SharedAccess access(inst->access);
        if (!access) return nullptr;
        algorithm = inst->value.algorithm();
    }
    return new_instance(algorithm);
}

PyObject* get_data(PyObject* self, void*) {
    auto* inst = as_container(self);
    SharedAccess access(inst->access);
    if (!access) return nullptr;
    return bytes_result(inst->value.data());
}

PyObject* get_flags(PyObject* self, void*) {
    auto* inst = as_container(self);
    kiv::FormatFlags flags;
    {
        SharedAccess access(inst->access);
        if (!access) return nullptr;
        flags = inst->value.flags();
    }
    return new_instance(flags);
}

PyObject* repr(PyObject* self) {
    auto* inst = as_container(self);
    SharedAccess access(inst->access);
    if (!access) return nullptr;
    std::string text = "KivBinaryFormat(algorithm='";
    text += kiv::name(inst->value.algorithm());
    text += "', data_len=";
    text += std::to_string(inst->value.data().size());
    text += ')';
    return text_result(text);
}

PyMethodDef methods[] = {
    {"with_flags", as_method(fastcall_entry<with_flags>), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "with_flags(algorithm, flags, metadata, data)\n--\n\nCreate with specific flags"},
    {"to_bytes", as_method(noargs_entry<to_bytes>), METH_NOARGS,
     "to_bytes($self)\n--\n\nSerialize to bytes\n\nReturns:\n    Bytes object containing serialized format"},
    {"from_bytes", as_method(fastcall_entry<from_bytes>), METH_FASTCALL | METH_KEYWORDS | METH_STATIC,
     "from_bytes(data)\n--\n\nDeserialize from bytes\n\nArgs:\n    data: Bytes to deserialize\n\nReturns:\n    "
     "KivBinaryFormat instance"},
    {"validate", as_method(noargs_entry<validate>), METH_NOARGS,
     "validate($self)\n--\n\nValidate the format structure"},
    {"total_size", as_method(noargs_entry<total_size>), METH_NOARGS,
     "total_size($self)\n--\n\nGet total serialized size"},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef properties[] = {
    {"algorithm", getter_entry<get_algorithm>, nullptr, "Get algorithm", nullptr},
    {"data", getter_entry<get_data>, nullptr, "Get encrypted data", nullptr},
    {"flags", getter_entry<get_flags>, nullptr, "Get format flags", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

}  // namespace

PyTypeObject* binary_format_class() {
    static PyTypeObject* cache = nullptr;
    return class_object(cache, ClassSpec{
                                   .qualified_name = "builtins.KivBinaryFormat",
                                   .text_signature = "(algorithm, metadata, data)",
                                   .description = "Python wrapper for KivBinaryFormat",
                                   .basic_size = sizeof(Instance<kiv::KivBinaryFormat>),
                                   .tp_new = new_entry<construct>,
                                   .tp_dealloc = dealloc_instance<kiv::KivBinaryFormat>,
                                   .tp_repr = unary_entry<repr>,
                                   .tp_str = unary_entry<repr>,
                                   .methods = methods,
                                   .getset = properties,
                               });
}

}  // namespace kivpy
