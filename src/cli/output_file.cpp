/*
 * Writes an output under a temporary name and renames it into place once it is complete, so a
 * failed run leaves an existing output as it was. create() makes the file, the write and read
 * methods fill and re-read it, and commit() publishes it; without a commit the destructor removes
 * it. The pending path at file level mirrors the live temporary so that a fatal signal can remove
 * it as well, which allows for just one at a time.
 */
#include "output_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <utility>

namespace kiv::cli {
namespace {

// The one temporary file a run may have pending, for the signal handler.
// The handler may only use what is async-signal-safe: a fixed buffer and unlink().
char pending_path[PATH_MAX + 1];
volatile std::sig_atomic_t pending = 0;

void arm(const std::string& path) {
    if (path.size() >= sizeof pending_path) return;  // cannot happen: mkstemp built it
    std::memcpy(pending_path, path.c_str(), path.size() + 1);
    // Set last, so that a handler which sees the flag finds the whole path in the buffer.
    pending = 1;
}

void disarm() { pending = 0; }

// Restoring the default action and raising the signal again lets the process die of that signal,
// so its parent sees the true cause and not an ordinary exit.
extern "C" void remove_pending_and_die(int sig) {
    if (pending) ::unlink(pending_path);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// "out" gives ".", "/out" gives "/" and "a/b/out" gives "a/b".
std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t new_file_mode() {
    // The mask can be read only by setting it, so it is zero for a moment; a file created by
    // another thread in between would miss it. A mask of 022 gives mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

// SIGXFSZ is ignored instead, so that exceeding the file size limit comes back as a failed write,
// which the callers can report.
void install_signal_cleanup() {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        struct sigaction action {};
        action.sa_handler = remove_pending_and_die;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr);
    }
    ::signal(SIGXFSZ, SIG_IGN);
}

// write() may take only part of the bytes, so the rest is offered again. After a failure some of
// them may already be written.
bool write_all(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return true;
}

std::optional<TempOutput> TempOutput::create(const std::string& out_path, std::string& error) {
    struct stat st {};
    // Renaming a file onto a directory would fail too, but only after all the work was done. A
    // failing stat() is no error here, as the output usually does not exist yet.
    if (::stat(out_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        error = std::strerror(EISDIR);
        return std::nullopt;
    }
    // Placed beside the output because rename() cannot cross file systems: "a/out" gets a name
    // such as "a/.out.kiv-" plus six characters filled in by mkostemp.
    std::string temp = directory_of(out_path) + "/." + base_name_of(out_path) + ".kiv-XXXXXX";
    // Signals are held while the file comes into being and is registered,
    // so no signal can leave it behind unregistered.
    sigset_t all, old;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &old);
    files::UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    // Kept at once, since the calls before the check below could change errno.
    const int saved = errno;
    if (fd.get() >= 0) arm(temp);
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    if (fd.get() < 0) {
        error = std::strerror(saved);
        return std::nullopt;
    }
    // mkstemp makes the file private (0600); the output gets the mode any new file would.
    if (::fchmod(fd.get(), new_file_mode()) != 0) {
        error = std::strerror(errno);
        ::unlink(temp.c_str());
        disarm();
        return std::nullopt;
    }
    return TempOutput(std::move(fd), std::move(temp), out_path);
}

TempOutput::TempOutput(files::UniqueFd fd, std::string temp_path, std::string out_path)
    : fd_(std::move(fd)), temp_path_(std::move(temp_path)), out_path_(std::move(out_path)) {}

// A moved-from string need not be empty, so the path is exchanged for an empty one; otherwise both
// objects would try to remove the same file.
TempOutput::TempOutput(TempOutput&& other) noexcept
    : fd_(std::move(other.fd_)),
      writeback_(other.writeback_),
      temp_path_(std::exchange(other.temp_path_, {})),
      out_path_(std::move(other.out_path_)) {}

TempOutput& TempOutput::operator=(TempOutput&& other) noexcept {
    if (this != &other) {
        discard();
        fd_ = std::move(other.fd_);
        writeback_ = other.writeback_;
        temp_path_ = std::exchange(other.temp_path_, {});
        out_path_ = std::move(other.out_path_);
    }
    return *this;
}

TempOutput::~TempOutput() { discard(); }

// A non-empty temp_path_ means that this object still has a file to remove. Clearing it at the end
// makes a second call, or the destructor after a commit, do nothing.
void TempOutput::discard() noexcept {
    if (temp_path_.empty()) return;
    fd_.reset();
    ::unlink(temp_path_.c_str());
    disarm();
    temp_path_.clear();
}

bool TempOutput::write(std::span<const uint8_t> bytes) {
    if (!write_all(fd_.get(), bytes)) return false;
    writeback_.wrote(fd_.get(), bytes.size());
    return true;
}

// pwrite() leaves the file position alone, so earlier bytes can be filled in without disturbing
// where write() continues.
bool TempOutput::write_at(std::span<const uint8_t> bytes, uint64_t offset) {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool TempOutput::read_at(std::span<uint8_t> buffer, uint64_t offset) {
    while (!buffer.empty()) {
        const ssize_t n = ::pread(fd_.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // The file ended before the buffer was full. pread() does not count that as an error and
        // sets no errno, so one is supplied for the caller's message.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        buffer = buffer.subspan(static_cast<size_t>(n));
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// The descriptor is released first so that it is not closed a second time later. If close() fails
// the rename is not tried, and the old output stays.
bool TempOutput::commit() {
    // close() is where some file systems report a failed write.
    if (::close(fd_.release()) != 0 || ::rename(temp_path_.c_str(), out_path_.c_str()) != 0) {
        // Removing the temporary file may change errno, which the caller needs for its message.
        const int saved = errno;
        discard();
        errno = saved;
        return false;
    }
    disarm();
    // The temporary name no longer exists after the rename; forgetting it tells the destructor
    // that nothing is left to remove.
    temp_path_.clear();
    return true;
}

}  // namespace kiv::cli
