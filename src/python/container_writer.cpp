// ContainerWriter: the payload written to it becomes a container.
//
// Opening refuses what to_bytes would refuse for the same record (through
// the core's StreamWriter, which runs the same checks) and writes the head;
// each write hashes its bytes and writes them; close() writes the checksum.
// The bytes are exactly those of to_bytes() of the same record.
//
// A path is written as the kiv program writes: into a temporary file beside
// it, renamed over it only once the whole container is written; on any
// failure, or an exception in a with block, the temporary file is removed and
// a file already at the path is left untouched. A payload of unknown length
// (a path with no data_length) is spooled into that file after room for the
// head, whose size does not depend on the payload's, and hashed back from it
// at the end. A file object keeps whatever was written when a failure happens.
#include "container_writer.hpp"

#include <algorithm>
#include <string>

#include "binding.hpp"
#include "lock_release.hpp"

namespace kivpy {
namespace {

constexpr Callable<1> WRITE{"ContainerWriter", "write", {"data"}};
constexpr Callable<3> EXIT{"ContainerWriter", "__exit__", {"exc_type", "exc_value", "traceback"}};

// The pieces a spooled payload is hashed back in.
constexpr size_t CHUNK_SIZE = size_t{1} << 20;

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

// Hashes `bytes` into the writer; without the lock for a large piece that
// nothing else can change meanwhile.
void hash(WriterState& s, std::span<const uint8_t> bytes, bool read_only) {
    if (read_only) {
        with_lock_released_if_large(bytes.size(), [&] { (void)s.writer->payload(bytes); });
    } else {
        (void)s.writer->payload(bytes);
    }
}

// The head (unless written at opening), the spooled payload hashed back, and
// the checksum of a spooled payload.
bool finish_spooled(WriterState& s) {
    s.writer = start(s.algorithm, s.flags, s.metadata, s.written);
    if (!s.writer || !s.output.write_at(s.writer->head(), 0)) return false;
    auto chunk = std::make_unique<uint8_t[]>(CHUNK_SIZE);
    for (uint64_t done = 0; done < s.written;) {
        const auto n = static_cast<size_t>(std::min<uint64_t>(CHUNK_SIZE, s.written - done));
        if (!s.output.read_at({chunk.get(), n}, s.head_size + done)) return false;
        hash(s, {chunk.get(), n}, true);
        done += n;
    }
    auto checksum = s.writer->finish();  // exactly `written` bytes went through: never a fault
    return s.output.write_at(*checksum, s.head_size + s.written);
}

PyObject* write(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    BoundArgs<1> bound;
    if (!bind(WRITE, args, nargsf, kwnames, bound)) return nullptr;
    Py_buffer view;
    if (PyObject_GetBuffer(bound[0], &view, PyBUF_SIMPLE) < 0) return nullptr;
    auto* inst = instance_cast<WriterState>(self);
    PyObject* result = [&]() -> PyObject* {
        ExclusiveAccess access(inst->access);
        if (!access) return nullptr;
        WriterState& s = inst->value;
        if (s.closed) return refuse_closed();
        const std::span<const uint8_t> bytes(static_cast<const uint8_t*>(view.buf), static_cast<size_t>(view.len));
        if (s.data_length) {
            if (bytes.size() > *s.data_length - s.written) {
                PyErr_SetString(PyExc_ValueError, "payload longer than data_length");
                return nullptr;
            }
            hash(s, bytes, view.readonly);
            if (!s.output.write(bytes)) return abandon(s);
        } else if (!s.output.write_at(bytes, s.head_size + s.written)) {
            return abandon(s);
        }
        s.written += bytes.size();
        return int_result(bytes.size());
    }();
    PyBuffer_Release(&view);
    return result;
}

PyObject* close(PyObject* self) {
    auto* inst = instance_cast<WriterState>(self);
    ExclusiveAccess access(inst->access);
    if (!access) return nullptr;
    WriterState& s = inst->value;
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

PyObject* enter(PyObject* self) {
    return read_shared<WriterState>(self, [&](const WriterState& s) -> PyObject* {
        if (s.closed) return refuse_closed();
        Py_INCREF(self);
        return self;
    });
}

// A with block that ends cleanly closes the writer (the checksum written, the
// file in place); one that ends in an exception abandons it.
PyObject* exit(PyObject* self, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    BoundArgs<3> bound;
    if (!bind(EXIT, args, nargsf, kwnames, bound)) return nullptr;
    if (bound[0] == Py_None) {
        const Ref closed(close(self));
        if (!closed) return nullptr;
        Py_RETURN_FALSE;
    }
    auto* inst = instance_cast<WriterState>(self);
    ExclusiveAccess access(inst->access);
    if (!access) return nullptr;
    if (!inst->value.closed) abandon(inst->value);
    Py_RETURN_FALSE;
}

// writable(), readable() and seekable(), which file objects answer while open.
template <bool Answer>
PyObject* answer_while_open(PyObject* self) {
    return read_shared<WriterState>(self, [](const WriterState& s) -> PyObject* {
        return s.closed ? refuse_closed() : bool_result(Answer);
    });
}

PyObject* flush(PyObject* self) {
    return read_shared<WriterState>(self, [](const WriterState& s) -> PyObject* {
        if (s.closed) return refuse_closed();
        Py_RETURN_NONE;
    });
}

template <class Read>
PyObject* attribute(PyObject* self, Read&& read) {
    return read_shared<WriterState>(self, std::forward<Read>(read));
}

PyObject* get_algorithm(PyObject* self, void*) {
    return attribute(self, [](const WriterState& s) { return new_instance(s.algorithm); });
}
PyObject* get_flags(PyObject* self, void*) {
    return attribute(self, [](const WriterState& s) { return new_instance(s.flags); });
}
PyObject* get_metadata(PyObject* self, void*) {
    auto metadata = copy_shared<WriterState>(self, [](const WriterState& s) { return s.metadata; });
    return metadata ? new_instance(std::move(*metadata)) : nullptr;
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

PyObject* repr(PyObject* self) {
    return attribute(self, [](const WriterState& s) {
        return text_result("ContainerWriter(algorithm='" + std::string(kiv::name(s.algorithm)) + "', data_length=" +
                           (s.data_length ? std::to_string(*s.data_length) : std::string("None")) + ")");
    });
}

const MethodDefinition methods[] = {
    method<write>(WRITE, "Hashes and writes the bytes-like `data` as the next payload bytes and returns their "
                         "number. ValueError 'payload longer than data_length', writing nothing, for bytes past "
                         "the length declared."),
    noargs_method<close>("close", "Writes the checksum and, for a path, puts the file in place. ValueError "
                                  "'payload shorter than data_length' when fewer bytes were written than declared "
                                  "(a path's temporary file is then removed). Closing again does nothing."),
    noargs_method<flush>("flush", "Nothing: each write is passed on whole."),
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

bool missing(PyObject* given, const char* name) {
    if (given != nullptr && given != Py_None) return false;
    PyErr_Format(PyExc_TypeError, "kiv_binary_format.open() with mode 'wb' requires the keyword argument '%s'", name);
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

PyObject* open_writer(PyObject* file, PyObject* algorithm, PyObject* metadata, PyObject* flags,
                      PyObject* data_length) {
    if (missing(algorithm, "algorithm") || missing(metadata, "metadata")) return nullptr;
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

    auto output = to_path ? OutputStream::create_beside(file) : OutputStream::of_file_object(file);
    if (!output) return nullptr;
    WriterState s{.output = std::move(*output),
                  .algorithm = *chosen,
                  .flags = *chosen_flags,
                  .metadata = std::move(record),
                  .data_length = length,
                  .writer = std::move(writer),
                  .head_size = head_size};
    if (s.writer && !s.output.write(s.writer->head())) return nullptr;  // the temporary file goes with `s`
    return new_instance(std::move(s));
}

}  // namespace kivpy
