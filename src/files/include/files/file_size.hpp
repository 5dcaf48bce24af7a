// The size a file is read against, taken from its descriptor: the one way
// the kiv program and the Python module learn it. A reader given this size
// tells a file that grew or shrank while it was read (kiv::SIZE_CHANGED_TEXT)
// by finding more or fewer bytes than it; a file of any other kind has no
// size to go by, and is read by the container's own lengths.
#pragma once

#include <fcntl.h>

#include <cstdint>
#include <optional>

#include "files/unique_fd.hpp"

namespace kiv::files {

enum class FileKind { Regular, Directory, Other };

struct FileSize {
    FileKind kind = FileKind::Other;
    // A regular file's size in bytes; 0 for any other kind.
    uint64_t size = 0;
    // The last modification, in nanoseconds since the epoch; nullopt for a
    // time past what 64 bits of nanoseconds reach (about 292 years either side).
    std::optional<int64_t> modified_ns;

    // The bytes from `position` to a regular file's end (0 for a position
    // outside it); nullopt for any other kind.
    std::optional<uint64_t> left_from(int64_t position) const noexcept {
        if (kind != FileKind::Regular) return std::nullopt;
        if (position < 0 || static_cast<uint64_t>(position) > size) return 0;
        return size - static_cast<uint64_t>(position);
    }
};

// What the file open at `fd` is, and its size now: 0, or the errno value of
// the failure.
[[nodiscard]] int file_size(int fd, FileSize& out) noexcept;

struct OpenedInput {
    UniqueFd fd;
    FileSize found;  // when opened
};

// Opens `path` read-only (with `extra_flags` besides O_RDONLY | O_CLOEXEC)
// and takes its size there; a directory is refused with EISDIR. On failure
// returns nullopt with `error` set to the errno value. A relative `path` is
// looked up from the folder open as `folder` (by default the working one).
std::optional<OpenedInput> open_input(const char* path, int extra_flags, int& error,
                                      int folder = AT_FDCWD) noexcept;

}  // namespace kiv::files
