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

// Each enumerator indexes both the bound arguments and OPEN.params, so the order here has to match
// the name list in OPEN.
enum Param { FILE_ARG, MODE, SIZE, ALGORITHM, METADATA, FLAGS, DATA_LENGTH };

// The default texts serve the signature. open() applies 'rb' itself, and an omitted argument stays
// null in BoundArgs.
constexpr Callable<7> OPEN{"kiv_binary_format",
                           "open",
                           {"file", "mode", "size", "algorithm", "metadata", "flags", "data_length"},
                           {nullptr, "'rb'", "None", "None", "None", "None", "None"},
                           2};

// A keyword argument given for the other mode (None counts as not given).
bool refuse_foreign(const BoundArgs<7>& bound, std::initializer_list<Param> foreign, const std::string& mode) {
    // For mode 'rb', flags=None passes, while flags=0 raises TypeError, since the test is for None
    // and not for a false value. The first offender in list order is the one named.
    for (const Param p : foreign) {
        if (bound[p] != nullptr && bound[p] != Py_None) {
            PyErr_Format(PyExc_TypeError, "kiv_binary_format.open() got an unexpected keyword argument '%s' for mode '%s'",
                         OPEN.params[p], mode.c_str());
            return true;
        }
    }
    // False means no exception was raised, so the caller may go on.
    return false;
}

}  // namespace

// The view is built on the first call and kept in a static, so the returned reference stays valid
// for the rest of the process.
const CallableView& open_signature() {
    static const CallableView view = OPEN.view();
    return view;
}

// Binds the arguments, settles the mode, refuses arguments of the other mode, then hands over to
// open_reader or open_writer. Each failing step has already raised its exception when nullptr is
// returned.
PyObject* open(PyObject*, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames) {
    BoundArgs<7> bound;
    if (!bind(OPEN, args, nargsf, kwnames, bound)) return nullptr;
    std::string mode = "rb";
    // Only an omitted mode keeps "rb"; an explicit None goes to extract like any other object.
    if (bound[MODE] != nullptr && !extract("mode", bound[MODE], mode)) return nullptr;
    if (mode == "rb") {
        // Refusing comes before open_reader and open_writer, so a call with a misplaced argument
        // never reaches the file.
        if (refuse_foreign(bound, {ALGORITHM, METADATA, FLAGS, DATA_LENGTH}, mode)) return nullptr;
        return open_reader(bound[FILE_ARG], bound[SIZE]);
    }
    if (mode == "wb") {
        if (refuse_foreign(bound, {SIZE}, mode)) return nullptr;
        return open_writer(bound[FILE_ARG], bound[ALGORITHM], bound[METADATA], bound[FLAGS], bound[DATA_LENGTH]);
    }
    // The comparison is exact: "r", "br" and "RB" all end here.
    PyErr_SetString(PyExc_ValueError, "mode must be 'rb' or 'wb'");
    return nullptr;
}

// The extern declaration in open.hpp gives this const pointer external linkage; without it,
// module.cpp could not link to it.
const char* const OPEN_DESCRIPTION =
    "Opens the container in `file` (a path, or a binary file object that is used and never closed).\n"
    "\n"
    "mode 'rb' returns a ContainerReader, a readable file over the payload. Opening reads the header, the\n"
    "metadata and the data length, refusing a damaged container with RuntimeError and from_bytes's text. The\n"
    "container's size comes from the file (a path, or a seekable file object, from its position on), or from\n"
    "`size` (an HTTP Content-Length, an object store object's size). The read that reaches the end of the\n"
    "payload checks the checksum and the rest of the container: payload bytes handed out before then are\n"
    "unverified. verify() reads and checks the rest.\n"
    "\n"
    "mode 'wb' returns a ContainerWriter: `algorithm` (an Algorithm or a name), `metadata` (a KivMetadata),\n"
    "`flags` (a FormatFlags or a byte, default 0) and `data_length` (required for a file object) describe the\n"
    "container; what to_bytes would refuse is refused here with its text. write() adds payload bytes and\n"
    "close() writes the checksum. A path is written to a temporary file beside it and renamed over it only once\n"
    "the whole container is written; a file object keeps whatever was written when a failure happens.";

}  // namespace kivpy
