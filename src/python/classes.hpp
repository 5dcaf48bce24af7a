// The classes of the module and the value each one wraps: the eight of the
// value model wrap core values, the streaming reader and writer the state of
// their files. Each class's own file defines its ClassOf<Value>::definition().
#pragma once

#include "algorithm/algorithm.hpp"
#include "class_definition.hpp"
#include "format/binary_format.hpp"
#include "format/format_flags.hpp"
#include "metadata/metadata.hpp"

namespace kivpy {

struct ReaderState;
struct WriterState;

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

// The streaming classes derive from io's raw stream class and make
// themselves (stream_object.hpp).
#define KIVPY_WRAPS_STREAM(State)                           \
    template <>                                             \
    struct ClassOf<State> {                                 \
        static const ClassDefinition& definition();         \
        static PyTypeObject* create();                      \
    }

KIVPY_WRAPS_STREAM(ReaderState);
KIVPY_WRAPS_STREAM(WriterState);

#undef KIVPY_WRAPS_STREAM

}  // namespace kivpy
