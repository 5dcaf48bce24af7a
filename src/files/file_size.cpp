/*
 * Looks at an open descriptor with fstat(). open_input() opens the path first and then measures
 * that same descriptor, so kind and size belong to the file it opened, even if the path is renamed
 * meanwhile.
 */
#include "files/file_size.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>

namespace kiv::files {

int file_size(int fd, FileSize& out) noexcept {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    const bool regular = S_ISREG(st.st_mode);
    out.kind = regular ? FileKind::Regular : S_ISDIR(st.st_mode) ? FileKind::Directory : FileKind::Other;
    out.size = regular ? static_cast<uint64_t>(st.st_size) : 0;
    constexpr int64_t NS = 1'000'000'000;
    const auto seconds = static_cast<int64_t>(st.st_mtim.tv_sec);
    out.modified_ns.reset();
    // One second is kept clear at each end so that adding tv_nsec cannot overflow: INT64_MAX / NS
    // is 9223372036, so 9223372035 is the last second accepted.
    if (seconds >= INT64_MIN / NS + 1 && seconds <= INT64_MAX / NS - 1) out.modified_ns = seconds * NS + st.st_mtim.tv_nsec;
    return 0;
}

std::optional<OpenedInput> open_input(const char* path, int extra_flags, int& error, int folder) noexcept {
    OpenedInput opened{UniqueFd(::openat(folder, path, O_RDONLY | O_CLOEXEC | extra_flags)), {}};
    error = opened.fd.get() < 0 ? errno : file_size(opened.fd.get(), opened.found);
    if (error == 0 && opened.found.kind == FileKind::Directory) error = EISDIR;
    if (error != 0) return std::nullopt;
    return opened;
}

}  // namespace kiv::files
