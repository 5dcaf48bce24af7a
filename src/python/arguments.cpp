/*
 * Spreads a call's positional and keyword arguments over an array with one slot per parameter, or
 * sets a TypeError that names the callable. Positional values go in first, keywords then fill
 * empty slots, and slots still null at the end are checked against the declared defaults. The
 * order matters, because an already filled slot is what marks a keyword as a duplicate. The slots
 * hold borrowed references, so the caller's arguments must outlive their use.
 */
#include "arguments.hpp"

#include <string>

namespace kivpy {
namespace {

// Returns -1 without setting an error, so the caller words the message. The type check comes first
// because the comparison below accepts only str objects.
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

// "KivBinaryFormat.from_bytes()": how messages name the callable.
std::string full_name(const CallableView& callable) {
    return std::string(callable.class_name) + "." + callable.name + "()";
}

}  // namespace

// On false a TypeError is set and the slots may be partly filled, so the caller must not use them.
bool bind_arguments(const CallableView& callable, PyObject* const* positional, Py_ssize_t npositional,
                    const KeywordArgs& keywords, PyObject** out) {
    const std::span<const char* const> params = callable.params;
    const auto nparams = static_cast<Py_ssize_t>(params.size());
    const auto npositional_params = static_cast<Py_ssize_t>(callable.positional_count());
    if (npositional > npositional_params) {
        // Counts the leading parameters without a default. With three positional parameters of
        // which the last has a default, the message says "from 2 to 3"; with no defaults it says
        // just "3".
        Py_ssize_t nrequired = 0;
        while (nrequired < npositional_params && callable.required(static_cast<size_t>(nrequired))) ++nrequired;
        const std::string takes = nrequired == npositional_params
                                      ? std::to_string(npositional_params)
                                      : "from " + std::to_string(nrequired) + " to " + std::to_string(npositional_params);
        PyErr_Format(PyExc_TypeError, "%s takes %s positional arguments but %zd %s given",
                     full_name(callable).c_str(), takes.c_str(), npositional, npositional == 1 ? "was" : "were");
        return false;
    }
    // Clears the slots beyond the positional values too: the caller's array may be uninitialized,
    // and null is what means "not given" below.
    for (Py_ssize_t i = 0; i < nparams; ++i) out[i] = i < npositional ? positional[i] : nullptr;

    // Unknown keywords are reported before duplicates, whatever their order,
    // so the keywords are walked completely before a duplicate is raised.
    PyObject* duplicate = nullptr;
    auto place = [&](PyObject* name, PyObject* value) {
        const Py_ssize_t index = parameter_index(params, name);
        if (index < 0) {
            if (PyUnicode_Check(name)) {
                PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'",
                             full_name(callable).c_str(), name);
            } else {
                PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%S'",
                             full_name(callable).c_str(), name);
            }
            return false;
        }
        // The slot may have been filled by position or by an earlier keyword. The first value
        // stays, and only the first duplicate is remembered for the message.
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
        // names[i] belongs to values[i]; the values array holds keyword values only, starting
        // after the positional ones.
        const Py_ssize_t count = PyTuple_GET_SIZE(keywords.names);
        for (Py_ssize_t i = 0; i < count; ++i) {
            if (!place(PyTuple_GET_ITEM(keywords.names, i), keywords.values[i])) return false;
        }
    }
    if (duplicate) {
        PyErr_Format(PyExc_TypeError, "%s got multiple values for argument '%U'", full_name(callable).c_str(),
                     duplicate);
        return false;
    }

    // Null slots with a default are left for the caller to interpret. The size test keeps writes
    // inside this fixed array.
    std::array<const char*, 8> missing{};
    size_t nmissing = 0;
    for (Py_ssize_t i = 0; i < nparams; ++i) {
        if (!out[i] && callable.required(static_cast<size_t>(i)) && nmissing < missing.size())
            missing[nmissing++] = params[i];
    }
    if (nmissing) {
        const std::string list = quoted_list(std::span(missing.data(), nmissing));
        PyErr_Format(PyExc_TypeError, "%s missing %zu required positional %s: %s", full_name(callable).c_str(),
                     nmissing, nmissing == 1 ? "argument" : "arguments", list.c_str());
        return false;
    }
    return true;
}

}  // namespace kivpy
