// ContainerReader: the payload of a container as a readable binary file.
//
// Opening reads exactly the head (header, metadata, data length) through the
// core's StreamReader, which runs the checks of from_bytes in their order;
// each read then takes payload bytes from the file straight into the memory
// it returns (a new bytes object, or the caller's buffer for readinto), and
// the read that reaches the end of the payload also reads the checksum and
// gives the verdict, raising what from_bytes would raise for the same bytes.
// Payload handed out before that is unverified.
//
// Every method holds exclusive access to the reader while it works, so one
// reader used from two threads at once meets the module's access errors; the
// attributes take shared access.
#include "container_reader.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "binding.hpp"
#include "lock_release.hpp"

namespace kivpy {
namespace {

constexpr Callable<1> READ{"ContainerReader", "read", {"size"}, {"-1"}};
constexpr Callable<1> READINTO{"ContainerReader", "readinto", {"buffer"}};
constexpr Callable<3> EXIT{"ContainerReader", "__exit__", {"exc_type", "exc_value", "traceback"}};

// The scratch buffer of verify(), and the pieces the metadata is read in.
constexpr size_t CHUNK_SIZE = size_t{1} << 20;

// A step of the core reader failed: the exception for it is set. The core
// reader, which counts the bytes against the size it was given, is what says
// that a file changed size (as it is for kiv).
template <class T>
bool raise_fault(const kiv::StreamResult<T>& step) {
    if (step.is_size_fault()) {
        PyErr_SetString(PyExc_OSError, kiv::SIZE_CHANGED_TEXT);
    } else {
        raise_core(step.error(), PyExc_RuntimeError);
    }
    return false;
}

bool read_exactly(ReaderState& s, std::span<uint8_t> out) {
    const Py_ssize_t n = s.input.read_full(out);
    if (n < 0) return false;
    // The file ended before the size it was said to have: too few bytes.
    if (static_cast<size_t>(n) < out.size()) return raise_fault(s.reader->finish());
    return true;
}

// Feeds the core reader bytes just read, hashing a large piece without the lock.
bool feed(ReaderState& s, std::span<const uint8_t> chunk) {
    auto step = with_lock_released_if_large(chunk.size(), [&] { return s.reader->feed(chunk); });
    return step.ok() || raise_fault(step);
}

bool read_and_feed(ReaderState& s, std::span<uint8_t> out) { return read_exactly(s, out) && feed(s, out); }

// The checksum, the verdict, and (for a size the file gave) that nothing follows.
bool finish(ReaderState& s) {
    std::array<uint8_t, kiv::CHECKSUM_SIZE> checksum;
    if (!read_and_feed(s, checksum)) return false;
    auto verdict = s.reader->finish();
    if (!verdict) return raise_fault(verdict);
    if (s.size_from_file) {
        uint8_t extra;
        const Py_ssize_t n = s.input.read_some({&extra, 1});
        if (n < 0) return false;
        if (n > 0) return raise_fault(s.reader->feed({&extra, 1}));  // too many: it grew
    }
    s.verified = true;
    return true;
}

// The next out.size() payload bytes into `out`, and the verdict when they are the last.
bool take_payload(ReaderState& s, std::span<uint8_t> out) {
    if (!out.empty() && !read_and_feed(s, out)) return false;
    s.payload_left -= out.size();
    return s.payload_left > 0 || finish(s);
}

// Raises for a closed reader, or again what an earlier call raised.
bool usable(const ReaderState& s) {
    if (s.closed) {
        PyErr_SetString(PyExc_ValueError, "I/O operation on closed file.");
        return false;
    }
    if (s.failure) {
        restore_exception(s.failure.get());
        return false;
    }
    return true;
}

// Keeps the exception a failed step set, for later calls, and leaves it set.
PyObject* failed(ReaderState& s) {
    s.failure = Ref(take_exception());
    if (s.failure) restore_exception(s.failure.get());
    return nullptr;
}

// Runs `body` on the reader under exclusive access.
template <class Body>
PyObject* with_reader(PyObject* self, Body&& body) {
    auto* inst = instance_cast<ReaderState>(self);
    ExclusiveAccess access(inst->access);
    if (!access) return nullptr;
    return body(inst->value);
}

PyObject* read(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    BoundArgs<1> bound;
    if (!bind(READ, args, nargsf, kwnames, bound)) return nullptr;
    Integer size{-1};
    if (bound[0] && bound[0] != Py_None && !extract("size", bound[0], size)) return nullptr;
    return with_reader(self, [&](ReaderState& s) -> PyObject* {
        if (!usable(s)) return nullptr;
        if (s.verified || (size.value == 0 && s.payload_left > 0)) return bytes_result({});
        const uint64_t n = size.value < 0 ? s.payload_left : std::min<uint64_t>(s.payload_left, size.value);
        bool ok = true;
        PyObject* result = bytes_filled(n, [&](std::span<uint8_t> out) { ok = take_payload(s, out); });
        if (!result) return nullptr;
        if (!ok) {
            Py_DECREF(result);  // unverified bytes of a container that failed are not handed out
            return failed(s);
        }
        return result;
    });
}

PyObject* readinto(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    BoundArgs<1> bound;
    if (!bind(READINTO, args, nargsf, kwnames, bound)) return nullptr;
    Py_buffer view;
    if (PyObject_GetBuffer(bound[0], &view, PyBUF_WRITABLE) < 0) return nullptr;
    PyObject* result = with_reader(self, [&](ReaderState& s) -> PyObject* {
        if (!usable(s)) return nullptr;
        if (s.verified || view.len == 0) return int_result(0);
        const uint64_t n = std::min<uint64_t>(s.payload_left, static_cast<uint64_t>(view.len));
        if (!take_payload(s, {static_cast<uint8_t*>(view.buf), static_cast<size_t>(n)})) return failed(s);
        return int_result(n);
    });
    PyBuffer_Release(&view);
    return result;
}

PyObject* verify(PyObject* self) {
    return with_reader(self, [](ReaderState& s) -> PyObject* {
        if (!usable(s)) return nullptr;
        if (!s.verified) {
            // No larger than the payload left, and left uninitialised: clearing a
            // whole chunk would cost a small container more than reading it.
            const auto chunk = static_cast<size_t>(std::min<uint64_t>(s.payload_left, CHUNK_SIZE));
            if (!s.scratch) s.scratch.reset(new uint8_t[chunk]);
            do {
                const auto n = static_cast<size_t>(std::min<uint64_t>(s.payload_left, chunk));
                if (!take_payload(s, {s.scratch.get(), n})) return failed(s);
            } while (!s.verified);
        }
        Py_RETURN_NONE;
    });
}

PyObject* close(PyObject* self) {
    return with_reader(self, [](ReaderState& s) -> PyObject* {
        s.input.close();
        s.closed = true;
        Py_RETURN_NONE;
    });
}

// readable() and seekable(), which file objects answer while open.
template <bool Answer>
PyObject* answer_while_open(PyObject* self) {
    return read_shared<ReaderState>(self, [](const ReaderState& s) -> PyObject* {
        if (s.closed) {
            PyErr_SetString(PyExc_ValueError, "I/O operation on closed file.");
            return nullptr;
        }
        return bool_result(Answer);
    });
}

PyObject* flush(PyObject* self) {
    return read_shared<ReaderState>(self, [](const ReaderState& s) -> PyObject* {
        if (s.closed) {
            PyErr_SetString(PyExc_ValueError, "I/O operation on closed file.");
            return nullptr;
        }
        Py_RETURN_NONE;
    });
}

PyObject* enter(PyObject* self) {
    return read_shared<ReaderState>(self, [&](const ReaderState& s) -> PyObject* {
        if (s.closed) {
            PyErr_SetString(PyExc_ValueError, "I/O operation on closed file.");
            return nullptr;
        }
        Py_INCREF(self);
        return self;
    });
}

PyObject* exit(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    BoundArgs<3> bound;
    if (!bind(EXIT, args, nargsf, kwnames, bound)) return nullptr;
    const Ref closed(close(self));
    if (!closed) return nullptr;
    Py_RETURN_FALSE;
}

template <class Read>
PyObject* attribute(PyObject* self, Read&& read) {
    return read_shared<ReaderState>(self, std::forward<Read>(read));
}

PyObject* get_algorithm(PyObject* self, void*) {
    return attribute(self, [](const ReaderState& s) { return new_instance(s.algorithm); });
}
PyObject* get_flags(PyObject* self, void*) {
    return attribute(self, [](const ReaderState& s) { return new_instance(s.flags); });
}
PyObject* get_metadata(PyObject* self, void*) {
    auto metadata = copy_shared<ReaderState>(self, [](const ReaderState& s) { return s.metadata; });
    return metadata ? new_instance(std::move(*metadata)) : nullptr;
}
PyObject* get_data_length(PyObject* self, void*) {
    return attribute(self, [](const ReaderState& s) { return int_result(s.data_length); });
}
PyObject* get_total_size(PyObject* self, void*) {
    return attribute(self, [](const ReaderState& s) { return int_result(s.reader->total_size()); });
}
PyObject* get_closed(PyObject* self, void*) {
    return attribute(self, [](const ReaderState& s) { return bool_result(s.closed); });
}

PyObject* repr(PyObject* self) {
    return attribute(self, [](const ReaderState& s) {
        return text_result("ContainerReader(algorithm='" + std::string(kiv::name(s.algorithm)) +
                           "', data_length=" + std::to_string(s.data_length) + ")");
    });
}

const MethodDefinition methods[] = {
    method<read>(READ, "Up to `size` bytes of the payload (all that is left when `size` is negative or None); "
                       "b\"\" at the end. The read that reaches the end of the payload reads the checksum and "
                       "checks the container first, raising RuntimeError with from_bytes's text for a fault: "
                       "bytes returned before the end are unverified."),
    method<readinto>(READINTO, "Reads payload bytes into the writable bytes-like `buffer` and returns how many "
                               "(0 at the end), checking the container as read() does at the end."),
    noargs_method<verify>("verify", "Reads and checks the rest of the container without returning it: None, or "
                                    "RuntimeError with from_bytes's text for a fault."),
    noargs_method<answer_while_open<true>>("readable", "True: the payload can be read."),
    noargs_method<answer_while_open<false>>("seekable", "False: the payload is read once, from start to end."),
    noargs_method<flush>("flush", "Nothing: a reader holds nothing to write (io.BufferedReader calls it on closing)."),
    noargs_method<close>("close", "Closes a file the reader opened from a path; a file object it was given is "
                                  "left open. Closing again does nothing."),
    noargs_method<enter>("__enter__", "The reader itself."),
    method<exit>(EXIT, "Closes the reader."),
};

const PyGetSetDef properties[] = {
    {"algorithm", getter_entry<get_algorithm>, nullptr, "The container's algorithm (a new Algorithm).", nullptr},
    {"flags", getter_entry<get_flags>, nullptr, "The container's flag byte (a new FormatFlags).", nullptr},
    {"metadata", getter_entry<get_metadata>, nullptr, "A copy of the container's metadata (a new KivMetadata).",
     nullptr},
    {"data_length", getter_entry<get_data_length>, nullptr, "The payload's length in bytes.", nullptr},
    {"total_size", getter_entry<get_total_size>, nullptr, "The container's length in bytes.", nullptr},
    {"closed", getter_entry<get_closed>, nullptr, "Whether the reader is closed.", nullptr},
};

}  // namespace

const ClassDefinition& ClassOf<ReaderState>::definition() {
    static const ClassDefinition definition{
        .constructor = {"ContainerReader", "__new__", {}},
        .description = "The payload of a container, read from a file in bounded memory "
                       "(kiv_binary_format.open(file, 'rb')).",
        .tp_new = nullptr,
        .module = "kiv_binary_format",
        .tp_repr = unary_entry<repr>,
        .methods = methods,
        .properties = properties,
    };
    return definition;
}

PyObject* open_reader(PyObject* file, PyObject* size) {
    std::optional<InputStream> input = is_path(file) ? InputStream::open_path(file) : InputStream::of_file_object(file);
    if (!input) return nullptr;
    uint64_t total;
    const bool size_from_file = size == nullptr || size == Py_None;
    if (!size_from_file) {
        if (!extract("size", size, total)) return nullptr;
    } else {
        const auto found = input->size_to_end();
        if (!found) {
            if (!PyErr_Occurred())
                PyErr_SetString(PyExc_ValueError, "size is required for a file whose size cannot be found");
            return nullptr;
        }
        total = *found;
    }
    ReaderState s{.input = std::move(*input),
                  .reader = std::make_unique<kiv::StreamReader>(total),
                  .algorithm = kiv::Algorithm::Classical,
                  .flags = {},
                  .metadata = {},
                  .data_length = 0,
                  .payload_left = 0,
                  .size_from_file = size_from_file};

    // The head, read exactly: a size too small for any container is refused
    // before anything is read, and each part is read only once the checks
    // before it have passed, so no read goes past the size.
    if (!feed(s, {})) return nullptr;
    std::array<uint8_t, kiv::HEADER_SIZE> header;
    if (!read_and_feed(s, header)) return nullptr;
    std::vector<uint8_t> piece(std::min<size_t>(s.reader->header()->metadata_length, CHUNK_SIZE));
    for (uint64_t left = s.reader->header()->metadata_length; left > 0;) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
        if (!read_and_feed(s, {piece.data(), n})) return nullptr;
        left -= n;
    }
    std::array<uint8_t, kiv::DATA_LENGTH_SIZE> data_length;
    if (!read_and_feed(s, data_length)) return nullptr;

    s.algorithm = *s.reader->algorithm();
    s.flags = s.reader->header()->flags;
    s.metadata = *s.reader->metadata();
    s.data_length = *s.reader->data_length();
    s.payload_left = s.data_length;
    return new_instance(std::move(s));
}

}  // namespace kivpy
