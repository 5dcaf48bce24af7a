/*
 * Moves bytes between the streaming classes and either a descriptor opened here or a caller's
 * Python file object. Each stream is built for one of the two, and each read or write picks its
 * route from which members are set. System calls run with the interpreter lock released, so their
 * error numbers travel out in plain variables and become exceptions once the lock is held again.
 * Spooling needs an output the module opened itself and keeps one order: begin, append, drain,
 * then commit.
 */
#include "file_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <algorithm>
#include <cstring>
#include <memory>

#include "errors.hpp"
#include "files/file_size.hpp"
#include "lock_release.hpp"

namespace kivpy {
namespace {

// Sets the OSError (of the subclass errno calls for) naming `path`.
void raise_os_error(int error_number, PyObject* path) {
    // PyErr_SetFromErrnoWithFilenameObject reads errno itself, so the saved number goes back
    // immediately before the call; ENOENT, for example, comes out as FileNotFoundError.
    errno = error_number;
    PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, path);
}

// The path as the operating system takes it (PyUnicode_FSConverter's bytes).
std::optional<std::string> os_path(PyObject* path) {
    PyObject* converted = nullptr;
    if (!PyUnicode_FSConverter(path, &converted)) return std::nullopt;
    const Ref held(converted);
    // Copied out of the bytes object, so callers can use the path while the lock is released, when
    // no Python object may be touched.
    return std::string(PyBytes_AS_STRING(converted), static_cast<size_t>(PyBytes_GET_SIZE(converted)));
}

// A bound method of `obj`, or null (no error set) when it has none.
Ref method(PyObject* obj, const char* name) {
    Ref found(PyObject_GetAttrString(obj, name));
    // Whatever the lookup raised is dropped, not only AttributeError, so callers can try another
    // name or raise their own TypeError.
    if (!found) PyErr_Clear();
    return found;
}

// Calls a method of `obj` that takes no arguments; null with the error set.
Ref call(PyObject* obj, const char* name) { return Ref(PyObject_CallMethod(obj, name, nullptr)); }

// The result of a call that must be a count from 0 to `limit`.
Py_ssize_t count_from(PyObject* result, Py_ssize_t limit, const char* what) {
    const Py_ssize_t n = PyLong_AsSsize_t(result);
    // PyLong_AsSsize_t also answers -1 on failure, so only a pending exception tells the two
    // apart; a genuine -1 goes on to the range check below.
    if (n == -1 && PyErr_Occurred()) return -1;
    // The count comes from the caller's code and is used to advance through memory. If 70 were
    // accepted for a 64-byte buffer, the next subspan would start past its end.
    if (n < 0 || n > limit) {
        PyErr_Format(PyExc_ValueError, "%s returned %zd, outside 0 to %zd", what, n, limit);
        return -1;
    }
    return n;
}

// A memoryview of `bytes` for the duration of one call, released afterwards
// so that a file object that kept it can no longer reach the memory.
class TemporaryView {
public:
    TemporaryView(void* bytes, size_t size, int access)
        : view_(PyMemoryView_FromMemory(static_cast<char*>(bytes), static_cast<Py_ssize_t>(size), access)) {}
    ~TemporaryView() {
        if (!view_) return;
        // Python code must not be called with an exception pending, and this destructor also runs
        // on failure paths. The exception is set aside for the release and put back afterwards, so
        // the caller still sees the original error.
        const Ref pending(take_exception());
        const Ref released(PyObject_CallMethod(view_.get(), "release", nullptr));
        PyErr_Clear();  // a view still exported elsewhere stays; nothing to report
        if (pending) restore_exception(pending.get());
    }
    PyObject* get() const noexcept { return view_.get(); }

private:
    Ref view_;
};

}  // namespace

bool is_path(PyObject* file) {
    // __fspath__ is looked up on the type, as Python does for special methods, so an attribute set
    // only on the instance does not make an object a path.
    return PyUnicode_Check(file) || PyBytes_Check(file) ||
           PyObject_HasAttrString(reinterpret_cast<PyObject*>(Py_TYPE(file)), "__fspath__");
}

std::optional<InputStream> InputStream::open_path(PyObject* path) {
    const auto name = os_path(path);
    if (!name) return std::nullopt;
    int error_number = 0;
    // The lambda uses only C++ values. An empty descriptor stands for failure, with the reason in
    // error_number, and the exception is raised after the lock is back.
    kiv::files::UniqueFd fd = with_lock_released([&] {
        auto opened = kiv::files::open_input(name->c_str(), 0, error_number);
        if (!opened) return kiv::files::UniqueFd();
        // A hint that a large file is read from start to end (its failure does
        // not matter); a small one is read whole by the first read.
        if (opened->found.left_from(0).value_or(0) > READ_AHEAD)
            (void)::posix_fadvise(opened->fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        return std::move(opened->fd);
    });
    if (fd.get() < 0) {
        raise_os_error(error_number, path);
        return std::nullopt;
    }
    // Ref takes over a reference, while `path` is only borrowed from the caller, so one is added
    // first.
    Py_INCREF(path);
    return InputStream(std::move(fd), Ref(path));
}

namespace {

// Whether `file` is an io.FileIO open for reading whose class reads as
// io.FileIO does (no error set either way).
bool is_plain_file_io(PyObject* file) {
    // Looked up once per process. If the lookup fails, null is what stays cached, and every file
    // object is then read through its own methods.
    static PyObject* file_io = [] {
        const Ref io(PyImport_ImportModule("io"));
        PyObject* type = io ? PyObject_GetAttrString(io.get(), "FileIO") : nullptr;
        if (!type) PyErr_Clear();
        return type;  // kept for the life of the process, as the class objects are
    }();
    if (!file_io || !PyObject_TypeCheck(file, reinterpret_cast<PyTypeObject*>(file_io))) return false;
    // A subclass that overrides readinto() yields a different object here than io.FileIO does, so
    // it keeps its own behaviour and is not bypassed by direct reads.
    const Ref own(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(file)), "readinto"));
    const Ref file_io_readinto(PyObject_GetAttrString(file_io, "readinto"));
    const Ref readable = own && own.get() == file_io_readinto.get() ? call(file, "readable") : Ref();
    const bool plain = readable && PyObject_IsTrue(readable.get()) == 1;
    PyErr_Clear();  // whatever failed, the object is read through its methods
    return plain;
}

}  // namespace

std::optional<InputStream> InputStream::of_file_object(PyObject* file) {
    // readinto() is preferred because it fills the destination directly, whereas read() returns an
    // object whose bytes must be copied. The bound method is kept, so it is looked up once rather
    // than at each read.
    Ref read = method(file, "readinto");
    const bool readinto = static_cast<bool>(read);
    if (!read) read = method(file, "read");
    if (!read) {
        PyErr_Format(PyExc_TypeError, "'%.100s' object is neither a path nor a file object with a read method",
                     Py_TYPE(file)->tp_name);
        return std::nullopt;
    }
    const bool file_io = readinto && is_plain_file_io(file);
    Py_INCREF(file);
    return InputStream(Ref(file), std::move(read), readinto, file_io);
}

int InputStream::file_io_descriptor() {
    const Ref fileno = call(file_.get(), "fileno");  // ValueError once the FileIO is closed
    if (!fileno) return -1;
    const long fd = PyLong_AsLong(fileno.get());
    if (fd == -1 && PyErr_Occurred()) return -1;
    // Checked before the narrowing cast to int, which could otherwise turn an oversized value into
    // the number of some other descriptor.
    if (fd < 0 || fd > INT_MAX) {
        PyErr_Format(PyExc_ValueError, "fileno() returned %ld", fd);
        return -1;
    }
    return static_cast<int>(fd);
}

namespace {

// fileno() and name of a stream: its own descriptor and path when it opened
// the file itself, else what the caller's file object says (a new reference,
// or null with the error set).
PyObject* stream_fileno(int own_fd, PyObject* file) {
    // A negative own_fd means the stream has no open file of its own. With no file object either,
    // the answer is the ValueError Python gives for a closed file.
    if (own_fd >= 0) return PyLong_FromLong(own_fd);
    if (!file) {
        PyErr_SetString(PyExc_ValueError, "I/O operation on closed file.");
        return nullptr;
    }
    return PyObject_CallMethod(file, "fileno", nullptr);
}

PyObject* stream_name(PyObject* path, PyObject* file) {
    if (path) {
        Py_INCREF(path);
        return path;
    }
    if (!file) {
        PyErr_SetString(PyExc_AttributeError, "name");
        return nullptr;
    }
    return PyObject_GetAttrString(file, "name");
}

}  // namespace

PyObject* InputStream::fileno() { return stream_fileno(fd_.get(), file_.get()); }

PyObject* InputStream::name(PyObject* path) const { return stream_name(path, file_.get()); }

// Py_VISIT skips null and returns early when the visitor answers non-zero; it relies on the
// parameters being named visit and arg. The bound method is visited too, since it holds its own
// reference to the file object.
int InputStream::traverse(visitproc visit, void* arg) const noexcept {
    Py_VISIT(path_.get());
    Py_VISIT(file_.get());
    Py_VISIT(read_.get());
    return 0;
}

void InputStream::clear_references() noexcept {
    path_ = Ref();
    file_ = Ref();
    read_ = Ref();
}

// For the module's own file the count starts at offset 0 whatever has been read, so ask before the
// first read. A file object is tried by descriptor first, then by seeking to its end and back.
std::optional<uint64_t> InputStream::size_to_end() {
    kiv::files::FileSize found;
    if (fd_.get() >= 0) {
        if (const int error = kiv::files::file_size(fd_.get(), found)) {
            raise_os_error(error, path_.get());
            return std::nullopt;
        }
        return found.left_from(0);
    }
    // A file object over a regular file: its size less its position.
    if (const Ref fileno = call(file_.get(), "fileno")) {
        const long descriptor = PyLong_AsLong(fileno.get());
        // Only a regular file's size is used here. A failed conversion gives -1 and also falls
        // through to the seekable() route, where its exception is cleared.
        if (descriptor >= 0 && kiv::files::file_size(static_cast<int>(descriptor), found) == 0 &&
            found.kind == kiv::files::FileKind::Regular) {
            const Ref position = call(file_.get(), "tell");
            if (!position) return std::nullopt;
            const long long at = PyLong_AsLongLong(position.get());
            if (at == -1 && PyErr_Occurred()) return std::nullopt;
            return found.left_from(at);
        }
    }
    PyErr_Clear();  // no descriptor (io.BytesIO, a socket's file): ask whether it can seek
    const Ref seekable = call(file_.get(), "seekable");
    if (!seekable) {
        PyErr_Clear();
        return std::nullopt;
    }
    const int can_seek = PyObject_IsTrue(seekable.get());
    if (can_seek <= 0) return std::nullopt;  // an error from IsTrue stays set
    const Ref position = call(file_.get(), "tell");
    // Each step runs only if the one before succeeded, so no call is made with an exception
    // pending and the first error is the one reported. The size is not returned unless the old
    // position was restored.
    const Ref end = position ? Ref(PyObject_CallMethod(file_.get(), "seek", "ii", 0, SEEK_END)) : Ref();
    const Ref back = end ? Ref(PyObject_CallMethod(file_.get(), "seek", "Oi", position.get(), SEEK_SET)) : Ref();
    if (!back) return std::nullopt;
    const long long from = PyLong_AsLongLong(position.get());
    const long long to = PyLong_AsLongLong(end.get());
    if ((from == -1 || to == -1) && PyErr_Occurred()) return std::nullopt;
    // Position 10 and end 50 give 40; a position at or past the end gives 0 instead of wrapping
    // round in the unsigned result.
    return to > from ? static_cast<uint64_t>(to - from) : 0;
}

Py_ssize_t InputStream::read_file(int fd, std::span<uint8_t> out) {
    int error_number = 0;
    const ssize_t n = with_lock_released([&] {
        for (;;) {
            const ssize_t got = ::read(fd, out.data(), out.size());
            // A read interrupted by a signal is repeated. errno is saved inside the lambda because
            // taking the lock back may change it.
            if (got >= 0 || errno != EINTR) {
                error_number = errno;
                return got;
            }
        }
    });
    if (n < 0) raise_os_error(error_number, path_.get());
    return n;
}

Py_ssize_t InputStream::read_some(std::span<uint8_t> out) {
    // A request for nothing returns 0 without touching the stream, so 0 means the end only when
    // `out` has room.
    if (out.empty()) return 0;
    // A FileIO gets no read-ahead: bytes buffered here would leave the caller's file position
    // further on than its own readinto() would.
    if (file_io_) {
        const int descriptor = file_io_descriptor();
        return descriptor < 0 ? -1 : read_file(descriptor, out);
    }
    if (fd_.get() >= 0) {
        // Equal indexes mean the buffer is used up. Only then may the descriptor be read again, or
        // bytes would arrive out of order. After a 16-byte read fills all 65536, a request for
        // 100000 returns the 65520 left, and the next call goes back to the file.
        if (ahead_start_ == ahead_end_) {
            if (out.size() >= READ_AHEAD) return read_file(fd_.get(), out);
            if (!ahead_) ahead_.reset(new uint8_t[READ_AHEAD]);
            const Py_ssize_t n = read_file(fd_.get(), {ahead_.get(), READ_AHEAD});
            // At the end or on failure both indexes stay equal, so the next call asks the file
            // again rather than handing out stale bytes.
            if (n <= 0) return n;
            ahead_start_ = 0;
            ahead_end_ = static_cast<size_t>(n);
        }
        const size_t n = std::min(out.size(), ahead_end_ - ahead_start_);
        std::memcpy(out.data(), ahead_.get() + ahead_start_, n);
        ahead_start_ += n;
        return static_cast<Py_ssize_t>(n);
    }
    const auto limit = static_cast<Py_ssize_t>(out.size());
    if (readinto_) {
        const TemporaryView view(out.data(), out.size(), PyBUF_WRITE);
        if (!view.get()) return -1;
        const Ref result(PyObject_CallOneArg(read_.get(), view.get()));
        if (!result) return -1;
        return result.get() == Py_None ? 0 : count_from(result.get(), limit, "readinto()");
    }
    const Ref size(PyLong_FromSsize_t(limit));
    const Ref result(size ? PyObject_CallOneArg(read_.get(), size.get()) : nullptr);
    if (!result) return -1;
    if (result.get() == Py_None) return 0;
    Py_buffer view;
    // read() may return any object with a contiguous buffer, not just bytes; a str fails here with
    // TypeError. A result longer than asked for is refused before the copy, which would otherwise
    // overrun `out`.
    if (PyObject_GetBuffer(result.get(), &view, PyBUF_SIMPLE) < 0) return -1;
    const Py_ssize_t n = view.len <= limit ? view.len : -1;
    if (n >= 0) {
        std::memcpy(out.data(), view.buf, static_cast<size_t>(n));
    } else {
        PyErr_Format(PyExc_ValueError, "read() returned %zd bytes, more than the %zd asked for", view.len, limit);
    }
    PyBuffer_Release(&view);
    return n;
}

// One read may come back short before the end, so it repeats until a read gives 0. A count below
// out.size() therefore means the stream ended; on failure, the count of bytes already placed in
// `out` is not reported.
Py_ssize_t InputStream::read_full(std::span<uint8_t> out) {
    size_t done = 0;
    while (done < out.size()) {
        const Py_ssize_t n = read_some(out.subspan(done));
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<Py_ssize_t>(done);
}

void InputStream::close() noexcept { fd_.reset(); }

std::optional<OutputStream> OutputStream::open_path(PyObject* path, const kiv::files::OutputOptions& options) {
    const auto target = os_path(path);
    if (!target) return std::nullopt;
    int error = 0;
    auto output = with_lock_released([&] { return kiv::files::OutputFile::open(*target, options, error); });
    if (!output) {
        raise_os_error(error, path);
        return std::nullopt;
    }
    Py_INCREF(path);
    return OutputStream(std::move(*output), Ref(path));
}

std::optional<OutputStream> OutputStream::of_file_object(PyObject* file) {
    Ref write = method(file, "write");
    if (!write) {
        PyErr_Format(PyExc_TypeError, "'%.100s' object is neither a path nor a file object with a write method",
                     Py_TYPE(file)->tp_name);
        return std::nullopt;
    }
    Py_INCREF(file);
    return OutputStream(Ref(file), std::move(write));
}

bool OutputStream::fail(int error) const {
    raise_os_error(error, path_.get());
    return false;
}

// The module's own file is handled here in one call; a file object goes through write_some() piece
// by piece. If it takes 4 of 10 bytes, the other 6 are offered next. A failure part way leaves the
// earlier pieces written.
bool OutputStream::write(std::span<const uint8_t> bytes) {
    if (output_) {
        const int error = with_lock_released([&] { return output_->write(bytes); });
        return error == 0 || fail(error);
    }
    // A raw file object may take part of what it is given: the rest is given again.
    while (!bytes.empty()) {
        const Py_ssize_t n = write_some(bytes);
        if (n == WOULD_BLOCK) {
            PyErr_SetString(PyExc_BlockingIOError, "write could not complete without blocking");
            return false;
        }
        if (n < 0) return false;
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
}

Py_ssize_t OutputStream::write_some(std::span<const uint8_t> bytes) {
    if (output_) return write(bytes) ? static_cast<Py_ssize_t>(bytes.size()) : -1;
    // The cast only satisfies the function's char* parameter: PyBUF_READ makes the view read-only,
    // so the file object cannot change the bytes through it.
    const TemporaryView view(const_cast<uint8_t*>(bytes.data()), bytes.size(), PyBUF_READ);
    if (!view.get()) return -1;
    const Ref result(PyObject_CallOneArg(write_.get(), view.get()));
    if (!result) return -1;
    // None is a raw file's "would block, nothing written" (buffered ones
    // raise BlockingIOError instead).
    if (result.get() == Py_None) return WOULD_BLOCK;
    const Py_ssize_t n = count_from(result.get(), static_cast<Py_ssize_t>(bytes.size()), "write()");
    // Zero progress counts as an error, because write() above would otherwise offer the same bytes
    // for ever.
    if (n == 0 && !bytes.empty()) {
        PyErr_SetString(PyExc_OSError, "write() took none of the bytes it was given");
        return -1;
    }
    return n;
}

// Requires an output opened from a path, since output_ is dereferenced unchecked. It must succeed
// before spool() or drain_spool(), which use spool_ in the same way.
bool OutputStream::spool_begin(uint64_t reserve) {
    int error = 0;
    spool_ = with_lock_released([&] { return kiv::files::Spool::begin(*output_, reserve, error); });
    return spool_.has_value() || fail(error);
}

bool OutputStream::spool(std::span<const uint8_t> bytes) {
    const int error = with_lock_released([&] { return spool_->append(*output_, bytes); });
    return error == 0 || fail(error);
}

uint64_t OutputStream::spooled() const noexcept { return spool_ ? spool_->length() : 0; }

bool OutputStream::drain_spool(std::span<const uint8_t> head,
                               const std::function<void(std::span<const uint8_t>)>& observe) {
    constexpr size_t PIECE = size_t{1} << 20;
    // A 1 MiB working buffer, allocated before the lock is released and freed after it is taken
    // back.
    const auto buffer = std::make_unique<uint8_t[]>(PIECE);
    const int error = with_lock_released([&] {
        // `observe` returns nothing, so the wrapper answers true for every piece; an observer has
        // no way to stop the drain through its result.
        return spool_->drain(*output_, head, {buffer.get(), PIECE}, [&](std::span<const uint8_t> piece) {
            observe(piece);
            return true;
        });
    });
    return error == 0 || fail(error);
}

bool OutputStream::commit() {
    if (!output_) return true;
    const int error = with_lock_released([&] { return output_->commit(); });
    return error == 0 || fail(error);
}

// Repeating it is harmless, as output_ is empty after the first call. From then on is_file() is
// false and fileno() raises ValueError.
void OutputStream::discard() noexcept {
    if (!output_) return;
    output_->abort();
    output_.reset();  // its directory's descriptor too
}

PyObject* OutputStream::fileno() { return stream_fileno(output_ ? output_->fd() : -1, file_.get()); }

PyObject* OutputStream::name() const { return stream_name(path_.get(), file_.get()); }

int OutputStream::traverse(visitproc visit, void* arg) const noexcept {
    Py_VISIT(path_.get());
    Py_VISIT(file_.get());
    Py_VISIT(write_.get());
    return 0;
}

// Discarding comes first, so an output still held is aborted when the collector breaks a cycle.
// path_ is kept, and name() can still answer from it.
void OutputStream::clear_references() noexcept {
    discard();
    file_ = Ref();
    write_ = Ref();
}

}  // namespace kivpy
