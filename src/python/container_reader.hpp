// ContainerReader: a readable binary file over a container's payload, read
// from a path or a file object in bounded memory (kiv_binary_format.open).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "file_streams.hpp"
#include "format/stream_reader.hpp"
#include "kept_error.hpp"
#include "py_ref.hpp"

namespace kivpy {

// What a ContainerReader wraps.
struct ReaderState {
    InputStream input;
    std::unique_ptr<kiv::StreamReader> reader;
    // What opening read; the metadata is kept here because the core reader
    // hands its own over when it finishes.
    kiv::Algorithm algorithm;
    kiv::FormatFlags flags;
    kiv::KivMetadata metadata;
    uint64_t data_length;
    uint64_t payload_left;
    uint64_t metadata_length;
    // The size was the file's own, so a file that grew is noticed at its end;
    // one given by the caller may be followed by other bytes. (A stream
    // whose size cannot be found is read unsized, by the container's own
    // lengths, up to its end.)
    bool size_from_file;
    // Kept from the verdict: the stored checksum of a container found intact.
    std::optional<kiv::Digest> checksum;
    bool verified = false;
    bool closed = false;
    // Raised again by every later read once reading failed.
    KeptError failure;
    // What verify() and readinto() read into: made on first need, no larger
    // than the payload.
    std::unique_ptr<uint8_t[]> scratch;
    size_t scratch_size = 0;
    // The path as the caller gave it (the reader's name), or null for a file object.
    Ref path;

    // For the collector (stream_object.hpp).
    int traverse(visitproc visit, void* arg) const noexcept;
    void clear_references() noexcept;
    // A reader dropped unclosed: a ResourceWarning, then its file closed.
    static void finalize(PyObject* self);
};

// kiv_binary_format.open(file, "rb", size=..., max_metadata_length=...):
// reads the head and returns a new ContainerReader, or raises. `size` and
// `max_metadata_length` are the caller's, or null.
PyObject* open_reader(PyObject* file, PyObject* size, PyObject* max_metadata_length);

}  // namespace kivpy
