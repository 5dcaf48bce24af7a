// KivBinaryFormat: one immutable container record. Built from Python values
// (constructor, with_flags) or parsed from bytes (from_bytes); serialized,
// validated and inspected through copies.
#include <algorithm>
#include <cstring>
#include <string>

#include "binding.hpp"
#include "lock_release.hpp"
#include "value_protocols.hpp"

namespace kivpy {
namespace {

// The order of the names fixes the indices: bound[0] is the algorithm, bound[1] the metadata and
// bound[2] the data. The class name given here also becomes the name of the Python class.
constexpr Callable<3> CONSTRUCTOR{"KivBinaryFormat", "__new__", {"algorithm", "metadata", "data"}};
constexpr Callable<4> WITH_FLAGS{"KivBinaryFormat", "with_flags", {"algorithm", "flags", "metadata", "data"}};
constexpr Callable<1> FROM_BYTES{"KivBinaryFormat", "from_bytes", {"data"}};
// The default is text for the displayed signature and is not evaluated; structure() sees an
// argument left out as a null bound[0].
constexpr Callable<1> ENC_STRUCTURE{"KivBinaryFormat", "enc_structure", {"external_aad"}, {"b''"}};
constexpr Callable<1> SIG_STRUCTURE{"KivBinaryFormat", "sig_structure", {"external_aad"}, {"b''"}};

// Every operation on an instance reads its record under shared access.
template <class Read>
PyObject* read_record(PyObject* self, Read&& read) {
    // The callback runs while the access is held, so references and spans into the record are good
    // until it returns and must not leave it.
    return read_shared<kiv::KivBinaryFormat>(self, std::forward<Read>(read));
}

// The argument objects are copied out (each under shared access) before the
// data sequence is iterated, so code run by that iteration meets no held access.
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    BoundArgs<3> bound;
    if (!bind(CONSTRUCTOR, args, kwargs, bound)) return nullptr;
    kiv::Algorithm algorithm;
    kiv::KivMetadata metadata;
    kiv::Bytes data;
    // Extraction stops at the first argument that fails, with its exception set, so a call with
    // several bad arguments reports the earliest one.
    if (!extract("algorithm", bound[0], algorithm) || !extract("metadata", bound[1], metadata) ||
        !extract("data", bound[2], data)) {
        return nullptr;
    }
    // The size is read first because the callback below moves data away, and the choice to release
    // the lock needs the payload's length.
    const size_t size = data.size();
    // The callback works on the extracted C++ values and touches no Python object, which it must
    // not do while the interpreter lock is released.
    auto record = with_lock_released_if_large(size, [&] {
        return kiv::KivBinaryFormat::create(algorithm, std::move(metadata), std::move(data));
    });
    // The instance is made of the type the interpreter passed in; with_flags() is static, gets no
    // type, and finds the class from the value instead.
    return new_instance_of(type, std::move(record));
}

PyObject* with_flags(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    BoundArgs<4> bound;
    if (!bind(WITH_FLAGS, args, nargsf, kwnames, bound)) return nullptr;
    kiv::Algorithm algorithm;
    kiv::FormatFlags flags;
    kiv::KivMetadata metadata;
    kiv::Bytes data;
    if (!extract("algorithm", bound[0], algorithm) || !extract("flags", bound[1], flags) ||
        !extract("metadata", bound[2], metadata) || !extract("data", bound[3], data)) {
        return nullptr;
    }
    const size_t size = data.size();
    // with_flags() gives back a record rather than a Result, so there is no error branch here.
    // Failures of the record show up later, in the Results of prepare() and validate().
    auto record = with_lock_released_if_large(size, [&] {
        return kiv::KivBinaryFormat::with_flags(algorithm, flags, std::move(metadata), std::move(data));
    });
    return new_instance(std::move(record));
}

// The container is written straight into a new bytes object of its final
// size: no second full-size buffer.
PyObject* to_bytes(PyObject* self) {
    return read_record(self, [](const kiv::KivBinaryFormat& record) -> PyObject* {
        // Preparing comes before any allocation: it can fail, and it gives the exact size the
        // bytes object needs. Once it has succeeded, write_to() reports no error.
        kiv::Result<kiv::PreparedContainer> prepared = record.prepare();
        if (!prepared) {
            raise_core(prepared.error(), PyExc_RuntimeError);
            return nullptr;
        }
        return bytes_filled(prepared->size(), [&](std::span<uint8_t> out) {
            // The shared access of read_record() is still held while the interpreter lock is
            // released, so the record stays put until the last byte is written.
            with_lock_released_if_large(out.size(), [&] { prepared->write_to(out); });
        });
    });
}

// Parses the caller's bytes buffer in place; only the payload is copied.
PyObject* from_bytes(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    BoundArgs<1> bound;
    if (!bind(FROM_BYTES, args, nargsf, kwnames, bound)) return nullptr;
    // The view must stay in scope until parsing ends, because input.bytes points into the caller's
    // object and not into a copy.
    BytesView input;
    if (!extract("data", bound[0], input)) return nullptr;
    kiv::Result<kiv::KivBinaryFormat> parsed = with_lock_released_if_large(
        input.bytes.size(), [&] { return kiv::KivBinaryFormat::from_bytes(input.bytes); });
    if (!parsed) {
        raise_core(parsed.error(), PyExc_RuntimeError);
        return nullptr;
    }
    // Moving the Result before value() hands over the parsed record itself, so the payload is not
    // copied a second time.
    return new_instance(std::move(parsed).value());
}

PyObject* validate(PyObject* self) {
    return read_record(self, [](const kiv::KivBinaryFormat& record) -> PyObject* {
        // Success gives None and failure an exception, so a caller must catch the error and not
        // test the return value. ValueError is passed to raise_core() here, where to_bytes() and
        // from_bytes() pass RuntimeError.
        kiv::Result<void> checked = record.validate();
        if (!checked) {
            raise_core(checked.error(), PyExc_ValueError);
            return nullptr;
        }
        Py_RETURN_NONE;
    });
}

PyObject* total_size(PyObject* self) {
    return read_record(self, [](const kiv::KivBinaryFormat& record) { return int_result(record.total_size()); });
}

// The authentication structures, made by the core; an external_aad left
// out is empty.
template <kiv::Result<kiv::Bytes> (kiv::KivBinaryFormat::*Make)(std::span<const uint8_t>) const, size_t N>
PyObject* structure(const Callable<N>& callable, PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                    PyObject* kwnames) {
    // Shared body of enc_structure() and sig_structure(): Make is the core member function to
    // call, fixed at compile time, and callable supplies the names for binding and error texts.
    BoundArgs<1> bound;
    if (!bind(callable, args, nargsf, kwnames, bound)) return nullptr;
    BufferView external_aad;
    // The argument is converted before read_record() takes its access, so no access to the record
    // is held during the conversion. If it was left out, the view keeps its default state.
    if (bound[0] != nullptr && !extract("external_aad", bound[0], external_aad)) return nullptr;
    return read_record(self, [&](const kiv::KivBinaryFormat& record) -> PyObject* {
        // The payload's length alone decides whether the lock is released; the length of
        // external_aad plays no part.
        const auto made = with_lock_released_if_large(record.data().size(),
                                                      [&] { return (record.*Make)(external_aad.bytes()); });
        if (!made) {
            raise_core(made.error(), PyExc_ValueError);
            return nullptr;
        }
        return bytes_result(*made);
    });
}

PyObject* enc_structure(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return structure<&kiv::KivBinaryFormat::enc_structure>(ENC_STRUCTURE, self, args, nargsf, kwnames);
}

PyObject* sig_structure(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    return structure<&kiv::KivBinaryFormat::sig_structure>(SIG_STRUCTURE, self, args, nargsf, kwnames);
}

PyObject* get_canonical(PyObject* self, void*) {
    return read_record(self, [](const kiv::KivBinaryFormat& record) { return PyBool_FromLong(record.canonical()); });
}

// The attributes build new objects from copies: an Algorithm and a
// FormatFlags made directly from the values, and a new bytes object.
PyObject* get_algorithm(PyObject* self, void*) {
    return read_record(self, [](const kiv::KivBinaryFormat& record) { return new_instance(record.algorithm()); });
}

PyObject* get_data(PyObject* self, void*) {
    return read_record(self, [](const kiv::KivBinaryFormat& record) -> PyObject* {
        // The span points into the record, so the copy has to finish inside this callback. An
        // empty payload gives an empty bytes object and copies nothing.
        const std::span<const uint8_t> data = record.data();
        return bytes_filled(data.size(), [&](std::span<uint8_t> out) {
            with_lock_released_if_large(out.size(), [&] { std::copy(data.begin(), data.end(), out.begin()); });
        });
    });
}

PyObject* get_flags(PyObject* self, void*) {
    return read_record(self, [](const kiv::KivBinaryFormat& record) { return new_instance(record.flags()); });
}

// A new KivMetadata holding a copy of the whole record: every parameter set
// with its params map, and the custom entries.
PyObject* get_metadata(PyObject* self, void*) {
    // The copy is taken under shared access, and the Python object is made after that access has
    // ended. An empty result means the access failed, and null is returned to pass the exception
    // on.
    auto metadata = copy_shared<kiv::KivBinaryFormat>(self, [](const kiv::KivBinaryFormat& record) {
        return record.metadata();
    });
    return metadata ? new_instance(std::move(*metadata)) : nullptr;
}

// Equal records hash alike: the hash is read from the digest of the
// canonical container, which a built record already holds and a read one
// computes (the lock released for a large payload).
Py_hash_t hash(PyObject* self) {
    // This takes the access by hand because read_record() returns an object pointer, while a hash
    // function returns a number and signals failure with -1.
    Instance<kiv::KivBinaryFormat>* inst = instance_cast<kiv::KivBinaryFormat>(self);
    SharedAccess access(inst->access);
    if (!access) return -1;
    const kiv::KivBinaryFormat& record = inst->value;
    const kiv::Digest digest =
        with_lock_released_if_large(record.data().size(), [&] { return record.calculate_checksum(); });
    Py_hash_t value;
    // The hash is the leading bytes of the digest, eight where Py_hash_t has 64 bits. Copying them
    // with memcpy avoids reading the digest through a pointer of another type or alignment.
    std::memcpy(&value, digest.data(), sizeof value);
    // The interpreter takes -1 as a raised exception, so a real value of -1 (leading bytes all
    // 0xFF) becomes -2. Equal records still agree, as both are mapped alike.
    return value == -1 ? -2 : value;
}

// Shows the payload's length and not its content: three bytes of data end the text with
// "data_len=3)". The class uses it for both repr() and str().
PyObject* repr(PyObject* self) {
    return read_record(self, [](const kiv::KivBinaryFormat& record) {
        std::string text = "KivBinaryFormat(algorithm='";
        text += kiv::name(record.algorithm());
        text += "', data_len=";
        text += std::to_string(record.data().size());
        text += ')';
        return text_result(text);
    });
}

// No end marker is needed here, since define_class() copies the entries and adds its own. The
// static methods can be called on the class without an instance.
const MethodDefinition methods[] = {
    static_method<with_flags>(WITH_FLAGS, "Create with specific flags"),
    noargs_method<to_bytes>("to_bytes", "Serialize to bytes\n\nReturns:\n    Bytes object containing serialized format"),
    static_method<from_bytes>(FROM_BYTES, "Deserialize from bytes\n\nArgs:\n    data: Bytes to deserialize\n\n"
                                          "Returns:\n    KivBinaryFormat instance"),
    noargs_method<validate>("validate", "Validate the format structure"),
    noargs_method<total_size>("total_size", "Get total serialized size"),
    noargs_method<reduce_value<kiv::KivBinaryFormat>>("__reduce__", "Helper for pickle."),
    method<enc_structure>(ENC_STRUCTURE,
                          "The bytes to give the AEAD as associated data: the header and the canonical metadata "
                          "text with encryption_params.tag and signature_params.signature empty, bound to "
                          "`external_aad` (any bytes-like object, context the container does not carry). "
                          "ValueError \"Metadata validation error: Metadata is not in canonical form\" for a "
                          "container read from a metadata text that is not canonical, and the validation error "
                          "for one that cannot be written; TypeError for an external_aad that is not bytes-like."),
    method<sig_structure>(SIG_STRUCTURE,
                          "The bytes a signature covers: the header and the canonical metadata text with "
                          "signature_params.signature empty (the tag kept), `external_aad`, the data length and "
                          "the data. Raises as enc_structure() does."),
};

// The null after each getter is the setter: assigning to one of these attributes raises
// AttributeError, which keeps the record, and so its hash, unchanged.
const PyGetSetDef properties[] = {
    {"algorithm", getter_entry<get_algorithm>, nullptr, "Get algorithm", nullptr},
    {"canonical", getter_entry<get_canonical>, nullptr,
     "Whether the metadata text is the canonical text of the metadata: always for a built container; for one read "
     "by from_bytes(), whether the text read was exactly that. Only a canonical container has enc_structure() and "
     "sig_structure().",
     nullptr},
    {"data", getter_entry<get_data>, nullptr, "Get encrypted data", nullptr},
    {"flags", getter_entry<get_flags>, nullptr, "Get format flags", nullptr},
    {"metadata", getter_entry<get_metadata>, nullptr, "Get metadata", nullptr},
};

}  // namespace

// Built on the first call and kept, as python_class() reads it when it creates the class. The
// spans refer to the static tables above, so those must live as long as it does.
const ClassDefinition& ClassOf<kiv::KivBinaryFormat>::definition() {
    static const ClassDefinition definition{
        .constructor = CONSTRUCTOR.view(),
        .description = "Python wrapper for KivBinaryFormat",
        .tp_new = new_entry<construct>,
        .tp_repr = unary_entry<repr>,
        .tp_str = unary_entry<repr>,
        .tp_richcompare = richcompare_entry<equal_by_value<kiv::KivBinaryFormat>>,
        .tp_hash = hash_entry<hash>,
        .methods = methods,
        .properties = properties,
    };
    return definition;
}

}  // namespace kivpy
