// Where the streaming classes read and write: a file the module opens itself
// from a path (its system calls made without the interpreter lock), or a
// caller's binary file object (called as Python code, with the lock held,
// and never closed by the module). Every failure is a Python exception set
// on return: OSError naming the path for the module's own files, whatever the
// file object raised for a caller's.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "files/output_file.hpp"
#include "files/spool.hpp"
#include "files/unique_fd.hpp"
#include "py_ref.hpp"

namespace kivpy {

// Whether `file` names a file (str, bytes or os.PathLike) rather than being a
// file object.
bool is_path(PyObject* file);

class InputStream {
public:
    // Opens the file at `path` for reading.
    static std::optional<InputStream> open_path(PyObject* path);
    // A caller's file object, read through its readinto() (or read()). An
    // io.FileIO open for reading, whose readinto() is one read(2) on its
    // descriptor, is read with that same read(2), without a call into Python
    // for each piece: what it reads, and where it leaves the file, are the
    // same. Its descriptor is asked for at every read, so that a FileIO the
    // caller closed meanwhile raises its ValueError instead of the reader
    // reading whatever file took the descriptor number over.
    static std::optional<InputStream> of_file_object(PyObject* file);

    // How many bytes lie between the stream's position and its end, when the
    // stream can tell: a regular file's size, or a seekable object's end.
    // Nullopt with no error set when it cannot, with one when asking failed.
    std::optional<uint64_t> size_to_end();

    // Reads up to out.size() bytes: the count, 0 at the end, -1 on failure.
    // The module's own file is read ahead in pieces of READ_AHEAD bytes for
    // the small reads (a container's head, a small payload, the checksum), so
    // that a small container costs two system calls rather than a handful;
    // larger reads go straight into `out`.
    Py_ssize_t read_some(std::span<uint8_t> out);
    // Reads until `out` is full or the stream ends: the count, -1 on failure.
    Py_ssize_t read_full(std::span<uint8_t> out);

    // Closes a file the stream opened; a caller's object is left open.
    void close() noexcept;

    // The descriptor read: the stream's own, or what the file object's
    // fileno() returns (a new reference, or null with the error set).
    PyObject* fileno();
    // `path` for a file the stream opened from it, else the file object's name.
    PyObject* name(PyObject* path) const;

    // For the collector: the file object and its method.
    int traverse(visitproc visit, void* arg) const noexcept;
    void clear_references() noexcept;

private:
    InputStream(kiv::files::UniqueFd fd, Ref path) : fd_(std::move(fd)), path_(std::move(path)) {}

    static constexpr size_t READ_AHEAD = size_t{64} << 10;
    // One read(2) of `fd` into `out`: the count, 0 at the end, -1 on failure.
    Py_ssize_t read_file(int fd, std::span<uint8_t> out);
    InputStream(Ref file, Ref read, bool readinto, bool file_io)
        : file_(std::move(file)), read_(std::move(read)), readinto_(readinto), file_io_(file_io) {}
    // The descriptor of the io.FileIO read directly, asked for now: -1 with
    // the error set when it has none any more.
    int file_io_descriptor();

    kiv::files::UniqueFd fd_;
    Ref path_;  // for messages
    std::unique_ptr<uint8_t[]> ahead_;  // made on first need, left uninitialised
    size_t ahead_start_ = 0;
    size_t ahead_end_ = 0;
    Ref file_;
    Ref read_;  // the bound readinto or read method
    bool readinto_ = false;
    bool file_io_ = false;  // an io.FileIO, read directly with its descriptor
};

class OutputStream {
public:
    // Writing `path` through the module's one output primitive
    // (files/output_file.hpp): a regular file replaced only by commit(), with
    // its mode kept; a link written through; a FIFO or device in place.
    static std::optional<OutputStream> open_path(PyObject* path, const kiv::files::OutputOptions& options);
    // A caller's file object, written through its write().
    static std::optional<OutputStream> of_file_object(PyObject* file);

    bool is_file() const noexcept { return output_.has_value(); }

    // All of `bytes`, at the current position.
    bool write(std::span<const uint8_t> bytes);
    // Some of `bytes` at the current position: how many were taken (at least
    // one), WOULD_BLOCK (no error set) when a file object's write() returned
    // None, having taken none, or -1 with the error set. The module's own
    // file takes them all.
    static constexpr Py_ssize_t WOULD_BLOCK = -2;
    Py_ssize_t write_some(std::span<const uint8_t> bytes);

    // A payload of unknown length, for the module's own file only
    // (files/spool.hpp): stored after room for a head of `reserve` bytes,
    // then drained with its head, each stored piece handed to `observe`
    // (which must not touch Python: it runs without the interpreter lock)
    // before it reaches the file.
    bool spool_begin(uint64_t reserve);
    bool spool(std::span<const uint8_t> bytes);
    uint64_t spooled() const noexcept;
    bool drain_spool(std::span<const uint8_t> head, const std::function<void(std::span<const uint8_t>)>& observe);

    // The file made whole at its path (renamed into place, or closed in
    // place); on failure the temporary file is removed. Nothing for a file
    // object.
    bool commit();
    // The temporary file removed. Nothing for a file object, which keeps
    // what was written, nor for a file written in place.
    void discard() noexcept;

    // The descriptor written: the module's own file's, or what the file
    // object's fileno() returns (a new reference, or null with the error set).
    PyObject* fileno();
    // The path, or the file object's name (a new reference).
    PyObject* name() const;

    // For the collector: the path, the file object and its method.
    int traverse(visitproc visit, void* arg) const noexcept;
    void clear_references() noexcept;

private:
    OutputStream(kiv::files::OutputFile output, Ref path) : output_(std::move(output)), path_(std::move(path)) {}
    OutputStream(Ref file, Ref write) : file_(std::move(file)), write_(std::move(write)) {}
    // Raises the OSError for `error` (an errno value) naming the path; false.
    bool fail(int error) const;

    std::optional<kiv::files::OutputFile> output_;
    std::optional<kiv::files::Spool> spool_;
    Ref path_;
    Ref file_;
    Ref write_;  // the bound write method of a file object
};

}  // namespace kivpy
