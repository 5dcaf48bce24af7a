// The four parameter classes: EncParameters, KemParameters, SigParameters and
// CompressionParameters. Each is a mutable record whose fields are all
// constructor parameters and assignable attributes, so one generic class
// template serves all four; a traits entry per record names its fields.
//
// The wrapped value is the core record itself, `params` map included: a
// record read from a container keeps its map through every copy, attribute
// read and conversion, and the read-only `params` attribute shows it. A
// record made by a constructor has an empty map.
//
// Records with equal fields (maps included) are equal; they can be assigned
// to, so they are unhashable.
#include <array>
#include <utility>
#include <vector>

#include "binding.hpp"
#include "field_property.hpp"
#include "value_protocols.hpp"

namespace kivpy {
namespace {

template <auto... Members>
struct FieldList {};

template <class Record>
struct ParameterTraits;

// EncParameters.to_dict(): {"iv": bytes, "tag": bytes}, fresh copies.
PyObject* enc_to_dict(PyObject* self) {
    auto fields = copy_shared<kiv::EncParameters>(self, [](const kiv::EncParameters& enc) {
        return std::pair<kiv::Bytes, kiv::Bytes>(enc.iv, enc.tag);
    });
    if (!fields) return nullptr;
    Ref dict(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [key, value] : {std::pair<const char*, const kiv::Bytes*>{"iv", &fields->first},
                                     {"tag", &fields->second}}) {
        const Ref bytes(bytes_result(*value));
        if (!bytes || PyDict_SetItemString(dict.get(), key, bytes.get()) < 0) return nullptr;
    }
    return dict.release();
}

const MethodDefinition enc_methods[] = {noargs_method<enc_to_dict>("to_dict")};

template <>
struct ParameterTraits<kiv::EncParameters> {
    static constexpr Callable<2> constructor{"EncParameters", "__new__", {"iv", "tag"}};
    static constexpr const char* description = "Python wrapper for EncParameters";
    using Fields = FieldList<&kiv::EncParameters::iv, &kiv::EncParameters::tag>;
    static constexpr std::span<const MethodDefinition> methods() { return enc_methods; }
};

template <>
struct ParameterTraits<kiv::KemParameters> {
    static constexpr Callable<2> constructor{"KemParameters", "__new__", {"public_key", "ciphertext"}};
    static constexpr const char* description = "Python wrapper for KemParameters";
    using Fields = FieldList<&kiv::KemParameters::public_key, &kiv::KemParameters::ciphertext>;
    static constexpr std::span<const MethodDefinition> methods() { return {}; }
};

template <>
struct ParameterTraits<kiv::SigParameters> {
    static constexpr Callable<2> constructor{"SigParameters", "__new__", {"public_key", "signature"}};
    static constexpr const char* description = "Python wrapper for SigParameters";
    using Fields = FieldList<&kiv::SigParameters::public_key, &kiv::SigParameters::signature>;
    static constexpr std::span<const MethodDefinition> methods() { return {}; }
};

template <>
struct ParameterTraits<kiv::CompressionParameters> {
    static constexpr Callable<3> constructor{"CompressionParameters", "__new__",
                                             {"algorithm", "level", "original_size"}};
    static constexpr const char* description = "Python wrapper for CompressionParameters";
    using Fields = FieldList<&kiv::CompressionParameters::algorithm, &kiv::CompressionParameters::level,
                             &kiv::CompressionParameters::original_size>;
    static constexpr std::span<const MethodDefinition> methods() { return {}; }
};

template <class Record, class Fields = typename ParameterTraits<Record>::Fields>
struct ParameterClass;

// Every field is a constructor parameter of the same name and an assignable
// attribute; `params` follows them as a read-only attribute.
template <class Record, auto... Members>
struct ParameterClass<Record, FieldList<Members...>> {
    using Traits = ParameterTraits<Record>;
    static constexpr size_t N = sizeof...(Members);
    static_assert(N == Traits::constructor.params.size());

    static PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
        BoundArgs<N> bound;
        if (!bind(Traits::constructor, args, kwargs, bound)) return nullptr;
        Record record;
        // Arguments are converted left to right; the first failure ends the call.
        const bool converted = [&]<size_t... I>(std::index_sequence<I...>) {
            return (extract(Traits::constructor.params[I], bound[I], record.*Members) && ...);
        }(std::make_index_sequence<N>{});
        if (!converted) return nullptr;
        return new_instance_of(type, std::move(record));
    }

    // `params`: a new dict holding a copy of the map.
    static PyObject* get_params(PyObject* self, void*) {
        auto params = copy_shared<Record>(self, [](const Record& record) { return record.params; });
        return params ? bytes_map_result(*params) : nullptr;
    }

    template <size_t... I>
    static std::array<PyGetSetDef, N + 1> make_properties(std::index_sequence<I...>) {
        return {field_property<Members>(Traits::constructor.params[I])...,
                PyGetSetDef{"params", getter_entry<get_params>, nullptr, "", nullptr}};
    }

    static const ClassDefinition& definition() {
        static const std::array<PyGetSetDef, N + 1> properties = make_properties(std::make_index_sequence<N>{});
        static const std::vector<MethodDefinition> methods = [] {
            std::vector<MethodDefinition> all(Traits::methods().begin(), Traits::methods().end());
            all.push_back(noargs_method<reduce_value<Record>>("__reduce__", "Helper for pickle."));
            return all;
        }();
        static const ClassDefinition definition{
            .constructor = Traits::constructor.view(),
            .description = Traits::description,
            .tp_new = new_entry<construct>,
            .tp_richcompare = richcompare_entry<equal_by_value<Record>>,
            .tp_hash = PyObject_HashNotImplemented,
            .methods = methods,
            .properties = properties,
        };
        return definition;
    }
};

}  // namespace

const ClassDefinition& ClassOf<kiv::EncParameters>::definition() {
    return ParameterClass<kiv::EncParameters>::definition();
}
const ClassDefinition& ClassOf<kiv::KemParameters>::definition() {
    return ParameterClass<kiv::KemParameters>::definition();
}
const ClassDefinition& ClassOf<kiv::SigParameters>::definition() {
    return ParameterClass<kiv::SigParameters>::definition();
}
const ClassDefinition& ClassOf<kiv::CompressionParameters>::definition() {
    return ParameterClass<kiv::CompressionParameters>::definition();
}

}  // namespace kivpy
