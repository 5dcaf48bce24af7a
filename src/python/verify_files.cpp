// verify_files() and verify_buffers(): many objects verified and described in
// one call. The arguments are taken apart under the interpreter lock, every
// object is read and checked without it (object_verdict.hpp), and the
// verdicts become one list per inventory column under it again.
#include "verify_files.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "binding.hpp"
#include "format/stream_reader.hpp"
#include "bytes/hex.hpp"
#include "lock_release.hpp"
#include "object_verdict.hpp"

namespace kivpy {
namespace {

// The limit's default as the signatures show it, from the core's one constant.
const char* default_limit_text() {
    static const std::string text = std::to_string(kiv::DEFAULT_MAX_METADATA_LENGTH);
    return text.c_str();
}

// The limit is keyword-only in both.
const Callable<3>& verify_files_callable() {
    static const Callable<3> callable{"kiv_binary_format", "verify_files", {"paths", "sizes", "max_metadata_length"},
                                      {nullptr, "None", default_limit_text()}, 2};
    return callable;
}

const Callable<2>& verify_buffers_callable() {
    static const Callable<2> callable{"kiv_binary_format", "verify_buffers", {"buffers", "max_metadata_length"},
                                      {nullptr, default_limit_text()}, 1};
    return callable;
}

bool take_limit(PyObject* arg, uint64_t& limit) {
    limit = kiv::DEFAULT_MAX_METADATA_LENGTH;
    return arg == nullptr || extract("max_metadata_length", arg, limit);
}

// The id and name objects of each algorithm a call meets, made once and
// shared by its rows: a batch from one store holds few algorithms, and the
// objects made per row are most of what the columns cost under the lock.
class AlgorithmValues {
public:
    // A new reference to the algorithm's id (an int) or name (a str), or null with an exception set.
    PyObject* get(kiv::Algorithm algorithm, bool name) {
        auto known = std::find_if(made_.begin(), made_.end(), [&](const Made& m) { return m.algorithm == algorithm; });
        if (known == made_.end()) {
            Ref id(int_result(kiv::id(algorithm)));
            Ref text(text_result(kiv::name(algorithm)));
            if (!id || !text) return nullptr;
            known = made_.insert(made_.end(), Made{algorithm, std::move(id), std::move(text)});
        }
        PyObject* value = (name ? known->name : known->id).get();
        Py_INCREF(value);
        return value;
    }

private:
    struct Made {
        kiv::Algorithm algorithm;
        Ref id;
        Ref name;
    };
    std::vector<Made> made_;
};

// One object's row: its verdict and, for a file, the path as it was given.
struct Entry {
    PyObject* path;  // borrowed; null for a buffer
    const ObjectVerdict& verdict;
    AlgorithmValues& algorithms;
    const ObjectDescription* d() const { return verdict.description ? &*verdict.description : nullptr; }
};

PyObject* none() { Py_RETURN_NONE; }

template <class T>
PyObject* optional_int(const std::optional<T>& value) {
    return value ? int_result(*value) : none();
}

// A field of the description, None where the head was not reached.
template <class Field>
PyObject* described(const Entry& e, Field&& field) {
    return e.d() ? field(*e.d()) : none();
}

PyObject* text_list(const std::vector<std::string>& texts) {
    Ref list(PyList_New(static_cast<Py_ssize_t>(texts.size())));
    if (!list) return nullptr;
    for (size_t i = 0; i < texts.size(); ++i) {
        PyObject* item = text_result(texts[i]);
        if (!item) return nullptr;
        PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
    }
    return list.release();
}

// Written straight into an ASCII str, which needs no decoding.
PyObject* hex_text(const kiv::Digest& digest) {
    PyObject* text = PyUnicode_New(2 * sizeof(kiv::Digest), 127);
    if (!text) return result_failed();
    Py_UCS1* out = PyUnicode_1BYTE_DATA(text);
    for (size_t i = 0; i < digest.size(); ++i) {
        out[2 * i] = static_cast<Py_UCS1>(kiv::HEX_DIGITS[digest[i] >> 4]);
        out[2 * i + 1] = static_cast<Py_UCS1>(kiv::HEX_DIGITS[digest[i] & 0xF]);
    }
    return text;
}

using Cell = PyObject* (*)(const Entry&);  // a new reference, or null with an exception set
struct Column {
    const char* name;
    Cell cell;
};

// In the inventory's order and with its names; "path" first, which buffers have not.
constexpr Column COLUMNS[] = {
    {"path", [](const Entry& e) { Py_INCREF(e.path); return e.path; }},
    {"size", [](const Entry& e) { return optional_int(e.verdict.size); }},
    {"valid", [](const Entry& e) { return bool_result(e.verdict.valid); }},
    {"error", [](const Entry& e) { return e.verdict.valid ? none() : text_result(e.verdict.error); }},
    {"error_kind", [](const Entry& e) {
         if (e.verdict.valid) return none();
         return text_result(e.verdict.fault_kind ? fault_kind_name(*e.verdict.fault_kind) : IO_FAILURE_KIND);
     }},
    {"version", [](const Entry& e) { return described(e, [](const ObjectDescription& d) { return int_result(d.version); }); }},
    {"algorithm_id", [](const Entry& e) { return e.d() ? e.algorithms.get(e.d()->algorithm, false) : none(); }},
    {"algorithm", [](const Entry& e) { return e.d() ? e.algorithms.get(e.d()->algorithm, true) : none(); }},
    {"flags", [](const Entry& e) { return described(e, [](const ObjectDescription& d) { return int_result(d.flags.bits()); }); }},
    {"has_compression", [](const Entry& e) {
         return described(e, [](const ObjectDescription& d) { return bool_result(d.flags.has_compression()); });
     }},
    {"has_streaming", [](const Entry& e) {
         return described(e, [](const ObjectDescription& d) { return bool_result(d.flags.has_streaming()); });
     }},
    {"has_additional_auth", [](const Entry& e) {
         return described(e, [](const ObjectDescription& d) { return bool_result(d.flags.has_additional_auth()); });
     }},
    {"has_experimental", [](const Entry& e) {
         return described(e, [](const ObjectDescription& d) { return bool_result(d.flags.has_experimental()); });
     }},
    {"metadata_length", [](const Entry& e) {
         return described(e, [](const ObjectDescription& d) { return int_result(d.metadata_length); });
     }},
    {"data_length", [](const Entry& e) { return described(e, [](const ObjectDescription& d) { return int_result(d.data_length); }); }},
    {"checksum", [](const Entry& e) { return e.verdict.checksum ? hex_text(*e.verdict.checksum) : none(); }},
    {"iv_length", [](const Entry& e) { return described(e, [](const ObjectDescription& d) { return int_result(d.iv_length); }); }},
    {"tag_length", [](const Entry& e) { return described(e, [](const ObjectDescription& d) { return int_result(d.tag_length); }); }},
    {"kem_public_key_length", [](const Entry& e) {
         return described(e, [](const ObjectDescription& d) { return d.kem ? int_result(d.kem->public_key_length) : none(); });
     }},
    {"kem_ciphertext_length", [](const Entry& e) {
         return described(e, [](const ObjectDescription& d) { return d.kem ? int_result(d.kem->second_length) : none(); });
     }},
    {"sig_public_key_length", [](const Entry& e) {
         return described(e, [](const ObjectDescription& d) { return d.sig ? int_result(d.sig->public_key_length) : none(); });
     }},
    {"signature_length", [](const Entry& e) {
         return described(e, [](const ObjectDescription& d) { return d.sig ? int_result(d.sig->second_length) : none(); });
     }},
    {"compression_algorithm", [](const Entry& e) {
         return described(e, [](const ObjectDescription& d) {
             return d.compression ? text_result(d.compression->algorithm) : none();
         });
     }},
    {"compression_level", [](const Entry& e) {
         return described(e, [](const ObjectDescription& d) { return d.compression ? int_result(d.compression->level) : none(); });
     }},
    {"compression_original_size", [](const Entry& e) {
         return described(e, [](const ObjectDescription& d) {
             return d.compression ? int_result(d.compression->original_size) : none();
         });
     }},
    {"custom_keys", [](const Entry& e) { return described(e, [](const ObjectDescription& d) { return text_list(d.custom_keys); }); }},
    {"canonical", [](const Entry& e) { return described(e, [](const ObjectDescription& d) { return bool_result(d.canonical); }); }},
};

// {column name: list} over the verdicts; `paths` for files, null for
// buffers, which then have no "path" column.
PyObject* columns_result(const std::vector<ObjectVerdict>& verdicts, const std::vector<Ref>* paths) {
    Ref dict(PyDict_New());
    if (!dict) return nullptr;
    AlgorithmValues algorithms;
    const auto n = static_cast<Py_ssize_t>(verdicts.size());
    for (const Column& column : std::span(COLUMNS).subspan(paths ? 0 : 1)) {
        Ref list(PyList_New(n));
        if (!list) return nullptr;
        for (Py_ssize_t i = 0; i < n; ++i) {
            const Entry entry{paths ? (*paths)[static_cast<size_t>(i)].get() : nullptr,
                              verdicts[static_cast<size_t>(i)], algorithms};
            PyObject* cell = column.cell(entry);
            if (!cell) return nullptr;
            PyList_SET_ITEM(list.get(), i, cell);
        }
        if (PyDict_SetItemString(dict.get(), column.name, list.get()) < 0) return nullptr;
    }
    return dict.release();
}

// The items of a sequence argument (a list or tuple as it is; any other
// iterable as a list), refusing a str or bytes, whose items are characters.
Ref sequence_items(const char* name, PyObject* obj) {
    if (PyUnicode_Check(obj) || PyBytes_Check(obj) || PyByteArray_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "argument '%s': expected a sequence, not %s", name, Py_TYPE(obj)->tp_name);
        return Ref();
    }
    std::string message = std::string("argument '") + name + "': expected a sequence";
    return Ref(PySequence_Fast(obj, message.c_str()));
}

struct Files {
    std::vector<Ref> paths;         // os.fspath() of each, for the path column
    std::vector<std::string> names; // file-system encoded
    std::vector<std::optional<uint64_t>> sizes;
};

bool take_files(PyObject* paths_arg, PyObject* sizes_arg, Files& out) {
    const Ref paths = sequence_items("paths", paths_arg);
    if (!paths) return false;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(paths.get());
    out.paths.reserve(static_cast<size_t>(n));
    out.names.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(paths.get(), i);
        Ref path(PyOS_FSPath(item));
        if (!path) return false;
        PyObject* encoded = nullptr;
        if (!PyUnicode_FSConverter(path.get(), &encoded)) return false;
        const Ref owned(encoded);
        out.names.emplace_back(PyBytes_AS_STRING(encoded), static_cast<size_t>(PyBytes_GET_SIZE(encoded)));
        out.paths.push_back(std::move(path));
    }
    out.sizes.assign(static_cast<size_t>(n), std::nullopt);
    if (sizes_arg == nullptr || sizes_arg == Py_None) return true;
    const Ref sizes = sequence_items("sizes", sizes_arg);
    if (!sizes) return false;
    if (PySequence_Fast_GET_SIZE(sizes.get()) != n) {
        PyErr_SetString(PyExc_ValueError, "sizes must have one item for each path");
        return false;
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(sizes.get(), i);
        if (item == Py_None) continue;
        uint64_t size;
        if (!extract("sizes", item, size)) return false;
        out.sizes[static_cast<size_t>(i)] = size;
    }
    return true;
}

// The buffers of a sequence of bytes-like objects, released on destruction.
class Buffers {
public:
    Buffers() = default;
    Buffers(const Buffers&) = delete;
    Buffers& operator=(const Buffers&) = delete;
    ~Buffers() {
        for (Py_buffer& view : views_) PyBuffer_Release(&view);
    }
    bool take(PyObject* arg) {
        items_ = sequence_items("buffers", arg);
        if (!items_) return false;
        const Py_ssize_t n = PySequence_Fast_GET_SIZE(items_.get());
        views_.reserve(static_cast<size_t>(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject* item = PySequence_Fast_GET_ITEM(items_.get(), i);
            Py_buffer view;
            if (PyObject_GetBuffer(item, &view, PyBUF_SIMPLE) < 0) return false;
            views_.push_back(view);
            immutable_ = immutable_ && PyBytes_Check(item);
        }
        return true;
    }
    const std::vector<Py_buffer>& views() const { return views_; }
    // Whether no other thread can change the bytes while the lock is given up.
    bool immutable() const { return immutable_; }

private:
    Ref items_;
    std::vector<Py_buffer> views_;
    bool immutable_ = true;
};

}  // namespace

PyObject* verify_files(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    BoundArgs<3> bound;
    if (!bind(verify_files_callable(), args, nargsf, kwnames, bound)) return nullptr;
    Files files;
    uint64_t limit;
    if (!take_files(bound[0], bound[1], files) || !take_limit(bound[2], limit)) return nullptr;
    std::vector<ObjectVerdict> verdicts;
    verdicts.reserve(files.names.size());
    // System calls on files always run without the lock; so does everything
    // else here, which touches no Python object.
    with_lock_released([&] {
        ObjectVerifier verifier(limit);
        for (size_t i = 0; i < files.names.size(); ++i) verdicts.push_back(verifier.file(files.names[i], files.sizes[i]));
    });
    return columns_result(verdicts, &files.paths);
}

PyObject* verify_buffers(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    BoundArgs<2> bound;
    if (!bind(verify_buffers_callable(), args, nargsf, kwnames, bound)) return nullptr;
    Buffers buffers;
    uint64_t limit;
    if (!buffers.take(bound[0]) || !take_limit(bound[1], limit)) return nullptr;
    const ObjectVerifier verifier(limit);
    std::vector<ObjectVerdict> verdicts;
    verdicts.reserve(buffers.views().size());
    size_t total = 0;
    for (const Py_buffer& view : buffers.views()) total += static_cast<size_t>(view.len);
    const auto work = [&] {
        for (const Py_buffer& view : buffers.views())
            verdicts.push_back(verifier.bytes({static_cast<const uint8_t*>(view.buf), static_cast<size_t>(view.len)}));
    };
    // A bytearray another thread could write to is read under the lock.
    if (buffers.immutable()) {
        with_lock_released_if_large(total, work);
    } else {
        work();
    }
    return columns_result(verdicts, nullptr);
}

const CallableView& verify_files_signature() {
    static const CallableView view = verify_files_callable().view();
    return view;
}

const CallableView& verify_buffers_signature() {
    static const CallableView view = verify_buffers_callable().view();
    return view;
}

const char* const VERIFY_FILES_DESCRIPTION =
    "Verifies and describes the local files at `paths` in one call that runs without the interpreter lock.\n"
    "\n"
    "Returns a dict of equal-length lists, one item per path in order, one list per column: path (os.fspath of\n"
    "the path given), size, valid, error and error_kind, then version, algorithm_id, algorithm, flags,\n"
    "has_compression, has_streaming, has_additional_auth, has_experimental, metadata_length, data_length,\n"
    "checksum (the stored checksum in hexadecimal, of a valid file only), iv_length, tag_length,\n"
    "kem_public_key_length, kem_ciphertext_length, sig_public_key_length, signature_length,\n"
    "compression_algorithm, compression_level, compression_original_size, custom_keys (sorted) and canonical\n"
    "(whether the metadata text is byte for byte the canonical text of what it holds). A column\n"
    "a file does not reach is None: the container was refused before its data length, or the file could not be\n"
    "read. error is kiv verify's text for the file (from_bytes's for a damaged container, the system's for an\n"
    "I/O failure, \"not a regular file\" for a FIFO or device, which is never opened for reading, \"file changed\n"
    "size while being read\"); error_kind is the fault's kind (\"ChecksumMismatch\", \"InvalidMagic\", ...) or\n"
    "\"io\" for a file that could not be read. A file's failure is its row, never an exception.\n"
    "\n"
    "`sizes`, one int (or None) per path, gives the size each file is read against (a listing's): a file\n"
    "shorter than that, or longer once the rest verifies, changed size. Without it each file's size is the one\n"
    "it has when opened. Files are read in pieces of at most 1 MiB, a small file in one read.\n"
    "\n"
    "A file whose header declares a metadata text longer than `max_metadata_length` (by default the streaming\n"
    "reader's limit) is refused with that fault before any of the text is read.";

const char* const VERIFY_BUFFERS_DESCRIPTION =
    "Verifies and describes the containers in `buffers` (bytes-like objects, each one whole container) in one\n"
    "call: the dict of verify_files without its path column, size being each buffer's length. A buffer of\n"
    "bytes is checked without the interpreter lock when they are large; any other kind under it.\n"
    "`max_metadata_length` as for verify_files.";

}  // namespace kivpy
