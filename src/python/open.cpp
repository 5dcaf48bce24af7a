// kiv_binary_format.open(): a container in a file, as a readable file over its
// payload (mode "rb") or a writable one that makes it (mode "wb"), in the
// manner of gzip.open.
#include "open.hpp"

#include <string>

#include "binding.hpp"
#include "container_reader.hpp"
#include "container_writer.hpp"

namespace kivpy {
namespace {

// These values index both BoundArgs and OPEN.params, so their order must stay that of the names in
// OPEN. A name moved in one list only would make open() read the wrong argument and
// refuse_foreign() name the wrong one.
enum Param { FILE_ARG, MODE, SIZE, ALGORITHM, METADATA, FLAGS, DATA_LENGTH, MAX_METADATA_LENGTH, DURABLE };

// The defaults are only texts here. Those that take effect for mode and durable are set in open(),
// so a change to either belongs in both places.
constexpr Callable<9> OPEN{
    "kiv_binary_format",
    "open",
    {"file", "mode", "size", "algorithm", "metadata", "flags", "data_length", "max_metadata_length", "durable"},
    {nullptr, "'rb'", "None", "None", "None", "None", "None", "None", "True"},
    2};

// A keyword argument given for the other mode (None counts as not given).
bool refuse_foreign(const BoundArgs<9>& bound, std::initializer_list<Param> foreign, const std::string& mode) {
    // The order of `foreign`, not that of the call, decides which argument is reported: for mode
    // 'wb' with both max_metadata_length and size given, the error names size.
    for (const Param p : foreign) {
        // An argument that was not passed is a null entry, so null is tested apart from None.
        if (bound[p] != nullptr && bound[p] != Py_None) {
            PyErr_Format(PyExc_TypeError, "kiv_binary_format.open() got an unexpected keyword argument '%s' for mode '%s'",
                         OPEN.params[p], mode.c_str());
            return true;
        }
    }
    return false;
}

}  // namespace

const CallableView& open_signature() {
    static const CallableView view = OPEN.view();
    return view;
}

// Binds the arguments, settles the mode, then hands the raw objects to open_reader() or
// open_writer(). Arguments of the other mode are refused before either is called, so such a call
// fails without touching the file. Entries left null by bind() are passed on as null.
PyObject* open(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    BoundArgs<9> bound;
    if (!bind(OPEN, args, nargsf, kwnames, bound)) return nullptr;
    std::string mode = "rb";
    if (bound[MODE] != nullptr && !extract("mode", bound[MODE], mode)) return nullptr;
    if (mode == "rb") {
        if (refuse_foreign(bound, {ALGORITHM, METADATA, FLAGS, DATA_LENGTH, DURABLE}, mode)) return nullptr;
        return open_reader(bound[FILE_ARG], bound[SIZE], bound[MAX_METADATA_LENGTH]);
    }
    if (mode == "wb" || mode == "xb") {
        if (refuse_foreign(bound, {SIZE, MAX_METADATA_LENGTH}, mode)) return nullptr;
        bool durable = true;
        // None has to be caught here because it is false to PyObject_IsTrue(): durable=None keeps
        // the default true, while durable=0 turns it off.
        if (bound[DURABLE] != nullptr && bound[DURABLE] != Py_None) {
            const int truth = PyObject_IsTrue(bound[DURABLE]);
            // A negative result means that the object's own truth test raised; that exception is
            // already set and is passed on.
            if (truth < 0) return nullptr;
            durable = truth == 1;
        }
        // 'wb' and 'xb' share this whole branch and differ only in the `exclusive` option.
        return open_writer(bound[FILE_ARG], WriterOptions{.exclusive = mode == "xb", .durable = durable},
                           bound[ALGORITHM], bound[METADATA], bound[FLAGS], bound[DATA_LENGTH]);
    }
    // Modes are compared as whole strings, so 'r', 'w' and 'br' end here too.
    PyErr_SetString(PyExc_ValueError, "mode must be 'rb', 'wb' or 'xb'");
    return nullptr;
}

const char* const OPEN_DESCRIPTION =
    "Opens the container in `file` (a path, or a binary file object that is used and never closed).\n"
    "\n"
    "mode 'rb' returns a ContainerReader, a readable file over the payload. Opening reads the header, the\n"
    "metadata and the data length, refusing a damaged container with RuntimeError and from_bytes's text. The\n"
    "container's size comes from the file (a path, or a seekable file object, from its position on), or from\n"
    "`size` (an HTTP Content-Length, an object store object's size); a stream whose size cannot be found (a\n"
    "pipe) is read by the container's own lengths, and checked at its end to hold nothing more. A metadata\n"
    "text longer than `max_metadata_length` (default 16 MiB) is refused before it is read. The read that\n"
    "reaches the end of the payload checks the checksum and the rest of the container: payload bytes handed\n"
    "out before then are unverified. verify() reads and checks the rest.\n"
    "\n"
    "mode 'wb' returns a ContainerWriter: `algorithm` (an Algorithm or a name), `metadata` (a KivMetadata),\n"
    "`flags` (a FormatFlags or a byte, default 0) and `data_length` (required for a file object) describe the\n"
    "container; what to_bytes would refuse is refused here with its text. write() adds payload bytes and\n"
    "close() writes the checksum. A path is written to a temporary file beside it, given the mode of the file it\n"
    "replaces, synced (unless durable=False) and renamed over it only once the whole container is written; a\n"
    "symbolic link is written through, a FIFO or a device in place. Mode 'xb' refuses a path where anything\n"
    "exists (FileExistsError). A file object keeps whatever was written when a failure happens.";

}  // namespace kivpy
