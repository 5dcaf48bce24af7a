// The eight classes of the module and the core value each one wraps. Each
// class's own file defines its ClassOf<Value>::definition().
#pragma once

#include "algorithm/algorithm.hpp"
#include "class_definition.hpp"
#include "format/binary_format.hpp"
#include "format/format_flags.hpp"
#include "metadata/metadata.hpp"

namespace kivpy {

#define KIVPY_WRAPS(Value)                                  \
    template <>                                             \
    struct ClassOf<Value> {                                 \
        static const ClassDefinition& definition();         \
    }

KIVPY_WRAPS(kiv::Algorithm);
KIVPY_WRAPS(kiv::EncParameters);
KIVPY_WRAPS(kiv::KemParameters);
KIVPY_WRAPS(kiv::SigParameters);
KIVPY_WRAPS(kiv::CompressionParameters);
KIVPY_WRAPS(kiv::KivMetadata);
KIVPY_WRAPS(kiv::FormatFlags);
KIVPY_WRAPS(kiv::KivBinaryFormat);

#undef KIVPY_WRAPS

}  // namespace kivpy
