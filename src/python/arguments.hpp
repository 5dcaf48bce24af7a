// Binding a call's arguments to parameters. A parameter is
// positional-or-keyword and required unless its callable declares a default
// for it (then a slot left unfilled stays null) or makes it keyword-only.
// A callable is declared once, as a Callable: the binding below, the name in
// its error messages ("KivBinaryFormat.from_bytes()") and the text signature
// in its docstring (class_definition.hpp) all come from that declaration.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace kivpy {

// What a docstring and an error message need to know of a callable.
struct CallableView {
    const char* class_name;  // "KivBinaryFormat" (or the module's name for a function)
    const char* name;        // "with_flags", or "__new__" for a constructor
    std::span<const char* const> params;
    // The default of each parameter as its signature shows it ("-1",
    // "'rb'"), null for a required one; empty when all are required.
    std::span<const char* const> defaults = {};
    // How many parameters can be given by position; the rest are keyword-only.
    size_t positional = SIZE_MAX;

    bool required(size_t i) const { return defaults.empty() || defaults[i] == nullptr; }
    size_t positional_count() const { return positional < params.size() ? positional : params.size(); }
};

template <size_t N>
struct Callable {
    const char* class_name;
    const char* name;
    std::array<const char*, N> params;
    std::array<const char*, N> defaults{};  // all null: every parameter required
    size_t positional = N;

    constexpr CallableView view() const { return {class_name, name, params, defaults, positional}; }
};

template <size_t N>
using BoundArgs = std::array<PyObject*, N>;  // borrowed references

// Keyword arguments as the interpreter hands them over: a dict for tp_new,
// or a tuple of names whose values follow the positional ones for vectorcall.
struct KeywordArgs {
    PyObject* dict = nullptr;
    PyObject* names = nullptr;
    PyObject* const* values = nullptr;
};

// Fills `out` (one slot per parameter) or sets TypeError and returns false.
bool bind_arguments(const CallableView& callable, PyObject* const* positional, Py_ssize_t npositional,
                    const KeywordArgs& keywords, PyObject** out);

// For __new__: positional tuple and keyword dict (may be null).
template <size_t N>
bool bind(const Callable<N>& callable, PyObject* args, PyObject* kwargs, BoundArgs<N>& out) {
    return bind_arguments(callable.view(), PySequence_Fast_ITEMS(args), PyTuple_GET_SIZE(args),
                          KeywordArgs{kwargs}, out.data());
}

// For methods on the vectorcall convention with keywords.
template <size_t N>
bool bind(const Callable<N>& callable, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
          BoundArgs<N>& out) {
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    return bind_arguments(callable.view(), args, nargs, KeywordArgs{nullptr, kwnames, args + nargs}, out.data());
}

}  // namespace kivpy
