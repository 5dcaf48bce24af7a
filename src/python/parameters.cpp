// The four parameter classes: EncParameters, KemParameters, SigParameters and
// CompressionParameters. Each is a mutable record whose fields are all
// constructor parameters and assignable attributes, so one generic class
// template serves all four; a traits entry per record names its fields.
//
// The wrapped value is the core record itself, `params` map included: a
// record read from a container keeps its map through every copy, attribute
// read and conversion, and the read-only `params` attribute shows it. A
// record made by a constructor has an empty map.
#include <array>
#include <utility>

#include "binding.hpp"
#include "class_object.hpp"
#include "classes.hpp"
#include "field_property.hpp"

namespace kivpy {
namespace {

template <auto... Members>
struct FieldList {};

template <class Record>
struct ParameterTraits;

// EncParameters.to_dict(): {"iv": bytes, "tag": bytes}, fresh copies.
PyObject* enc_to_dict(PyObject* self) {
    auto* inst = instance_cast<kiv::EncParameters>(self);
    kiv::Bytes iv, tag;
    {
        SharedAccess access(inst->access);
        if (!access) return nullptr;
        iv = inst->value.iv;
        tag = inst->value.tag;
    }
    PyObject* dict = PyDict_New();
    if (!dict) return nullptr;
    for (auto& [key, value] : {std::pair<const char*, const kiv::Bytes*>{"iv", &iv}, {"tag", &tag}}) {
        PyObject* bytes = bytes_result(*value);
        if (!bytes) {
            Py_DECREF(dict);
            return nullptr;
        }
        int failed = PyDict_SetItemString(dict, key, bytes);
        Py_DECREF(bytes);
        if (failed) {
            Py_DECREF(dict);
            return nullptr;
        }
    }
    return dict;
}

PyMethodDef enc_methods[] = {
    {"to_dict", as_method(noargs_entry<enc_to_dict>), METH_NOARGS, "to_dict($self)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

template <>
struct ParameterTraits<kiv::EncParameters> {
    static constexpr const char* qualified_name = "builtins.EncParameters";
    static constexpr const char* text_signature = "(iv, tag)";
    static constexpr const char* description = "Python wrapper for EncParameters";
    static constexpr Signature<2> constructor{"EncParameters.__new__()", {"iv", "tag"}};
    using Fields = FieldList<&kiv::EncParameters::iv, &kiv::EncParameters::tag>;
    static PyMethodDef* methods() { return enc_methods; }
};

template <>
struct ParameterTraits<kiv::KemParameters> {
    static constexpr const char* qualified_name = "builtins.KemParameters";
    static constexpr const char* text_signature = "(public_key, ciphertext)";
    static constexpr const char* description = "Python wrapper for KemParameters";
    static constexpr Signature<2> constructor{"KemParameters.__new__()", {"public_key", "ciphertext"}};
    using Fields = FieldList<&kiv::KemParameters::public_key, &kiv::KemParameters::ciphertext>;
    static PyMethodDef* methods() { return nullptr; }
};

template <>
struct ParameterTraits<kiv::SigParameters> {
    static constexpr const char* qualified_name = "builtins.SigParameters";
    static constexpr const char* text_signature = "(public_key, signature)";
    static constexpr const char* description = "Python wrapper for SigParameters";
    static constexpr Signature<2> constructor{"SigParameters.__new__()", {"public_key", "signature"}};
    using Fields = FieldList<&kiv::SigParameters::public_key, &kiv::SigParameters::signature>;
    static PyMethodDef* methods() { return nullptr; }
};

template <>
struct ParameterTraits<kiv::CompressionParameters> {
    static constexpr const char* qualified_name = "builtins.CompressionParameters";
    static constexpr const char* text_signature = "(algorithm, level, original_size)";
    static constexpr const char* description = "Python wrapper for CompressionParameters";
    static constexpr Signature<3> constructor{"CompressionParameters.__new__()",
                                              {"algorithm", "level", "original_size"}};
    using Fields = FieldList<&kiv::CompressionParameters::algorithm, &kiv::CompressionParameters::level,
                             &kiv::CompressionParameters::original_size>;
    static PyMethodDef* methods() { return nullptr; }
};

template <class Record, class Fields = typename ParameterTraits<Record>::Fields>
struct ParameterClass;

template <class Record, auto... Members>
struct ParameterClass<Record, FieldList<Members...>> {
    using Traits = ParameterTraits<Record>;
    static constexpr size_t N = sizeof...(Members);
    static_assert(N == Traits::constructor.params.size());

    // Arguments are converted left to right; the first failure ends the call.
    template <size_t... I>
    static bool convert_fields(const BoundArgs<N>& bound, Record& record, std::index_sequence<I...>) {
        return (extract(Traits::constructor.params[I], bound[I], record.*Members) && ...);
    }

    static PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
        BoundArgs<N> bound;
        if (!bind(Traits::constructor, args, kwargs, bound)) return nullptr;
        Record record;
        if (!convert_fields(bound, record, std::make_index_sequence<N>{})) return nullptr;
        return new_instance_of(type, std::move(record));
    }

    // `params`: a new dict holding a copy of the map.
    static PyObject* get_params(PyObject* self, void*) {
        auto params = copy_shared<Record>(self, [](const Record& record) { return record.params; });
        return params ? bytes_map_result(*params) : nullptr;
    }

    template <size_t... I>
    static std::array<PyGetSetDef, N + 2> make_properties(std::index_sequence<I...>) {
        return {field_property<Members>(Traits::constructor.params[I])...,
                PyGetSetDef{"params", getter_entry<get_params>, nullptr, "", nullptr}, PyGetSetDef{}};
    }

    static PyTypeObject* type() {
        static PyTypeObject* cache = nullptr;
        static std::array<PyGetSetDef, N + 2> properties = make_properties(std::make_index_sequence<N>{});
        return class_object(cache, ClassSpec{
                                       .qualified_name = Traits::qualified_name,
                                       .text_signature = Traits::text_signature,
                                       .description = Traits::description,
                                       .basic_size = sizeof(Instance<Record>),
                                       .tp_new = new_entry<construct>,
                                       .tp_dealloc = dealloc_instance<Record>,
                                       .methods = Traits::methods(),
                                       .getset = properties.data(),
                                   });
    }
};

}  // namespace

PyTypeObject* enc_parameters_class() { return ParameterClass<kiv::EncParameters>::type(); }
PyTypeObject* kem_parameters_class() { return ParameterClass<kiv::KemParameters>::type(); }
PyTypeObject* sig_parameters_class() { return ParameterClass<kiv::SigParameters>::type(); }
PyTypeObject* compression_parameters_class() { return ParameterClass<kiv::CompressionParameters>::type(); }

}  // namespace kivpy
