#include "results.hpp"

#include <algorithm>
#include <vector>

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
    return checked(PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace"));
}

PyObject* int_result(uint64_t value) { return checked(PyLong_FromUnsignedLongLong(value)); }

PyObject* bool_result(bool value) {
    PyObject* result = value ? Py_True : Py_False;
    Py_INCREF(result);
    return result;
}

PyObject* bytes_map_result(const kiv::ByteMap& map) {
    std::vector<const kiv::ByteMap::value_type*> entries;
    entries.reserve(map.size());
    for (const auto& entry : map) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
    Ref dict(PyDict_New());
    if (!dict) return nullptr;
    for (const auto* entry : entries) {
        const Ref key(text_result(entry->first));
        if (!key) return nullptr;
        const Ref value(bytes_result(entry->second));
        if (!value || PyDict_SetItem(dict.get(), key.get(), value.get()) < 0) return nullptr;
    }
    return dict.release();
}

}  // namespace kivpy
