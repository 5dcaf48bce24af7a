// ContainerWriter: a writable binary file that turns the payload written to
// it into a container, in bounded memory (kiv_binary_format.open).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <memory>
#include <optional>

#include "file_streams.hpp"
#include "format/stream_writer.hpp"

namespace kivpy {

// How a path is written: mode 'xb' (nothing may be at the path), and whether
// the file is synced before it is put in place.
struct WriterOptions {
    bool exclusive = false;
    bool durable = true;
};

// What a ContainerWriter wraps.
struct WriterState {
    OutputStream output;
    WriterOptions options;
    kiv::Algorithm algorithm;
    kiv::FormatFlags flags;
    kiv::KivMetadata metadata;
    // The length declared when the writer was opened; none while a payload
    // of unknown length is spooled (OutputStream::spool), after room for the
    // head (whose size does not depend on the payload's length).
    std::optional<uint64_t> data_length;
    // Hashes the payload as it passes (none while spooling).
    std::unique_ptr<kiv::StreamWriter> writer;
    uint64_t head_size;
    uint64_t written = 0;  // payload bytes so far
    bool closed = false;

    // For the collector (stream_object.hpp).
    int traverse(visitproc visit, void* arg) const noexcept { return output.traverse(visit, arg); }
    void clear_references() noexcept;
    // A writer dropped unclosed: a ResourceWarning, then abandoned, as an
    // exception in a with block abandons it.
    static void finalize(PyObject* self);
};

// kiv_binary_format.open(file, "wb" or "xb", algorithm=..., metadata=...,
// flags=..., data_length=..., durable=...): checks the record, writes the
// head (unless spooling) and returns a new ContainerWriter, or raises.
PyObject* open_writer(PyObject* file, WriterOptions options, PyObject* algorithm, PyObject* metadata,
                      PyObject* flags, PyObject* data_length);

}  // namespace kivpy
