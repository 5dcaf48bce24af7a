// KivMetadata: the encryption parameters plus the optional key-encapsulation,
// signature and compression parameters, and the custom entries (read from a
// container, or added with add_custom). The wrapped value is the core
// metadata record, so converting it for a container (to_core) is a plain
// copy of the record, params maps and custom entries included.
//
// Its JSON form is the canonical text containers carry (to_json), and any
// text the container reader accepts makes one (from_json). Metadata with
// equal fields are equal; they can be assigned to, so they are unhashable.
#include "binding.hpp"
#include "field_property.hpp"
#include "metadata/strict_members.hpp"
#include "value_protocols.hpp"

namespace kivpy {
namespace {

constexpr Callable<4> CONSTRUCTOR{"KivMetadata", "__new__",
                                  {"enc_params", "kem_params", "sig_params", "compression_params"}};
constexpr Callable<2> ADD_CUSTOM{"KivMetadata", "add_custom", {"_key", "_value"}};
constexpr Callable<2> FROM_JSON{"KivMetadata", "from_json", {"text", "strict"}, {nullptr, "False"}};

PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    BoundArgs<4> bound;
    if (!bind(CONSTRUCTOR, args, kwargs, bound)) return nullptr;
    kiv::KivMetadata metadata;
    if (!extract("enc_params", bound[0], metadata.enc_params) ||
        !extract("kem_params", bound[1], metadata.kem_params) ||
        !extract("sig_params", bound[2], metadata.sig_params) ||
        !extract("compression_params", bound[3], metadata.compression_params)) {
        return nullptr;
    }
    return new_instance_of(type, std::move(metadata));
}

// Stores a custom entry; a later call with the same key replaces its value.
// The entries travel in the metadata text of every container built from this
// object afterwards, under the top-level "custom" member. Exclusive access is
// taken before the value is converted, so a sequence whose iteration touches
// this same object meets the access errors instead of a half-updated record.
PyObject* add_custom(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    BoundArgs<2> bound;
    if (!bind(ADD_CUSTOM, args, nargsf, kwnames, bound)) return nullptr;
    auto* inst = instance_cast<kiv::KivMetadata>(self);
    ExclusiveAccess access(inst->access);
    if (!access) return nullptr;
    std::string key;
    kiv::Bytes value;
    if (!extract("_key", bound[0], key) || !extract("_value", bound[1], value)) return nullptr;
    inst->value.custom.insert_or_assign(std::move(key), std::move(value));
    Py_RETURN_NONE;
}

// `custom`: a new dict holding a copy of the custom entries.
PyObject* get_custom(PyObject* self, void*) {
    auto custom = copy_shared<kiv::KivMetadata>(self, [](const kiv::KivMetadata& m) { return m.custom; });
    return custom ? bytes_map_result(*custom) : nullptr;
}

// The canonical text: what to_bytes writes for this metadata.
PyObject* to_json(PyObject* self) {
    return read_shared<kiv::KivMetadata>(
        self, [](const kiv::KivMetadata& metadata) { return text_result(kiv::metadata_to_json(metadata)); });
}

// Read by the container reader's own metadata reader, so a text is accepted
// or refused (with the same text) exactly as inside a container; with
// strict, the members kiv pack refuses are refused first, with its texts.
PyObject* from_json(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    BoundArgs<2> bound;
    if (!bind(FROM_JSON, args, nargsf, kwnames, bound)) return nullptr;
    TextOrBytes text;
    if (!extract("text", bound[0], text)) return nullptr;
    const int strict = bound[1] == nullptr ? 0 : PyObject_IsTrue(bound[1]);
    if (strict < 0) return nullptr;
    if (strict) {
        kiv::KivMetadata metadata;
        if (const auto fault = kiv::read_metadata_strictly(kiv::as_bytes(text.bytes), metadata)) {
            if (const Ref message{text_result(*fault)}) PyErr_SetObject(PyExc_ValueError, message.get());
            return nullptr;
        }
        return new_instance(std::move(metadata));
    }
    auto metadata = kiv::json_to_metadata(kiv::as_bytes(text.bytes));
    if (!metadata) {
        raise_core(metadata.error(), PyExc_ValueError);
        return nullptr;
    }
    return new_instance(std::move(metadata).value());
}

const MethodDefinition methods[] = {
    method<add_custom>(ADD_CUSTOM),
    noargs_method<to_json>("to_json", "The canonical JSON text of this metadata: what a container holding it carries."),
    class_method<from_json>(FROM_JSON, "Metadata read from a JSON text (a str or bytes-like object) by the container "
                                       "reader's rules; ValueError with the reader's text when it is refused. With "
                                       "strict, a member the format does not name, a member given twice or a "
                                       "parameter record that is no object is refused first, as kiv pack refuses it."),
    noargs_method<reduce_value<kiv::KivMetadata>>("__reduce__", "Helper for pickle."),
};

const PyGetSetDef properties[] = {
    field_property<&kiv::KivMetadata::enc_params>("enc_params"),
    field_property<&kiv::KivMetadata::kem_params>("kem_params"),
    field_property<&kiv::KivMetadata::sig_params>("sig_params"),
    field_property<&kiv::KivMetadata::compression_params>("compression_params"),
    {"custom", getter_entry<get_custom>, nullptr, "", nullptr},
};

}  // namespace

const ClassDefinition& ClassOf<kiv::KivMetadata>::definition() {
    static const ClassDefinition definition{
        .constructor = CONSTRUCTOR.view(),
        .description = "Python wrapper for KivMetadata",
        .tp_new = new_entry<construct>,
        .tp_richcompare = richcompare_entry<equal_by_value<kiv::KivMetadata>>,
        .tp_hash = PyObject_HashNotImplemented,
        .methods = methods,
        .properties = properties,
    };
    return definition;
}

}  // namespace kivpy
