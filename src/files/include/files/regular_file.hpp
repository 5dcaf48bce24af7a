// Opening a file that must be a regular one, for reading.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "files/file_size.hpp"
#include "files/unique_fd.hpp"

namespace kiv::files {

// The text for a path that names a FIFO, a device or a socket.
inline constexpr const char* NOT_REGULAR_FILE_TEXT = "not a regular file";

struct OpenedFile {
    UniqueFd fd;
    uint64_t size;  // when opened
    std::optional<int64_t> modified_ns;  // as FileSize's, when opened
};

// Opens `path` read-only and refuses anything but a regular file ("Is a
// directory", NOT_REGULAR_FILE_TEXT). Opened without blocking, so a FIFO with
// no writer is refused at once instead of waiting for one; the flag means
// nothing to a regular file's reads. On failure returns nullopt and sets
// `error` to the system's text. `folder` as for open_input.
inline std::optional<OpenedFile> open_regular_file(const char* path, std::string& error, int folder = AT_FDCWD) {
    int error_number = 0;
    auto opened = open_input(path, O_NONBLOCK, error_number, folder);
    if (!opened) {
        error = std::strerror(error_number);
        return std::nullopt;
    }
    if (opened->found.kind != FileKind::Regular) {
        error = NOT_REGULAR_FILE_TEXT;
        return std::nullopt;
    }
    return OpenedFile{std::move(opened->fd), opened->found.size, opened->found.modified_ns};
}

}  // namespace kiv::files
