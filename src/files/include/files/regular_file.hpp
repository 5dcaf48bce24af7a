// Opening a file that must be a regular one, for reading.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "files/unique_fd.hpp"

namespace kiv::files {

// The text for a path that names a FIFO, a device or a socket.
inline constexpr const char* NOT_REGULAR_FILE_TEXT = "not a regular file";

struct OpenedFile {
    UniqueFd fd;
    uint64_t size;  // when opened
};

// Opens `path` read-only and refuses anything but a regular file ("Is a
// directory", NOT_REGULAR_FILE_TEXT). Opened without blocking, so a FIFO with
// no writer is refused at once instead of waiting for one; the flag means
// nothing to a regular file's reads. On failure returns nullopt and sets
// `error` to the system's text.
inline std::optional<OpenedFile> open_regular_file(const char* path, std::string& error) {
    UniqueFd fd(::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(st.st_mode)) {
        error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : NOT_REGULAR_FILE_TEXT;
        return std::nullopt;
    }
    return OpenedFile{std::move(fd), static_cast<uint64_t>(st.st_size)};
}

}  // namespace kiv::files
