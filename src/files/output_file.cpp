#include "files/output_file.hpp"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "files/io.hpp"
#include "files/pending_removal.hpp"
#include "target.hpp"

namespace kiv::files {
namespace {

// Holds every signal in the calling thread for its lifetime, so that a file
// comes into being (or goes) together with its registration for removal.
class SignalsHeld {
public:
    SignalsHeld() noexcept {
        sigset_t all;
        sigfillset(&all);
        ::pthread_sigmask(SIG_BLOCK, &all, &old_);
    }
    ~SignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t old_;
};

// ".NAME.kiv-" and 12 random letters and digits: hidden, recognisably ours,
// and never guessed. The target's name is shortened so the whole stays
// within NAME_MAX.
std::string temporary_name(const std::string& target_name) {
    static constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[12];
    size_t got = 0;
    while (got < sizeof random) {
        const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
    }
    std::string name = "." + target_name.substr(0, 200) + ".kiv-";
    for (const unsigned char byte : random) name += ALPHABET[byte % (sizeof ALPHABET - 1)];
    return name;
}

int connect_to_socket(const std::string& path, UniqueFd& out) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return ENAMETOOLONG;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return errno;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return errno;
    out = std::move(fd);
    return 0;
}

// The owner, group and mode of `existing` on the temporary file: owner and
// group where the process may set them, and a set-ID bit only with the ID
// it stands for.
int take_over_identity(int fd, const struct stat& existing) {
    mode_t mode = existing.st_mode & 07777;
    if (::fchown(fd, existing.st_uid, existing.st_gid) != 0) {
        mode &= ~mode_t{S_ISUID};
        if (::fchown(fd, static_cast<uid_t>(-1), existing.st_gid) != 0) mode &= ~mode_t{S_ISGID};
    }
    return ::fchmod(fd, mode) == 0 ? 0 : errno;
}

// `directory` from the root, so that a signal handler can still find the
// file after the process changed its working directory.
std::string absolute(const std::string& directory) {
    if (directory.front() == '/') return directory;
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return directory;
    return std::string(cwd) + "/" + directory;
}

int rename_into_place(int directory, const char* from, const char* to, bool exclusive) {
    if (!exclusive) return ::renameat(directory, from, directory, to) == 0 ? 0 : errno;
    if (::renameat2(directory, from, directory, to, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without RENAME_NOREPLACE: a hard link refuses an
    // existing name just as atomically.
    if (::linkat(directory, from, directory, to, 0) != 0) return errno;
    ::unlinkat(directory, from, 0);
    return 0;
}

// fsync(), where the kind of file has anything to sync.
int sync_in_place(int fd) {
    if (::fsync(fd) == 0 || errno == EINVAL || errno == EROFS || errno == ENOTSUP) return 0;
    return errno;
}

}  // namespace

std::optional<OutputFile> OutputFile::open(const std::string& path, const OutputOptions& options, int& error) {
    Target target;
    error = find_target(path, options.exclusive, target);
    if (error != 0) return std::nullopt;
    OutputFile out;
    out.options_ = options;
    switch (target.kind) {
        case Target::Kind::Socket:
            error = connect_to_socket(path, out.fd_);
            break;
        case Target::Kind::InPlace:
            // O_TRUNC matters only for a regular file that no name leads to.
            out.fd_ = UniqueFd(::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_TRUNC));
            error = out.fd_.get() < 0 ? errno : 0;
            break;
        case Target::Kind::New:
        case Target::Kind::Regular:
            error = out.open_temporary(target.directory, target.name,
                                       target.kind == Target::Kind::Regular ? &target.existing : nullptr);
            break;
    }
    if (error != 0) return std::nullopt;
    return out;
}

std::optional<OutputFile> OutputFile::of_descriptor(int fd, const OutputOptions& options, int& error) {
    OutputFile out;
    out.options_ = options;
    out.fd_ = UniqueFd(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    error = out.fd_.get() < 0 ? errno : 0;
    if (error != 0) return std::nullopt;
    return out;
}

int OutputFile::open_temporary(const std::string& directory, const std::string& name, const struct stat* existing) {
    directory_ = UniqueFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory_.get() < 0) return errno;
    // A new file is created with the mode it keeps, which the kernel derives
    // from the umask; a replacement starts private and then takes the old
    // file's mode, so nobody can open it in between who could not read the old.
    const mode_t mode = existing ? 0600 : 0666;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = temporary_name(name);
        const SignalsHeld held;
        fd_ = UniqueFd(::openat(directory_.get(), temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (fd_.get() < 0) {
            if (errno == EEXIST) continue;
            return errno;
        }
        removal_slot_ = arm_removal(absolute(directory) + "/" + temp);
        temp_name_ = std::move(temp);
        target_name_ = name;
        replaces_ = true;
        break;
    }
    if (fd_.get() < 0) return EEXIST;
    if (existing) {
        if (const int error = take_over_identity(fd_.get(), *existing)) {
            abort();
            return error;
        }
    }
    return 0;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      directory_(std::move(other.directory_)),
      temp_name_(std::exchange(other.temp_name_, {})),
      target_name_(std::move(other.target_name_)),
      removal_slot_(std::exchange(other.removal_slot_, -1)),
      options_(other.options_),
      replaces_(other.replaces_),
      writeback_(other.writeback_) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
    if (this != &other) {
        abort();
        fd_ = std::move(other.fd_);
        directory_ = std::move(other.directory_);
        temp_name_ = std::exchange(other.temp_name_, {});
        target_name_ = std::move(other.target_name_);
        removal_slot_ = std::exchange(other.removal_slot_, -1);
        options_ = other.options_;
        replaces_ = other.replaces_;
        writeback_ = other.writeback_;
    }
    return *this;
}

OutputFile::~OutputFile() { abort(); }

int OutputFile::write(std::span<const uint8_t> bytes) noexcept {
    if (fd_.get() < 0) return EBADF;
    if (const int error = write_all(fd_.get(), bytes)) return error;
    if (replaces_) writeback_.wrote(fd_.get(), bytes.size());
    return 0;
}

int OutputFile::write_at(std::span<const uint8_t> bytes, uint64_t offset) noexcept {
    if (fd_.get() < 0) return EBADF;
    if (!replaces_) return ESPIPE;
    return write_all_at(fd_.get(), bytes, offset);
}

int OutputFile::read_at(std::span<uint8_t> out, uint64_t offset) noexcept {
    if (fd_.get() < 0) return EBADF;
    if (!replaces_) return ESPIPE;
    return read_all_at(fd_.get(), out, offset);
}

int OutputFile::commit() noexcept {
    if (fd_.get() < 0) return EBADF;
    if (replaces_) return commit_temporary();
    int error = options_.durable ? sync_in_place(fd_.get()) : 0;
    if (::close(fd_.release()) != 0 && error == 0) error = errno;
    return error;
}

int OutputFile::commit_temporary() noexcept {
    int error = 0;
    if (options_.durable && ::fsync(fd_.get()) != 0) error = errno;
    if (::close(fd_.release()) != 0 && error == 0) error = errno;
    if (error == 0) {
        const SignalsHeld held;
        error = rename_into_place(directory_.get(), temp_name_.c_str(), target_name_.c_str(), options_.exclusive);
        if (error == 0) {
            disarm_removal(std::exchange(removal_slot_, -1));
            temp_name_.clear();
        }
    }
    if (error != 0) {
        abort();
        return error;
    }
    // The rename is in the directory, which must reach the disk too. If it
    // cannot, the new file is already in place, and the caller hears of it.
    if (options_.durable && ::fsync(directory_.get()) != 0) error = errno;
    directory_.reset();
    return error;
}

void OutputFile::abort() noexcept {
    fd_.reset();
    if (temp_name_.empty()) return;
    const SignalsHeld held;
    ::unlinkat(directory_.get(), temp_name_.c_str(), 0);
    disarm_removal(std::exchange(removal_slot_, -1));
    temp_name_.clear();
}

}  // namespace kiv::files
