/*
 * Turns core bytes, text, numbers and maps into new Python objects. Single objects pass through
 * checked, which sends a null to result_failed. The map builder uses the bytes and text functions
 * for its entries, so their failures arrive already raised.
 */
#include "results.hpp"

#include "errors.hpp"
#include "py_ref.hpp"

namespace kivpy {
namespace {

PyObject* checked(PyObject* result) noexcept { return result ? result : result_failed(); }

}  // namespace

PyObject* result_failed() noexcept {
    raise_internal_fault(API_CALL_FAILED);
    return nullptr;
}

PyObject* bytes_result(std::span<const uint8_t> bytes) {
    return checked(PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<Py_ssize_t>(bytes.size())));
}

PyObject* text_result(std::string_view utf8) {
    // With "replace", malformed UTF-8 becomes U+FFFD instead of failing the call.
    return checked(PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace"));
}

PyObject* int_result(uint64_t value) { return checked(PyLong_FromUnsignedLongLong(value)); }

PyObject* bool_result(bool value) {
    PyObject* result = value ? Py_True : Py_False;
    // True and False are shared objects, so the caller's new reference has to be counted here.
    Py_INCREF(result);
    return result;
}

PyObject* bytes_map_result(const kiv::ByteMap& map) {
    // The map iterates in byte order of its keys: the dict keeps that order.
    Ref dict(PyDict_New());
    if (!dict) return nullptr;
    for (const auto& [name, bytes] : map) {
        const Ref key(text_result(name));
        if (!key) return nullptr;
        const Ref value(bytes_result(bytes));
        // PyDict_SetItem takes its own references, so key and value are released on each pass.
        if (!value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
    }
    return dict.release();
}

}  // namespace kivpy
