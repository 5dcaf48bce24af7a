// The module function kiv_binary_format.open().
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "arguments.hpp"

namespace kivpy {

PyObject* open(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);

// Its signature and description, for its docstring.
const CallableView& open_signature();
extern const char* const OPEN_DESCRIPTION;

}  // namespace kivpy
