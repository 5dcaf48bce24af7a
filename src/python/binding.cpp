/*
 * Carries values between Python and C++: it matches arguments to parameters, converts objects to
 * C++ values, builds result objects and sets Python exceptions. Failure is reported by a false or
 * null return with the exception already set, so a caller can simply pass it on. Conversions do
 * not know which parameter they serve; prefix_argument_error adds the name afterwards. Result
 * objects that cannot be created go through one checking helper that raises an internal fault. The
 * code works on interpreter state throughout, so the interpreter lock must be held.
 */
#include "binding.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kivpy {

// ---------------------------------------------------------------------------
// Access guards

void refuse_access(bool exclusive) noexcept {
    PyErr_SetString(PyExc_RuntimeError, exclusive ? "Already borrowed" : "Already mutably borrowed");
}

// Keeps an exception that is already set and supplies a SystemError otherwise, so that a failure
// return is not left without an exception to explain it.
void ensure_error_set() noexcept {
    if (!PyErr_Occurred()) {
        PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
    }
}

// ---------------------------------------------------------------------------
// Binding

namespace {

// A linear scan, comparing by text rather than by identity, so names that are not interned match
// as well. A name that is not a str counts as unknown.
Py_ssize_t parameter_index(std::span<const char* const> params, PyObject* name) {
    if (!PyUnicode_Check(name)) return -1;
    for (size_t i = 0; i < params.size(); ++i) {
        if (PyUnicode_CompareWithASCIIString(name, params[i]) == 0) return static_cast<Py_ssize_t>(i);
    }
    return -1;
}

// "'a'", "'a' and 'b'", "'a', 'b', and 'c'".
std::string quoted_list(std::span<const char* const> names) {
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            if (names.size() == 2) {
                out += " and ";
            } else {
                out += (i + 1 == names.size()) ? ", and " : ", ";
            }
        }
        out += '\'';
        out += names[i];
        out += '\'';
    }
    return out;
}

}  // namespace

// Takes the callable's name ready for display and treats each parameter as required and allowed by
// position. On success the slots are all filled with references borrowed from the caller's
// arguments.
bool bind_arguments(const char* full_name, std::span<const char* const> params, PyObject* const* positional,
                    Py_ssize_t npositional, const KeywordArgs& keywords, PyObject** out) {
    const auto nparams = static_cast<Py_ssize_t>(params.size());
    if (npositional > nparams) {
        PyErr_Format(PyExc_TypeError, "%s takes %zd positional arguments but %zd %s given", full_name, nparams,
                     npositional, npositional == 1 ? "was" : "were");
        return false;
    }
    // The null slots double as markers: a keyword may fill only a null slot, and one left null
    // after the keywords is a missing argument.
    for (Py_ssize_t i = 0; i < nparams; ++i) out[i] = i < npositional ? positional[i] : nullptr;

    // Unknown keywords are reported before duplicates, whatever their order,
    // so the keywords are walked completely before a duplicate is raised.
    PyObject* duplicate = nullptr;
    // Returns false only with a TypeError set, which ends the walk at once. A duplicate returns
    // true, so that a later unknown keyword can still take precedence.
    auto place = [&](PyObject* name, PyObject* value) {
        Py_ssize_t index = parameter_index(params, name);
        if (index < 0) {
            if (PyUnicode_Check(name)) {
                PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'", full_name, name);
            } else {
                PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'", full_name, name);
            }
            return false;
        }
        // For parameters (a, b) called with one positional value and a=2, slot 0 is already
        // filled, so the name is noted and the value 2 is dropped.
        if (out[index]) {
            if (!duplicate) duplicate = name;
        } else {
            out[index] = value;
        }
        return true;
    };
    if (keywords.dict) {
        Py_ssize_t pos = 0;
        PyObject* name;
        PyObject* value;
        while (PyDict_Next(keywords.dict, &pos, &name, &value)) {
            if (!place(name, value)) return false;
        }
    } else if (keywords.names) {
        Py_ssize_t count = PyTuple_GET_SIZE(keywords.names);
        for (Py_ssize_t i = 0; i < count; ++i) {
            if (!place(PyTuple_GET_ITEM(keywords.names, i), keywords.values[i])) return false;
        }
    }
    if (duplicate) {
        PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%U'", full_name, duplicate);
        return false;
    }

    // Collected in parameter order, not call order. For parameters a, b and c with only b given,
    // the message ends "missing 2 required positional arguments: 'a' and 'c'".
    std::array<const char*, 8> missing{};
    size_t nmissing = 0;
    for (Py_ssize_t i = 0; i < nparams; ++i) {
        if (!out[i] && nmissing < missing.size()) missing[nmissing++] = params[i];
    }
    if (nmissing) {
        std::string list = quoted_list(std::span(missing.data(), nmissing));
        PyErr_Format(PyExc_TypeError, "%s missing %zu required positional %s: %s", full_name, nmissing,
                     nmissing == 1 ? "argument" : "arguments", list.c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Conversion

void conversion_error(PyObject* obj, const char* target) {
    PyObject* qualname = PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__qualname__");
    if (!qualname) return;
    PyErr_Format(PyExc_TypeError, "'%S' object cannot be converted to '%s'", qualname, target);
    Py_DECREF(qualname);
}

namespace {

// Takes an int or an object with __index__. The value -1 is ambiguous: with an error pending the
// conversion failed, without one it is a real -1, which the range check then rejects. Thus 255
// passes while 256 and -1 raise OverflowError.
bool byte_from_integer(PyObject* item, uint8_t& out) {
    long long value = PyLong_AsLongLong(item);
    if (value == -1 && PyErr_Occurred()) return false;
    if (value < 0 || value > 255) {
        PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
        return false;
    }
    out = static_cast<uint8_t>(value);
    return true;
}

bool append_item(PyObject* item, kiv::Bytes& out) {
    uint8_t byte;
    if (!byte_from_integer(item, byte)) return false;
    out.push_back(byte);
    return true;
}

// A generous bound on what a claimed length may reserve up front: a __len__
// that lies must not make the conversion allocate without limit.
constexpr Py_ssize_t MAX_RESERVE = Py_ssize_t{1} << 24;

}  // namespace

// Tries the cheapest route first: a buffer copy, then an in-place walk, then the iterator
// protocol. After a failure the output may hold the items converted so far. Subclasses of the
// built-in types skip the exact checks, so any iteration they define themselves is respected.
bool convert_byte_sequence(PyObject* obj, kiv::Bytes& out) {
    out.clear();
    // Exact bytes and bytearray hold nothing but bytes 0 to 255, so copying
    // their buffer gives what item-by-item conversion would, only faster.
    if (PyBytes_CheckExact(obj)) {
        const auto* data = reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(obj));
        out.assign(data, data + PyBytes_GET_SIZE(obj));
        return true;
    }
    if (PyByteArray_CheckExact(obj)) {
        const auto* data = reinterpret_cast<const uint8_t*>(PyByteArray_AS_STRING(obj));
        out.assign(data, data + PyByteArray_GET_SIZE(obj));
        return true;
    }
    // Must come before the sequence test, which a str passes. An empty str has no items to fail on
    // and would otherwise convert to empty bytes.
    if (PyUnicode_Check(obj)) {
        PyErr_SetString(PyExc_TypeError, "a str cannot be converted to a byte sequence");
        return false;
    }
    // Iterable is not enough: a set or a generator is refused here although it could be iterated.
    if (!PySequence_Check(obj)) {
        conversion_error(obj, "Sequence");
        return false;
    }
    // Exact lists and tuples are walked in place; the size is read again on
    // every step, as their iterators do, in case an item's __index__ changes
    // the list.
    if (PyList_CheckExact(obj) || PyTuple_CheckExact(obj)) {
        const bool is_list = PyList_CheckExact(obj);
        // Only the reservation is capped, at 16,777,216 bytes; a longer list still converts, with
        // the buffer growing as items are appended.
        out.reserve(static_cast<size_t>(std::min(Py_SIZE(obj), MAX_RESERVE)));
        for (Py_ssize_t i = 0; i < Py_SIZE(obj); ++i) {
            PyObject* item = is_list ? PyList_GET_ITEM(obj, i) : PyTuple_GET_ITEM(obj, i);
            // The list lends the item only. Its __index__ may remove it from the list, so an own
            // reference keeps it alive until the conversion is done.
            Py_INCREF(item);
            bool ok = append_item(item, out);
            Py_DECREF(item);
            if (!ok) return false;
        }
        return true;
    }
    Py_ssize_t length = PySequence_Size(obj);
    if (length < 0) {
        PyErr_Clear();  // the length only sizes the buffer; iteration decides
    } else {
        out.reserve(static_cast<size_t>(std::min(length, MAX_RESERVE)));
    }
    PyObject* iterator = PyObject_GetIter(obj);
    if (!iterator) return false;
    // A null item means either the end or an exception raised by the iterator; the check after the
    // loop tells them apart.
    while (PyObject* item = PyIter_Next(iterator)) {
        bool ok = append_item(item, out);
        Py_DECREF(item);
        if (!ok) {
            Py_DECREF(iterator);
            return false;
        }
    }
    Py_DECREF(iterator);
    return !PyErr_Occurred();
}

// Fills a view into the object's own storage without copying, so the object must stay alive as
// long as the view is used. Subclasses of bytes are accepted; bytearray is not, as its storage can
// move when it is resized.
bool convert_bytes_object(PyObject* obj, BytesView& out) {
    if (!PyBytes_Check(obj)) {
        conversion_error(obj, "bytes");
        return false;
    }
    out.bytes = {reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(obj)), static_cast<size_t>(PyBytes_GET_SIZE(obj))};
    return true;
}

// The size is passed along because a str may contain null characters: "a\0b" gives three bytes,
// not one. The UTF-8 buffer belongs to the str object, hence the copy. A lone surrogate cannot be
// encoded and fails with the encoding error set.
bool convert_text(PyObject* obj, std::string& out) {
    if (!PyUnicode_Check(obj)) {
        conversion_error(obj, "str");
        return false;
    }
    Py_ssize_t size;
    const char* utf8 = PyUnicode_AsUTF8AndSize(obj, &size);
    if (!utf8) return false;
    out.assign(utf8, static_cast<size_t>(size));
    return true;
}

bool convert_u8(PyObject* obj, uint8_t& out) { return byte_from_integer(obj, out); }

// Objects other than int go through __index__ first, because the unsigned conversion itself
// accepts only int. A float has no __index__ and raises TypeError; negative or too large values
// raise OverflowError.
bool convert_u64(PyObject* obj, uint64_t& out) {
    unsigned long long value;
    if (PyLong_Check(obj)) {
        value = PyLong_AsUnsignedLongLong(obj);
    } else {
        PyObject* index = PyNumber_Index(obj);
        if (!index) return false;
        value = PyLong_AsUnsignedLongLong(index);
        Py_DECREF(index);
    }
    // The largest 64-bit value equals the error marker, so 18446744073709551615 is accepted unless
    // an exception is pending.
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    out = value;
    return true;
}

// Call it right after a failed conversion. For the parameter "data", the text "'int' object cannot
// be converted to 'bytes'" becomes "argument 'data': 'int' object cannot be converted to 'bytes'".
void prefix_argument_error(const char* name) {
    // Only an exact TypeError gets the prefix; OverflowError, encoding errors
    // and the access errors reach the caller as they were raised.
    if (PyErr_Occurred() != PyExc_TypeError) return;
#if PY_VERSION_HEX >= 0x030C0000
    // Taking the exception also clears the error indicator, which the Python calls below need in
    // order to run and report their own failures.
    PyObject* original = PyErr_GetRaisedException();
#else
    PyObject *type, *original, *traceback;
    // The fetched value may still be a bare message or null; normalizing turns it into an
    // exception instance, which the cause lookup below requires.
    PyErr_Fetch(&type, &original, &traceback);
    PyErr_NormalizeException(&type, &original, &traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
#endif
    PyObject* message = PyUnicode_FromFormat("argument '%s': %S", name, original);
    PyObject* replacement = message ? PyObject_CallOneArg(PyExc_TypeError, message) : nullptr;
    Py_XDECREF(message);
    // If formatting or creating the replacement failed, that newer error stays set and the
    // original is dropped.
    if (replacement) {
        // The getter returns a new reference and the setter takes it over, so neither needs a
        // release here. A null cause is allowed and means there is none.
        PyException_SetCause(replacement, PyException_GetCause(original));
        PyErr_SetObject(PyExc_TypeError, replacement);
        Py_DECREF(replacement);
    }
    Py_DECREF(original);
}

// ---------------------------------------------------------------------------
// Results

namespace {

// Whatever error the interpreter set, such as MemoryError, is reported and then replaced by the
// internal fault; callers still just see null.
PyObject* checked(PyObject* result) noexcept {
    if (!result) raise_internal_fault(API_CALL_FAILED);
    return result;
}

}  // namespace

PyObject* bytes_result(std::span<const uint8_t> bytes) {
    return checked(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<Py_ssize_t>(bytes.size())));
}

// Malformed UTF-8 does not fail: the bad bytes become replacement characters, so an error message
// can always be decoded.
PyObject* text_result(std::string_view utf8) {
    return checked(PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace"));
}

PyObject* int_result(uint64_t value) { return checked(PyLong_FromUnsignedLongLong(value)); }

PyObject* bool_result(bool value) {
    PyObject* result = value ? Py_True : Py_False;
    Py_INCREF(result);
    return result;
}

// Sorting by key makes the dict's insertion order independent of the map's own order. Only
// pointers to the entries are sorted, so the byte values are not copied for it; the map must not
// change meanwhile.
PyObject* bytes_map_result(const kiv::ByteMap& map) {
    std::vector<const kiv::ByteMap::value_type*> entries;
    entries.reserve(map.size());
    for (const auto& entry : map) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    Ref dict(PyDict_New());
    if (!dict) return nullptr;
    for (const auto* entry : entries) {
        Ref key(text_result(entry->first));
        if (!key) return nullptr;
        Ref value(bytes_result(entry->second));
        // The dict takes its own references to key and value, and the Ref objects drop theirs at
        // the end of each round. An early return releases the unfinished dict the same way.
        if (!value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
    }
    return dict.release();
}

// ---------------------------------------------------------------------------
// Errors

void raise_core(const kiv::CryptoError& error, PyObject* exc_type) {
    PyObject* text = text_result(error.message());
    if (!text) return;
    PyErr_SetObject(exc_type, text);
    Py_DECREF(text);
}

namespace {

// Created on the first fault and kept for the life of the process. It is not
// a module attribute: a fault is not something callers are meant to handle.
PyObject* internal_fault_type() noexcept {
    // Stays null when creation fails, so the next fault tries again.
    static PyObject* type = nullptr;
    if (!type) {
        type = PyErr_NewExceptionWithDoc(
            "kiv_binary_format.InternalFault",
            "An internal fault of the extension module: the interpreter could not create a result object.",
            PyExc_BaseException, nullptr);
    }
    return type;
}

}  // namespace

// Any pending error is written out first, since setting the new exception would discard it. The
// new type derives from BaseException, so "except Exception" does not catch it.
void raise_internal_fault(const char* message) noexcept {
    if (PyErr_Occurred()) {
        // Printing a SystemExit would end the process; report it as unraisable.
        if (PyErr_ExceptionMatches(PyExc_SystemExit)) {
            PyErr_WriteUnraisable(nullptr);
        } else {
            PyErr_PrintEx(0);
        }
    }
    PyObject* type = internal_fault_type();
    if (!type) return;  // its creation failed and left that error set
    PyErr_SetString(type, message ? message : "internal fault without a message");
}

// Returns -1, the failure value of a property setter, so a setter called to delete its attribute
// can return this result directly.
int refuse_delete() noexcept {
    PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
    return -1;
}

}  // namespace kivpy
