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
// The class derives from io's raw stream class (stream_object.hpp), which
// supplies readline, iteration and the rest of io's protocol over read().
// Every method and attribute holds the reader's own lock while it works, so
// a second thread waits for the first.
#include "container_reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "binding.hpp"
#include "lock_release.hpp"
#include "stream_object.hpp"

namespace kivpy {
namespace {

constexpr Callable<1> READ{"ContainerReader", "read", {"size"}, {"-1"}};
constexpr Callable<1> READINTO{"ContainerReader", "readinto", {"buffer"}};
constexpr Callable<3> EXIT{"ContainerReader", "__exit__", {"exc_type", "exc_value", "traceback"}};
constexpr const char* CLASS_NAME = "ContainerReader";

// The scratch buffer of verify() and readinto(), and the pieces the metadata is read in.
constexpr size_t CHUNK_SIZE = size_t{1} << 20;

PyObject* refuse_closed() {
    PyErr_SetString(PyExc_ValueError, "I/O operation on closed file.");
    return nullptr;
}

void raise_size_changed() { PyErr_SetString(PyExc_OSError, kiv::SIZE_CHANGED_TEXT); }

// A step of the core reader failed: the exception for it is set.
template <class T>
bool raise_fault(const kiv::StreamResult<T>& step) {
    if (step.is_size_fault()) {
        raise_size_changed();
    } else {
        raise_core(step.error(), PyExc_RuntimeError);
    }
    return false;
}

// Feeds the core reader bytes just read, hashing a large piece without the lock.
bool feed(ReaderState& s, std::span<const uint8_t> chunk) {
    auto step = with_lock_released_if_large(chunk.size(), [&] { return s.reader->feed(chunk); });
    return step.ok() || raise_fault(step);
}

// The scratch buffer, at least `n` bytes of it (n is at most CHUNK_SIZE).
uint8_t* scratch(ReaderState& s, size_t n) {
    if (s.scratch_size < n) {
        s.scratch.reset(new uint8_t[n]);  // left uninitialised: it is always filled before it is read
        s.scratch_size = n;
    }
    return s.scratch.get();
}

// An unsized reader's verdict: the rest of the stream fed, up to its end
// (bytes after the container are counted, so the text names the size
// from_bytes would see), then finish(). It decides every case where the
// stream ended early, goes on past the container, or holds a fault whose
// place in the order only the size settles.
bool conclude_unsized(ReaderState& s) {
    // Its own buffer: the scratch buffer may hold the payload piece being
    // handed out.
    constexpr size_t PIECE = size_t{64} << 10;
    const auto piece = std::make_unique<uint8_t[]>(PIECE);
    for (;;) {
        const Py_ssize_t n = s.input.read_some({piece.get(), PIECE});
        if (n < 0) return false;
        if (n == 0) break;
        if (!feed(s, {piece.get(), static_cast<size_t>(n)})) return false;
    }
    auto verdict = s.reader->finish();
    if (!verdict) return raise_fault(verdict);
    s.checksum = verdict->checksum;
    s.verified = true;
    return true;
}

// Exactly out.size() bytes into `out`, fed to the core reader. A sized
// stream that ends before is a file that changed size; an unsized one is
// judged by what it held.
bool read_and_feed(ReaderState& s, std::span<uint8_t> out) {
    const Py_ssize_t n = s.input.read_full(out);
    if (n < 0) return false;
    if (static_cast<size_t>(n) == out.size()) return feed(s, out);
    if (!s.reader->sized()) {
        if (feed(s, out.first(static_cast<size_t>(n))) && conclude_unsized(s)) {
            PyErr_SetString(PyExc_SystemError, "a container that ended early was found whole");
        }
        return false;
    }
    raise_size_changed();  // the file ended before the size it was said to have
    return false;
}

// The checksum, the verdict, and (for a size the file gave) that nothing follows.
bool finish(ReaderState& s) {
    std::array<uint8_t, kiv::CHECKSUM_SIZE> checksum;
    if (!read_and_feed(s, checksum)) return false;
    if (!s.reader->sized()) return conclude_unsized(s);
    auto verdict = s.reader->finish();
    if (!verdict) return raise_fault(verdict);
    if (s.size_from_file) {
        uint8_t extra;
        const Py_ssize_t n = s.input.read_some({&extra, 1});
        if (n < 0) return false;
        if (n > 0) {
            raise_size_changed();  // the file grew
            return false;
        }
    }
    s.checksum = verdict->checksum;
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
        refuse_closed();
        return false;
    }
    if (s.failure) {
        s.failure.raise();
        return false;
    }
    return true;
}

// Keeps the error a failed step set, for later calls, and leaves it set.
PyObject* failed(ReaderState& s) {
    s.failure.keep_pending();
    return nullptr;
}

// Runs `body` on the reader holding its lock.
template <class Body>
PyObject* with_reader(PyObject* self, Body&& body) {
    return with_stream<ReaderState>(self, CLASS_NAME, std::forward<Body>(body));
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
        // Read and hashed in the reader's own memory, then copied: another
        // thread may change the caller's buffer at any moment, and the bytes
        // hashed must be the bytes read.
        const auto n = static_cast<size_t>(
            std::min<uint64_t>({s.payload_left, static_cast<uint64_t>(view.len), CHUNK_SIZE}));
        uint8_t* piece = scratch(s, n);
        if (!take_payload(s, {piece, n})) return failed(s);
        std::memcpy(view.buf, piece, n);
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
            uint8_t* piece = scratch(s, chunk);
            do {
                const auto n = static_cast<size_t>(std::min<uint64_t>(s.payload_left, chunk));
                if (!take_payload(s, {piece, n})) return failed(s);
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

// Runs `answer` on an open reader, holding its lock.
template <class Answer>
PyObject* while_open(PyObject* self, Answer&& answer) {
    return with_reader(self, [&](ReaderState& s) -> PyObject* { return s.closed ? refuse_closed() : answer(s); });
}

// readable() and seekable(), which file objects answer while open.
template <bool Answer>
PyObject* answer_while_open(PyObject* self) {
    return while_open(self, [](ReaderState&) { return bool_result(Answer); });
}

PyObject* flush(PyObject* self) {
    return while_open(self, [](ReaderState&) -> PyObject* { Py_RETURN_NONE; });
}

PyObject* tell(PyObject* self) {
    return while_open(self, [](ReaderState& s) { return int_result(s.data_length - s.payload_left); });
}

PyObject* fileno(PyObject* self) {
    return while_open(self, [](ReaderState& s) { return s.input.fileno(); });
}

PyObject* readall(PyObject* self) {
    static constexpr PyObject* no_arguments[] = {nullptr};
    return read(self, no_arguments, 0, nullptr);
}

PyObject* enter(PyObject* self) {
    return while_open(self, [&](ReaderState&) -> PyObject* {
        Py_INCREF(self);
        return self;
    });
}

PyObject* exit(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    BoundArgs<3> bound;
    if (!bind(EXIT, args, nargsf, kwnames, bound)) return nullptr;
    const Ref closed(close(self));
    if (!closed) return nullptr;
    Py_RETURN_NONE;
}

template <class Read>
PyObject* attribute(PyObject* self, Read&& read) {
    return with_reader(self, [&](ReaderState& s) -> PyObject* { return read(static_cast<const ReaderState&>(s)); });
}

PyObject* get_algorithm(PyObject* self, void*) {
    return attribute(self, [](const ReaderState& s) { return new_instance(s.algorithm); });
}
PyObject* get_flags(PyObject* self, void*) {
    return attribute(self, [](const ReaderState& s) { return new_instance(s.flags); });
}
PyObject* get_metadata(PyObject* self, void*) {
    return attribute(self, [](const ReaderState& s) { return new_instance(s.metadata); });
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
PyObject* get_checksum(PyObject* self, void*) {
    return attribute(self, [](const ReaderState& s) -> PyObject* {
        if (!s.checksum) Py_RETURN_NONE;
        return bytes_result(*s.checksum);
    });
}
PyObject* get_metadata_length(PyObject* self, void*) {
    return attribute(self, [](const ReaderState& s) { return int_result(s.metadata_length); });
}
PyObject* get_name(PyObject* self, void*) {
    return attribute(self, [](const ReaderState& s) { return s.input.name(s.path.get()); });
}
PyObject* get_mode(PyObject* self, void*) {
    return attribute(self, [](const ReaderState&) { return text_result("rb"); });
}

std::string describe(const ReaderState& s) {
    return "ContainerReader(algorithm='" + std::string(kiv::name(s.algorithm)) +
           "', data_length=" + std::to_string(s.data_length) + ")";
}

PyObject* repr(PyObject* self) {
    return attribute(self, [](const ReaderState& s) { return text_result(describe(s)); });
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
    noargs_method<readall>("readall", "All the payload that is left, as read() with no size."),
    noargs_method<tell>("tell", "How many payload bytes have been read."),
    noargs_method<fileno>("fileno", "The descriptor of the file read: the reader's own for a path, the file "
                                    "object's fileno() for a file object."),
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
    {"name", getter_entry<get_name>, nullptr, "The path as given, or the file object's name.", nullptr},
    {"mode", getter_entry<get_mode>, nullptr, "'rb'.", nullptr},
    {"checksum", getter_entry<get_checksum>, nullptr,
     "The container's checksum (32 bytes) once the end has been read and checked; None before.", nullptr},
    {"metadata_length", getter_entry<get_metadata_length>, nullptr, "The length of the metadata text in bytes.",
     nullptr},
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

PyTypeObject* ClassOf<ReaderState>::create() { return define_stream_class<ReaderState>(definition()); }

int ReaderState::traverse(visitproc visit, void* arg) const noexcept {
    Py_VISIT(path.get());
    if (const int found = failure.traverse(visit, arg)) return found;
    return input.traverse(visit, arg);
}

void ReaderState::clear_references() noexcept {
    closed = true;
    input.close();
    input.clear_references();
    failure.clear();
    path = Ref();
}

void ReaderState::finalize(PyObject* self) {
    ReaderState& s = stream_body<ReaderState>(self)->state;
    if (s.closed) return;
    s.closed = true;
    s.input.close();
    PyErr_ResourceWarning(self, 1, "unclosed %s", describe(s).c_str());
}

namespace {

// After a part of the head was fed without a fault, whether the reader took
// it in; an unsized reader may instead hold a fault back until it knows the
// stream's size, and the rest of the stream then decides.
bool took(ReaderState& s, bool taken) {
    if (taken) return true;
    if (conclude_unsized(s)) PyErr_SetString(PyExc_SystemError, "a container with a held fault was found whole");
    return false;
}

}  // namespace

PyObject* open_reader(PyObject* file, PyObject* size, PyObject* max_metadata_length) {
    std::optional<InputStream> input = is_path(file) ? InputStream::open_path(file) : InputStream::of_file_object(file);
    if (!input) return nullptr;
    std::optional<uint64_t> total;
    const bool size_given = size != nullptr && size != Py_None;
    if (size_given) {
        uint64_t given;
        if (!extract("size", size, given)) return nullptr;
        total = given;
    } else {
        total = input->size_to_end();  // none for a pipe: read by the container's own lengths
        if (!total && PyErr_Occurred()) return nullptr;
    }
    uint64_t limit = kiv::DEFAULT_MAX_METADATA_LENGTH;
    if (max_metadata_length != nullptr && max_metadata_length != Py_None &&
        !extract("max_metadata_length", max_metadata_length, limit))
        return nullptr;
    Ref path;
    if (is_path(file)) {
        Py_INCREF(file);
        path = Ref(file);
    }
    ReaderState s{.input = std::move(*input),
                  .reader = std::make_unique<kiv::StreamReader>(total),
                  .algorithm = kiv::Algorithm::Classical,
                  .flags = {},
                  .metadata = {},
                  .data_length = 0,
                  .payload_left = 0,
                  .metadata_length = 0,
                  .size_from_file = !size_given,
                  .checksum = {},
                  .failure = {},
                  .scratch = {},
                  .path = std::move(path)};
    s.reader->set_max_metadata_length(limit);

    // The head, read exactly: a size too small for any container is refused
    // before anything is read, and each part is read only once the checks
    // before it have passed, so no read goes past the size (nor, unsized,
    // past the container) and a metadata text over the limit is refused
    // before any of it is read.
    if (!feed(s, {})) return nullptr;
    std::array<uint8_t, kiv::HEADER_SIZE> header;
    if (!read_and_feed(s, header) || !took(s, s.reader->algorithm().has_value())) return nullptr;
    const uint64_t text_length = s.reader->header()->metadata_length;
    std::vector<uint8_t> piece(std::min<uint64_t>(text_length, CHUNK_SIZE));
    for (uint64_t left = text_length; left > 0;) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(left, piece.size()));
        if (!read_and_feed(s, {piece.data(), n})) return nullptr;
        left -= n;
    }
    if (!took(s, s.reader->metadata() != nullptr)) return nullptr;
    std::array<uint8_t, kiv::DATA_LENGTH_SIZE> data_length;
    if (!read_and_feed(s, data_length) || !took(s, s.reader->data_length().has_value())) return nullptr;

    s.algorithm = *s.reader->algorithm();
    s.flags = s.reader->header()->flags;
    s.metadata = *s.reader->metadata();
    s.data_length = *s.reader->data_length();
    s.payload_left = s.data_length;
    s.metadata_length = text_length;
    PyTypeObject* type = python_class<ReaderState>();
    return type ? new_stream(type, std::move(s)) : nullptr;
}

}  // namespace kivpy
