// The eight classes of the module and the core value each one wraps. Each
// accessor returns the class object, creating it on first need, or nullptr
// with the interpreter's exception set.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "algorithm/algorithm.hpp"
#include "format/binary_format.hpp"
#include "format/format_flags.hpp"
#include "metadata/metadata.hpp"
#include "instance.hpp"

namespace kivpy {

PyTypeObject* algorithm_class();
PyTypeObject* enc_parameters_class();
PyTypeObject* kem_parameters_class();
PyTypeObject* sig_parameters_class();
PyTypeObject* compression_parameters_class();
PyTypeObject* metadata_class();
PyTypeObject* format_flags_class();
PyTypeObject* binary_format_class();

#define KIVPY_WRAPS(Value, Name, accessor)                          \
    template <>                                                     \
    struct PythonClassOf<Value> {                                   \
        static constexpr const char* name = Name;                   \
        static PyTypeObject* type() { return accessor(); }          \
    }

KIVPY_WRAPS(kiv::Algorithm, "Algorithm", algorithm_class);
KIVPY_WRAPS(kiv::EncParameters, "EncParameters", enc_parameters_class);
KIVPY_WRAPS(kiv::KemParameters, "KemParameters", kem_parameters_class);
KIVPY_WRAPS(kiv::SigParameters, "SigParameters", sig_parameters_class);
KIVPY_WRAPS(kiv::CompressionParameters, "CompressionParameters", compression_parameters_class);
KIVPY_WRAPS(kiv::KivMetadata, "KivMetadata", metadata_class);
KIVPY_WRAPS(kiv::FormatFlags, "FormatFlags", format_flags_class);
KIVPY_WRAPS(kiv::KivBinaryFormat, "KivBinaryFormat", binary_format_class);

#undef KIVPY_WRAPS

}  // namespace kivpy
