#include "conversion.hpp"

#include <algorithm>
#include <string_view>

#include "py_ref.hpp"

namespace kivpy {

void conversion_error(PyObject* obj, const char* target) {
    Ref qualname(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__qualname__"));
    if (qualname) PyErr_Format(PyExc_TypeError, "'%S' object cannot be converted to '%s'", qualname.get(), target);
}

namespace {

// Integers only: anything else goes through __index__, never __int__, so a
// float is refused on every interpreter version.
bool byte_from_integer(PyObject* item, uint8_t& out) {
    long long value;
    if (PyLong_Check(item)) {
        value = PyLong_AsLongLong(item);
    } else {
        Ref index(PyNumber_Index(item));
        if (!index) return false;
        value = PyLong_AsLongLong(index.get());
    }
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

// Copies the buffer of an object that is a flat sequence of unsigned bytes
// (memoryview, mmap, array('B'), ...): iterating it would give the very same
// bytes, one Python int at a time. Returns false, with nothing set, for any
// other object (signed or wider items, several dimensions, no contiguous
// buffer), which is then iterated.
bool copy_byte_buffer(PyObject* obj, kiv::Bytes& out) {
    if (!PyObject_CheckBuffer(obj)) return false;
    Py_buffer view;
    if (PyObject_GetBuffer(obj, &view, PyBUF_FORMAT | PyBUF_ND) < 0) {
        PyErr_Clear();
        return false;
    }
    const std::string_view format = view.format ? view.format : "B";
    const bool unsigned_bytes = view.ndim == 1 && view.itemsize == 1 &&
                                (format == "B" || (format.size() == 2 && format[1] == 'B' &&
                                                   std::string_view("@=<>!").find(format[0]) != std::string_view::npos));
    if (unsigned_bytes) {
        const auto* data = static_cast<const uint8_t*>(view.buf);
        out.assign(data, data + view.len);
    }
    PyBuffer_Release(&view);
    return unsigned_bytes;
}

}  // namespace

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
    if (PyUnicode_Check(obj)) {
        PyErr_SetString(PyExc_TypeError, "a str cannot be converted to a byte sequence");
        return false;
    }
    if (PySequence_Check(obj) && copy_byte_buffer(obj, out)) return true;
    if (!PySequence_Check(obj)) {
        conversion_error(obj, "Sequence");
        return false;
    }
    // Exact lists and tuples are walked in place; the size is read again on
    // every step, as their iterators do, in case an item's __index__ changes
    // the list.
    if (PyList_CheckExact(obj) || PyTuple_CheckExact(obj)) {
        const bool is_list = PyList_CheckExact(obj);
        out.reserve(static_cast<size_t>(std::min(Py_SIZE(obj), MAX_RESERVE)));
        for (Py_ssize_t i = 0; i < Py_SIZE(obj); ++i) {
            PyObject* item = is_list ? PyList_GET_ITEM(obj, i) : PyTuple_GET_ITEM(obj, i);
            Py_INCREF(item);
            const Ref held(item);
            if (!append_item(item, out)) return false;
        }
        return true;
    }
    const Py_ssize_t length = PySequence_Size(obj);
    if (length < 0) {
        PyErr_Clear();  // the length only sizes the buffer; iteration decides
    } else {
        out.reserve(static_cast<size_t>(std::min(length, MAX_RESERVE)));
    }
    const Ref iterator(PyObject_GetIter(obj));
    if (!iterator) return false;
    while (const Ref item{PyIter_Next(iterator.get())}) {
        if (!append_item(item.get(), out)) return false;
    }
    return !PyErr_Occurred();
}

bool convert_bytes_object(PyObject* obj, BytesView& out) {
    if (!PyBytes_Check(obj)) {
        conversion_error(obj, "bytes");
        return false;
    }
    out.bytes = {reinterpret_cast<const uint8_t*>(PyBytes_AS_STRING(obj)), static_cast<size_t>(PyBytes_GET_SIZE(obj))};
    return true;
}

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

bool convert_integer(PyObject* obj, Integer& out) {
    if (!PyLong_Check(obj)) {
        conversion_error(obj, "int");
        return false;
    }
    out.value = PyLong_AsLongLong(obj);
    return !(out.value == -1 && PyErr_Occurred());
}

bool convert_bytes_like(PyObject* obj, BufferView& out) {
    if (!PyObject_CheckBuffer(obj)) {
        conversion_error(obj, "bytes-like object");
        return false;
    }
    if (PyObject_GetBuffer(obj, &out.view_, PyBUF_SIMPLE) < 0) return false;
    out.held_ = true;
    return true;
}

bool convert_text_or_bytes(PyObject* obj, TextOrBytes& out) {
    if (PyUnicode_Check(obj)) return convert_text(obj, out.bytes);
    if (!PyObject_CheckBuffer(obj)) {
        conversion_error(obj, "str or bytes-like object");
        return false;
    }
    Py_buffer view;
    if (PyObject_GetBuffer(obj, &view, PyBUF_SIMPLE) < 0) return false;
    out.bytes.assign(static_cast<const char*>(view.buf), static_cast<size_t>(view.len));
    PyBuffer_Release(&view);
    return true;
}

bool convert_u64(PyObject* obj, uint64_t& out) {
    unsigned long long value;
    if (PyLong_Check(obj)) {
        value = PyLong_AsUnsignedLongLong(obj);
    } else {
        const Ref index(PyNumber_Index(obj));
        if (!index) return false;
        value = PyLong_AsUnsignedLongLong(index.get());
    }
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
    out = value;
    return true;
}

void prefix_argument_error(const char* name) {
    // Only an exact TypeError gets the prefix; OverflowError, encoding errors
    // and the access errors reach the caller as they were raised.
    if (PyErr_Occurred() != PyExc_TypeError) return;
    const Ref original(take_exception());
    const Ref message(PyUnicode_FromFormat("argument '%s': %S", name, original.get()));
    const Ref replacement(message ? PyObject_CallOneArg(PyExc_TypeError, message.get()) : nullptr);
    if (replacement) {
        PyException_SetCause(replacement.get(), PyException_GetCause(original.get()));
        PyErr_SetObject(PyExc_TypeError, replacement.get());
    }
}

}  // namespace kivpy
