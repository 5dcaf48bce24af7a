// verify_files() and verify_buffers(): many objects verified and described in
// one call. The arguments are taken apart under the interpreter lock, every
// object is read and checked without it (object_verdict.hpp), and the
// verdicts become one list per inventory column under it again; or, in the
// Arrow form, each verdict goes into the Arrow columns as soon as it is made,
// still without the lock, and only the object holding them is made under it.
#include "verify_files.hpp"

#include <algorithm>
#include <climits>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "arrow_inventory.hpp"
#include "arrow_record_batch.hpp"
#include "binding.hpp"
#include "format/stream_reader.hpp"
#include "inventory_columns.hpp"
#include "lock_release.hpp"
#include "object_verdict.hpp"

namespace kivpy {
namespace {

// The limit's default as the signatures show it, from the core's one constant.
const char* default_limit_text() {
    static const std::string text = std::to_string(kiv::DEFAULT_MAX_METADATA_LENGTH);
    return text.c_str();
}

// The limit and the form are keyword-only in both.
const Callable<4>& verify_files_callable() {
    static const Callable<4> callable{"kiv_binary_format", "verify_files",
                                      {"paths", "sizes", "max_metadata_length", "arrow"},
                                      {nullptr, "None", default_limit_text(), "False"}, 2};
    return callable;
}

const Callable<3>& verify_buffers_callable() {
    static const Callable<3> callable{"kiv_binary_format", "verify_buffers", {"buffers", "max_metadata_length", "arrow"},
                                      {nullptr, default_limit_text(), "False"}, 1};
    return callable;
}

// Whether the Arrow form was asked for: the truth of the argument, as for any flag.
bool take_arrow(PyObject* arg, bool& arrow) {
    const int truth = arg == nullptr ? 0 : PyObject_IsTrue(arg);
    arrow = truth == 1;
    return truth >= 0;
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

// A cell as a new reference, or null with an exception set.
struct CellValue {
    AlgorithmValues& algorithms;
    PyObject* operator()(std::monostate) const { Py_RETURN_NONE; }
    PyObject* operator()(bool value) const { return bool_result(value); }
    PyObject* operator()(uint64_t value) const { return int_result(value); }
    PyObject* operator()(int64_t value) const {
        PyObject* number = PyLong_FromLongLong(value);
        return number ? number : result_failed();
    }
    PyObject* operator()(std::string_view text) const { return text_result(text); }
    PyObject* operator()(const std::vector<std::string>* texts) const { return text_list(*texts); }
    // Written straight into an ASCII str, which needs no decoding.
    PyObject* operator()(HexCell hex) const {
        PyObject* text = PyUnicode_New(HEX_CELL_LENGTH, 127);
        if (!text) return result_failed();
        write_hex(*hex.digest, PyUnicode_1BYTE_DATA(text));
        return text;
    }
    PyObject* operator()(AlgorithmCell a) const { return algorithms.get(a.algorithm, a.name); }
};

// A new list of `n` items made by `item(i)` (new references, or null with an exception set).
template <class Item>
PyObject* list_of(Py_ssize_t n, Item&& item) {
    Ref list(PyList_New(n));
    if (!list) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* value = item(static_cast<size_t>(i));
        if (!value) return nullptr;
        PyList_SET_ITEM(list.get(), i, value);
    }
    return list.release();
}

bool set_column(PyObject* dict, const char* name, PyObject* made) {
    const Ref list(made);
    return list && PyDict_SetItemString(dict, name, list.get()) == 0;
}

// {column name: list} over the verdicts; `paths` for files, null for
// buffers, which then have neither the path column nor the files' own.
PyObject* columns_result(const std::vector<ObjectVerdict>& verdicts, const std::vector<Ref>* paths) {
    Ref dict(PyDict_New());
    if (!dict) return nullptr;
    AlgorithmValues algorithms;
    const auto n = static_cast<Py_ssize_t>(verdicts.size());
    if (paths && !set_column(dict.get(), PATH_COLUMN, list_of(n, [&](size_t i) {
            PyObject* path = (*paths)[i].get();
            Py_INCREF(path);
            return path;
        })))
        return nullptr;
    for (const InventoryColumn& column : inventory_columns(paths != nullptr)) {
        if (!set_column(dict.get(), column.name, list_of(n, [&](size_t i) {
                return std::visit(CellValue{algorithms}, column.cell(verdicts[i]));
            })))
            return nullptr;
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
    std::vector<std::string> texts; // the Arrow form's path column: each path as UTF-8 text
};

// A path as the text of a string column: a str's UTF-8, or bytes that are
// UTF-8; anything else is the codec's error, as pyarrow raises it for a str
// it cannot encode.
bool take_text(PyObject* path, std::string& out) {
    Ref decoded;
    if (PyBytes_Check(path)) {
        decoded = Ref(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(path), PyBytes_GET_SIZE(path), "strict"));
        if (!decoded) return false;
        path = decoded.get();
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(path, &size);
    if (!utf8) return false;
    out.assign(utf8, static_cast<size_t>(size));
    return true;
}

// The Arrow form's size column is int64, as the inventory's.
bool check_sizes_fit(const Files& files) {
    for (const auto& size : files.sizes) {
        if (size && *size > static_cast<uint64_t>(INT64_MAX)) {
            PyErr_SetString(PyExc_OverflowError, "argument 'sizes': a size does not fit in 64 signed bits");
            return false;
        }
    }
    return true;
}

bool take_texts(Files& files) {
    files.texts.resize(files.paths.size());
    for (size_t i = 0; i < files.paths.size(); ++i)
        if (!take_text(files.paths[i].get(), files.texts[i])) return false;
    return check_sizes_fit(files);
}

// The ArrowBatch of a finished inventory, or an OverflowError for one too
// large for 32-bit string offsets.
PyObject* arrow_result(ArrowInventory& inventory) {
    if (inventory.too_large()) {
        PyErr_SetString(PyExc_OverflowError, "the columns hold more than 2 GiB of text; verify fewer objects per call");
        return nullptr;
    }
    return arrow_batch_result(inventory.finish());
}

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
    BoundArgs<4> bound;
    if (!bind(verify_files_callable(), args, nargsf, kwnames, bound)) return nullptr;
    Files files;
    uint64_t limit;
    bool arrow;
    if (!take_files(bound[0], bound[1], files) || !take_limit(bound[2], limit) || !take_arrow(bound[3], arrow))
        return nullptr;
    if (arrow) {
        if (!take_texts(files)) return nullptr;
        ArrowInventory inventory(true);
        with_lock_released([&] {
            ObjectVerifier verifier(limit);
            for (size_t i = 0; i < files.names.size(); ++i)
                inventory.add(verifier.file(files.names[i], files.sizes[i]), files.texts[i]);
        });
        return arrow_result(inventory);
    }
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
    BoundArgs<3> bound;
    if (!bind(verify_buffers_callable(), args, nargsf, kwnames, bound)) return nullptr;
    Buffers buffers;
    uint64_t limit;
    bool arrow;
    if (!buffers.take(bound[0]) || !take_limit(bound[1], limit) || !take_arrow(bound[2], arrow)) return nullptr;
    const ObjectVerifier verifier(limit);
    std::vector<ObjectVerdict> verdicts;
    ArrowInventory inventory(false);
    if (!arrow) verdicts.reserve(buffers.views().size());
    size_t total = 0;
    for (const Py_buffer& view : buffers.views()) total += static_cast<size_t>(view.len);
    const auto work = [&] {
        for (const Py_buffer& view : buffers.views()) {
            ObjectVerdict verdict = verifier.bytes({static_cast<const uint8_t*>(view.buf), static_cast<size_t>(view.len)});
            if (arrow) {
                inventory.add(verdict, {});
            } else {
                verdicts.push_back(std::move(verdict));
            }
        }
    };
    // A bytearray another thread could write to is read under the lock.
    if (buffers.immutable()) {
        with_lock_released_if_large(total, work);
    } else {
        work();
    }
    return arrow ? arrow_result(inventory) : columns_result(verdicts, nullptr);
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
    "reader's limit) is refused with that fault before any of the text is read.\n"
    "\n"
    "A last column, modified, gives each file's last modification in nanoseconds since the epoch (an int), from\n"
    "the same fstat as its size; None where the file was not opened as a regular file.\n"
    "\n"
    "With `arrow` true, the result is an ArrowBatch in place of the dict: the same columns, names, order and\n"
    "values, built while the files are read (without the interpreter lock and without a Python object per\n"
    "value), in Arrow's layout with the inventory's types (path, error, error_kind, algorithm, checksum and\n"
    "compression_algorithm string, size and the key and value lengths int64, valid, the has_ flags and canonical\n"
    "bool, version, flags and compression_level uint8, algorithm_id uint16, metadata_length uint32, data_length\n"
    "and compression_original_size uint64, custom_keys list<string>, modified timestamp[ns, tz=UTC]). It\n"
    "implements the Arrow PyCapsule interface, so pyarrow.record_batch() imports it without copying; each import\n"
    "is a fresh export of the same columns. A path in it is text: one that is not UTF-8 raises the codec's\n"
    "error, and a size given above 2**63 - 1 OverflowError.";

const char* const VERIFY_BUFFERS_DESCRIPTION =
    "Verifies and describes the containers in `buffers` (bytes-like objects, each one whole container) in one\n"
    "call: the dict of verify_files without its path column, size being each buffer's length. A buffer of\n"
    "bytes is checked without the interpreter lock when they are large; any other kind under it.\n"
    "`max_metadata_length` as for verify_files.\n"
    "\n"
    "With `arrow` true, an ArrowBatch of the same columns, as for verify_files (without its modified column).";

}  // namespace kivpy
