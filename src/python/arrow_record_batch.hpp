// kiv_binary_format.ArrowBatch: columns built in C++ (arrow_columns.hpp) as
// a Python object any Arrow library imports without a copy, through the
// Arrow PyCapsule interface (__arrow_c_array__, __arrow_c_schema__).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>

#include "arrow_columns.hpp"
#include "class_definition.hpp"

namespace kivpy {

// What an ArrowBatch holds: a share of its columns, which every export
// holds too, so that the columns outlive the object while imported.
struct ArrowBatchShare {
    std::shared_ptr<const ArrowBatch> batch;
};

template <>
struct ClassOf<ArrowBatchShare> {
    static const ClassDefinition& definition();
};

// A new ArrowBatch over `batch`, or null with an exception set.
PyObject* arrow_batch_result(std::shared_ptr<const ArrowBatch> batch);

}  // namespace kivpy
