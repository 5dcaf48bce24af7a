// What each value pickles as, and how it is rebuilt (value_protocols.hpp).
// States are plain values: an algorithm id, a flag byte, the canonical
// metadata text (which carries every field, params maps and custom entries
// included, and reads back to an equal record), and for a container its
// payload too.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "value_protocols.hpp"

namespace kivpy {
namespace {

// Where a metadata record keeps a value of class Value; null when absent.
// A parameter set travels in a metadata record of its own.
template <class Value>
Value* slot_in(kiv::KivMetadata& metadata) {
    // For each of the five record classes one of these tests holds and the others are discarded at
    // compile time. The pointer returned leads into `metadata`, so it must not outlive that
    // record. Only the three optional parameter sets can give null.
    if constexpr (std::is_same_v<Value, kiv::KivMetadata>) return &metadata;
    if constexpr (std::is_same_v<Value, kiv::EncParameters>) return &metadata.enc_params;
    if constexpr (std::is_same_v<Value, kiv::KemParameters>) return metadata.kem_params ? &*metadata.kem_params : nullptr;
    if constexpr (std::is_same_v<Value, kiv::SigParameters>) return metadata.sig_params ? &*metadata.sig_params : nullptr;
    if constexpr (std::is_same_v<Value, kiv::CompressionParameters>)
        return metadata.compression_params ? &*metadata.compression_params : nullptr;
}

// The counterpart of slot_in(): puts `value` where slot_in() looks for it and leaves the other
// fields at their defaults. A class added to one needs its line in the other, or its state would
// not read back.
template <class Value>
kiv::KivMetadata holding(const Value& value) {
    kiv::KivMetadata metadata;
    if constexpr (std::is_same_v<Value, kiv::KivMetadata>) metadata = value;
    if constexpr (std::is_same_v<Value, kiv::EncParameters>) metadata.enc_params = value;
    if constexpr (std::is_same_v<Value, kiv::KemParameters>) metadata.kem_params = value;
    if constexpr (std::is_same_v<Value, kiv::SigParameters>) metadata.sig_params = value;
    if constexpr (std::is_same_v<Value, kiv::CompressionParameters>) metadata.compression_params = value;
    return metadata;
}

PyObject* metadata_text(const kiv::KivMetadata& metadata) { return text_result(kiv::metadata_to_json(metadata)); }

// A new reference to the state of `value`, or nullptr.
template <class Value>
PyObject* state_of(const Value& value) {
    if constexpr (std::is_same_v<Value, kiv::Algorithm>) {
        return int_result(kiv::id(value));
    } else if constexpr (std::is_same_v<Value, kiv::FormatFlags>) {
        return int_result(value.bits());
    } else if constexpr (std::is_same_v<Value, kiv::KivBinaryFormat>) {
        // The order of the four parts is a contract with rebuild(), which reads them by index. All
        // are made before the one check below; if any failed, the Refs release the rest.
        const Ref algorithm(int_result(kiv::id(value.algorithm())));
        const Ref flags(int_result(value.flags().bits()));
        const Ref text(metadata_text(value.metadata()));
        const Ref data(bytes_result(value.data()));
        if (!algorithm || !flags || !text || !data) return nullptr;
        // PyTuple_Pack() takes references of its own, so the Refs can drop theirs on return.
        return PyTuple_Pack(4, algorithm.get(), flags.get(), text.get(), data.get());
    } else {
        return metadata_text(holding(value));
    }
}

// pickle stores a function by its module and name, so "__reconstruct__" ends up inside the
// pickles: renaming it would leave existing ones unreadable. Returns a new reference, or nullptr
// with the import's or the lookup's exception set.
PyObject* reconstruct_function() {
    const Ref module(PyImport_ImportModule("kiv_binary_format"));
    return module ? PyObject_GetAttrString(module.get(), "__reconstruct__") : nullptr;
}

// The metadata a state's text describes; ValueError with the reader's text
// for a text that is not metadata.
std::optional<kiv::KivMetadata> read_metadata(PyObject* text) {
    std::string utf8;
    if (!extract("state", text, utf8)) return std::nullopt;
    auto metadata = kiv::json_to_metadata(kiv::as_bytes(utf8));
    if (!metadata) {
        raise_core(metadata.error(), PyExc_ValueError);
        return std::nullopt;
    }
    return std::move(metadata).value();
}

// An integer state from 0 to `high`.
std::optional<uint64_t> read_integer(PyObject* state, uint64_t high) {
    uint64_t value;
    if (!extract("state", state, value)) return std::nullopt;
    // `high` itself is allowed. The test has to come before the callers narrow the value: with a
    // limit of 65535, a state of 65536 is refused here, where the cast to uint16_t would have
    // turned it into 0.
    if (value > high) {
        PyErr_SetString(PyExc_ValueError, "state out of range");
        return std::nullopt;
    }
    return value;
}

// Fails in two ways, both with an exception set: the number does not fit 16 bits, or it fits but
// from_id() knows no algorithm for it.
std::optional<kiv::Algorithm> read_algorithm(PyObject* state) {
    const auto value = read_integer(state, UINT16_MAX);
    if (!value) return std::nullopt;
    const auto algorithm = kiv::from_id(static_cast<uint16_t>(*value));
    if (!algorithm) raise_core(kiv::CryptoError::unknown_algorithm_id(static_cast<int64_t>(*value)), PyExc_ValueError);
    return algorithm;
}

// The inverse of state_of(): a new object, or nullptr with an exception set. A state comes from a
// pickle and may be anything, so its type, range and shape are checked before use.
template <class Value>
PyObject* rebuild(PyObject* state) {
    if constexpr (std::is_same_v<Value, kiv::Algorithm>) {
        const auto algorithm = read_algorithm(state);
        return algorithm ? new_instance(*algorithm) : nullptr;
    } else if constexpr (std::is_same_v<Value, kiv::FormatFlags>) {
        const auto value = read_integer(state, UINT8_MAX);
        return value ? new_instance(kiv::FormatFlags::from_bits(static_cast<uint8_t>(*value))) : nullptr;
    } else if constexpr (std::is_same_v<Value, kiv::KivBinaryFormat>) {
        // PyTuple_GET_SIZE() and PyTuple_GET_ITEM() check nothing themselves, so the type test
        // must come first and the size test before any item is read.
        if (!PyTuple_Check(state) || PyTuple_GET_SIZE(state) != 4) {
            conversion_error(state, "tuple");
            return nullptr;
        }
        // The items are borrowed from `state`, so no Ref holds them. They are read in order and
        // the first bad one decides the exception.
        const auto algorithm = read_algorithm(PyTuple_GET_ITEM(state, 0));
        if (!algorithm) return nullptr;
        const auto flags = read_integer(PyTuple_GET_ITEM(state, 1), UINT8_MAX);
        if (!flags) return nullptr;
        auto metadata = read_metadata(PyTuple_GET_ITEM(state, 2));
        if (!metadata) return nullptr;
        BytesView data;
        if (!extract("state", PyTuple_GET_ITEM(state, 3), data)) return nullptr;
        // The callable moves the record out of `metadata`, which must not be used after this call.
        return new_instance(kiv::KivBinaryFormat::build_in_place(
            *algorithm, kiv::FormatFlags::from_bits(static_cast<uint8_t>(*flags)),
            [&] { return std::move(*metadata); }, data.bytes));
    } else {
        auto metadata = read_metadata(state);
        if (!metadata) return nullptr;
        Value* value = slot_in<Value>(*metadata);
        // A text can be sound metadata and still lack the wanted part: a KemParameters state whose
        // text has no KEM parameters gives null here, and a ValueError instead of a null
        // dereference.
        if (!value) {
            PyErr_Format(PyExc_ValueError, "the state holds no %s", class_name<Value>());
            return nullptr;
        }
        // `value` points into the local `metadata`, so the record is moved out before that goes
        // away.
        return new_instance(std::move(*value));
    }
}

template <class... Values>
PyObject* rebuild_named(ClassList<Values...>, std::string_view name, PyObject* state) {
    PyObject* result = nullptr;
    // The fold stops at the first matching name. The comma makes a match count as true even when
    // rebuild() returned nullptr, so a failed rebuild keeps its own exception and is not reported
    // as an unknown class.
    const bool known = ((name == class_name<Values>() ? (result = rebuild<Values>(state), true) : false) || ...);
    if (!known) PyErr_Format(PyExc_ValueError, "no class named %.100s", std::string(name).c_str());
    return result;
}

}  // namespace

// Gives pickle the pair (function, (name, state)); on loading it calls the function with those two
// arguments, which brings them to reconstruct().
template <WrappedValue Value>
PyObject* reduce_value(PyObject* self) {
    const Ref function(reconstruct_function());
    const Ref name(function ? PyUnicode_FromString(class_name<Value>()) : nullptr);
    // Each step runs only if the one before it succeeded, so no Python call is made with an
    // exception pending, and the single test of `state` covers all three.
    const Ref state(name ? read_shared<Value>(self, [](const Value& value) { return state_of(value); }) : nullptr);
    if (!state) return nullptr;
    // "O" adds a reference for the tuple, so the Refs still release their own.
    return Py_BuildValue("O(OO)", function.get(), name.get(), state.get());
}

// Each class's own file names its reduce_value; this table, defined here
// where the template is, makes one for every class of the list.
template <class List>
struct Reducers;
template <class... Values>
struct Reducers<ClassList<Values...>> {
    static PyObject* (*const table[sizeof...(Values)])(PyObject*);
};
template <class... Values>
PyObject* (*const Reducers<ClassList<Values...>>::table[sizeof...(Values)])(PyObject*) = {&reduce_value<Values>...};
// This explicit instantiation emits the table, and the addresses in it force a reduce_value for
// each listed class. Without it, files that see only the declaration would fail to link.
template struct Reducers<ValueClasses>;

// The loading end of reduce_value(). The count is checked first because `args` holds only `nargs`
// entries.
PyObject* reconstruct(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
    if (nargs != 2) {
        PyErr_Format(PyExc_TypeError, "__reconstruct__() takes 2 positional arguments but %zd were given", nargs);
        return nullptr;
    }
    std::string name;
    if (!extract("name", args[0], name)) return nullptr;
    return rebuild_named(ValueClasses{}, name, args[1]);
}

}  // namespace kivpy
