// The module functions verify_files() and verify_buffers(): many objects
// verified and described in one call, as lists of inventory columns.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "arguments.hpp"

namespace kivpy {

PyObject* verify_files(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);
PyObject* verify_buffers(PyObject* module, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames);

// Their signatures and descriptions, for their docstrings.
const CallableView& verify_files_signature();
const CallableView& verify_buffers_signature();
extern const char* const VERIFY_FILES_DESCRIPTION;
extern const char* const VERIFY_BUFFERS_DESCRIPTION;

}  // namespace kivpy
