// ContainerWriter: the payload written to it becomes a container.
//
// Opening refuses what to_bytes would refuse for the same record (through
// the core's StreamWriter, which runs the same checks) and writes the head;
// each write hashes its bytes and writes them; close() writes the checksum.
// The bytes are exactly those of to_bytes() of the same record.
//
// A path is written as the kiv program writes, through files::OutputFile: a
// regular file through a temporary file beside it, renamed over it only once
// the whole container is written (on any failure, or an exception in a with
// block, the temporary file is removed and a file already at the path is
// left untouched); a FIFO or a device in place. A payload of unknown length
// (a path with no data_length) goes through files::Spool after room for the
// head, whose size does not depend on the payload's, and is hashed back at
// the end. A file object keeps whatever was written when a failure happens.
//
// The class derives from io's raw stream class (stream_object.hpp), and
// every method and attribute holds the writer's own lock while it works.
#include "container_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "binding.hpp"
#include "lock_release.hpp"
#include "stream_object.hpp"

namespace kivpy {
namespace {

constexpr Callable<1> WRITE{"ContainerWriter", "write", {"data"}};
constexpr Callable<3> EXIT{"ContainerWriter", "__exit__", {"exc_type", "exc_value", "traceback"}};
constexpr const char* CLASS_NAME = "ContainerWriter";

PyObject* refuse_closed() {
    PyErr_SetString(PyExc_ValueError, "I/O operation on closed file.");
    return nullptr;
}

// What to_bytes would refuse, with its exception class and text.
std::unique_ptr<kiv::StreamWriter> start(kiv::Algorithm algorithm, kiv::FormatFlags flags,
                                         const kiv::KivMetadata& metadata, uint64_t data_length) {
    auto writer = kiv::StreamWriter::start(algorithm, flags, metadata, data_length);
    if (!writer) {
        raise_core(writer.error(), PyExc_RuntimeError);
        return nullptr;
    }
    return std::make_unique<kiv::StreamWriter>(std::move(writer).value());
}

// Gives up: the temporary file goes, a file object keeps what it has.
PyObject* abandon(WriterState& s) {
    s.output.discard();
    s.closed = true;
    return nullptr;
}

// Runs `body` on the writer holding its lock.
template <class Body>
PyObject* with_writer(PyObject* self, Body&& body) {
    return with_stream<WriterState>(self, CLASS_NAME, std::forward<Body>(body));
}

// Hashes `bytes`, which nothing else can change meanwhile, into the writer;
// without the interpreter lock for a large piece.
void hash(WriterState& s, std::span<const uint8_t> bytes) {
    with_lock_released_if_large(bytes.size(), [&] { (void)s.writer->payload(bytes); });
}

// Whether the memory of `data` cannot change: a bytes object's, directly or
// through a memoryview. Any other buffer, even one exported read-only, may
// be written through another view of it.
bool immutable(PyObject* data) {
    if (PyBytes_Check(data)) return true;
    return PyMemoryView_Check(data) && PyMemoryView_GET_BASE(data) && PyBytes_Check(PyMemoryView_GET_BASE(data));
}

// A file object's write() returned None: `taken` bytes of this call went
// before it (and were hashed); the rest may be given again.
PyObject* raise_would_block(size_t taken) {
    const Ref error(PyObject_CallFunction(PyExc_BlockingIOError, "isn", EAGAIN,
                                          "write could not complete without blocking",
                                          static_cast<Py_ssize_t>(taken)));
    if (error) PyErr_SetObject(PyExc_BlockingIOError, error.get());
    return nullptr;
}

// The head (unless written at opening), the spooled payload hashed back, and
// the checksum of a spooled payload.
bool finish_spooled(WriterState& s) {
    s.writer = start(s.algorithm, s.flags, s.metadata, s.written);
    if (!s.writer) return false;
    kiv::StreamWriter& writer = *s.writer;
    // The spool's pieces are the writer's own memory, hashed without the lock.
    if (!s.output.drain_spool(writer.head(), [&](std::span<const uint8_t> piece) { (void)writer.payload(piece); }))
        return false;
    auto checksum = writer.finish();  // exactly `written` bytes went through: never a fault
    return s.output.write(*checksum);
}

// The bytes hashed are always the bytes written: a buffer that could change
// is copied first, and a file object's piece is hashed only once it has
// taken it.
PyObject* write(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    BoundArgs<1> bound;
    if (!bind(WRITE, args, nargsf, kwnames, bound)) return nullptr;
    Py_buffer view;
    if (PyObject_GetBuffer(bound[0], &view, PyBUF_SIMPLE) < 0) return nullptr;
    PyObject* result = with_writer(self, [&](WriterState& s) -> PyObject* {
        if (s.closed) return refuse_closed();
        std::span<const uint8_t> bytes(static_cast<const uint8_t*>(view.buf), static_cast<size_t>(view.len));
        if (!s.data_length) {  // spooled, and hashed back from the file at the end
            if (!s.output.spool(bytes)) return abandon(s);
            s.written += bytes.size();
            return int_result(bytes.size());
        }
        if (bytes.size() > *s.data_length - s.written) {
            PyErr_SetString(PyExc_ValueError, "payload longer than data_length");
            return nullptr;
        }
        std::vector<uint8_t> copy;
        if (!immutable(bound[0])) {
            copy.assign(bytes.begin(), bytes.end());
            bytes = copy;
        }
        size_t taken = 0;
        while (taken < bytes.size()) {
            const Py_ssize_t n = s.output.write_some(bytes.subspan(taken));
            if (n == OutputStream::WOULD_BLOCK) return raise_would_block(taken);
            if (n < 0) return abandon(s);
            hash(s, bytes.subspan(taken, static_cast<size_t>(n)));
            taken += static_cast<size_t>(n);
            s.written += static_cast<size_t>(n);
        }
        return int_result(taken);
    });
    PyBuffer_Release(&view);
    return result;
}

// Under the writer's lock.
PyObject* close_writer(WriterState& s) {
    if (s.closed) Py_RETURN_NONE;
    if (!s.data_length) {
        if (!finish_spooled(s)) return abandon(s);
    } else {
        auto checksum = s.writer->finish();
        if (!checksum) {
            PyErr_SetString(PyExc_ValueError, "payload shorter than data_length");
            return abandon(s);
        }
        if (!s.output.write(*checksum)) return abandon(s);
    }
    if (!s.output.commit()) return abandon(s);
    s.closed = true;
    Py_RETURN_NONE;
}

PyObject* close(PyObject* self) { return with_writer(self, close_writer); }

// Runs `answer` on an open writer, holding its lock.
template <class Answer>
PyObject* while_open(PyObject* self, Answer&& answer) {
    return with_writer(self, [&](WriterState& s) -> PyObject* { return s.closed ? refuse_closed() : answer(s); });
}

PyObject* enter(PyObject* self) {
    return while_open(self, [&](WriterState&) -> PyObject* {
        Py_INCREF(self);
        return self;
    });
}

// A with block that ends cleanly closes the writer (the checksum written, the
// file in place); one that ends in an exception abandons it.
PyObject* exit(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    BoundArgs<3> bound;
    if (!bind(EXIT, args, nargsf, kwnames, bound)) return nullptr;
    return with_writer(self, [&](WriterState& s) -> PyObject* {
        if (bound[0] == Py_None) {
            const Ref closed(close_writer(s));
            if (!closed) return nullptr;
        } else if (!s.closed) {
            abandon(s);
        }
        Py_RETURN_NONE;
    });
}

// writable(), readable() and seekable(), which file objects answer while open.
template <bool Answer>
PyObject* answer_while_open(PyObject* self) {
    return while_open(self, [](WriterState&) { return bool_result(Answer); });
}

PyObject* flush(PyObject* self) {
    return while_open(self, [](WriterState&) -> PyObject* { Py_RETURN_NONE; });
}

PyObject* tell(PyObject* self) {
    return while_open(self, [](WriterState& s) { return int_result(s.written); });
}

PyObject* fileno(PyObject* self) {
    return while_open(self, [](WriterState& s) { return s.output.fileno(); });
}

template <class Read>
PyObject* attribute(PyObject* self, Read&& read) {
    return with_writer(self, [&](WriterState& s) -> PyObject* { return read(static_cast<const WriterState&>(s)); });
}

PyObject* get_algorithm(PyObject* self, void*) {
    return attribute(self, [](const WriterState& s) { return new_instance(s.algorithm); });
}
PyObject* get_flags(PyObject* self, void*) {
    return attribute(self, [](const WriterState& s) { return new_instance(s.flags); });
}
PyObject* get_metadata(PyObject* self, void*) {
    return attribute(self, [](const WriterState& s) { return new_instance(s.metadata); });
}
PyObject* get_data_length(PyObject* self, void*) {
    return attribute(self, [](const WriterState& s) -> PyObject* {
        if (!s.data_length) Py_RETURN_NONE;
        return int_result(*s.data_length);
    });
}
PyObject* get_closed(PyObject* self, void*) {
    return attribute(self, [](const WriterState& s) { return bool_result(s.closed); });
}
PyObject* get_name(PyObject* self, void*) {
    return attribute(self, [](const WriterState& s) { return s.output.name(); });
}
PyObject* get_mode(PyObject* self, void*) {
    return attribute(self, [](const WriterState& s) { return text_result(s.options.exclusive ? "xb" : "wb"); });
}

std::string describe(const WriterState& s) {
    return "ContainerWriter(algorithm='" + std::string(kiv::name(s.algorithm)) + "', data_length=" +
           (s.data_length ? std::to_string(*s.data_length) : std::string("None")) + ")";
}

PyObject* repr(PyObject* self) {
    return attribute(self, [](const WriterState& s) { return text_result(describe(s)); });
}

const MethodDefinition methods[] = {
    method<write>(WRITE, "Hashes and writes the bytes-like `data` as the next payload bytes and returns their "
                         "number. ValueError 'payload longer than data_length', writing nothing, for bytes past "
                         "the length declared."),
    noargs_method<close>("close", "Writes the checksum and, for a path, puts the file in place. ValueError "
                                  "'payload shorter than data_length' when fewer bytes were written than declared "
                                  "(a path's temporary file is then removed). Closing again does nothing."),
    noargs_method<flush>("flush", "Nothing: each write is passed on whole."),
    noargs_method<tell>("tell", "How many payload bytes have been written."),
    noargs_method<fileno>("fileno", "The descriptor of the file written: the writer's own for a path, the file "
                                    "object's fileno() for a file object."),
    noargs_method<answer_while_open<true>>("writable", "True: a payload can be written."),
    noargs_method<answer_while_open<false>>("readable", "False."),
    noargs_method<answer_while_open<false>>("seekable", "False: the payload is written once, from start to end."),
    noargs_method<enter>("__enter__", "The writer itself."),
    method<exit>(EXIT, "Closes the writer when the block ended cleanly; otherwise abandons it: a path's temporary "
                       "file is removed, a file object keeps what was written."),
};

const PyGetSetDef properties[] = {
    {"algorithm", getter_entry<get_algorithm>, nullptr, "The container's algorithm (a new Algorithm).", nullptr},
    {"flags", getter_entry<get_flags>, nullptr, "The container's flag byte (a new FormatFlags).", nullptr},
    {"metadata", getter_entry<get_metadata>, nullptr, "A copy of the container's metadata (a new KivMetadata).",
     nullptr},
    {"data_length", getter_entry<get_data_length>, nullptr,
     "The payload length declared when opening, or None for a payload of unknown length.", nullptr},
    {"closed", getter_entry<get_closed>, nullptr, "Whether the writer is closed.", nullptr},
    {"name", getter_entry<get_name>, nullptr, "The path as given, or the file object's name.", nullptr},
    {"mode", getter_entry<get_mode>, nullptr, "'wb', or 'xb' as opened.", nullptr},
};

std::optional<kiv::Algorithm> algorithm_argument(PyObject* given) {
    if (PyUnicode_Check(given)) {
        std::string text;
        if (!extract("algorithm", given, text)) return std::nullopt;
        const auto algorithm = kiv::from_short_name(text);
        if (!algorithm) PyErr_Format(PyExc_ValueError, "Unknown algorithm: %U", given);
        return algorithm;
    }
    kiv::Algorithm algorithm;
    if (!extract("algorithm", given, algorithm)) return std::nullopt;
    return algorithm;
}

std::optional<kiv::FormatFlags> flags_argument(PyObject* given) {
    if (given == nullptr || given == Py_None) return kiv::FormatFlags{};
    if (PyLong_Check(given)) {
        Integer byte;
        if (!extract("flags", given, byte)) return std::nullopt;
        if (byte.value < 0 || byte.value > UINT8_MAX) {
            PyErr_SetString(PyExc_ValueError, "flag byte must be in range(0, 256)");
            return std::nullopt;
        }
        return kiv::FormatFlags::from_bits(static_cast<uint8_t>(byte.value));
    }
    kiv::FormatFlags flags;
    if (!extract("flags", given, flags)) return std::nullopt;
    return flags;
}

bool missing(PyObject* given, const char* name, const WriterOptions& options) {
    if (given != nullptr && given != Py_None) return false;
    PyErr_Format(PyExc_TypeError, "kiv_binary_format.open() with mode '%s' requires the keyword argument '%s'",
                 options.exclusive ? "xb" : "wb", name);
    return true;
}

}  // namespace

const ClassDefinition& ClassOf<WriterState>::definition() {
    static const ClassDefinition definition{
        .constructor = {"ContainerWriter", "__new__", {}},
        .description = "A container whose payload is written to it in pieces, in bounded memory "
                       "(kiv_binary_format.open(file, 'wb', ...)).",
        .tp_new = nullptr,
        .module = "kiv_binary_format",
        .tp_repr = unary_entry<repr>,
        .methods = methods,
        .properties = properties,
    };
    return definition;
}

PyTypeObject* ClassOf<WriterState>::create() { return define_stream_class<WriterState>(definition()); }

void WriterState::clear_references() noexcept {
    closed = true;
    output.clear_references();
}

void WriterState::finalize(PyObject* self) {
    WriterState& s = stream_body<WriterState>(self)->state;
    if (s.closed) return;
    abandon(s);
    PyErr_ResourceWarning(self, 1, "unclosed %s", describe(s).c_str());
}

PyObject* open_writer(PyObject* file, WriterOptions options, PyObject* algorithm, PyObject* metadata,
                      PyObject* flags, PyObject* data_length) {
    if (missing(algorithm, "algorithm", options) || missing(metadata, "metadata", options)) return nullptr;
    const auto chosen = algorithm_argument(algorithm);
    if (!chosen) return nullptr;
    kiv::KivMetadata record;
    if (!extract("metadata", metadata, record)) return nullptr;
    const auto chosen_flags = flags_argument(flags);
    if (!chosen_flags) return nullptr;
    std::optional<uint64_t> length;
    if (data_length != nullptr && data_length != Py_None) {
        uint64_t value;
        if (!extract("data_length", data_length, value)) return nullptr;
        length = value;
    }
    const bool to_path = is_path(file);
    if (!to_path && !length) {
        PyErr_SetString(PyExc_ValueError, "data_length is required for a file object");
        return nullptr;
    }

    // Refused before any file is touched.
    auto writer = start(*chosen, *chosen_flags, record, length.value_or(0));
    if (!writer) return nullptr;
    const uint64_t head_size = writer->head().size();
    if (!length) writer.reset();  // made again once the length is known

    auto output = to_path ? OutputStream::open_path(file, {.durable = options.durable, .exclusive = options.exclusive})
                          : OutputStream::of_file_object(file);
    if (!output) return nullptr;
    WriterState s{.output = std::move(*output),
                  .options = options,
                  .algorithm = *chosen,
                  .flags = *chosen_flags,
                  .metadata = std::move(record),
                  .data_length = length,
                  .writer = std::move(writer),
                  .head_size = head_size};
    // The temporary file goes with `s` on failure.
    if (s.writer ? !s.output.write(s.writer->head()) : !s.output.spool_begin(head_size)) return nullptr;
    PyTypeObject* type = python_class<WriterState>();
    return type ? new_stream(type, std::move(s)) : nullptr;
}

}  // namespace kivpy
