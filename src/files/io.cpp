/*
 * Repeats write(), pwrite() or pread() until the span is used up, cutting from its front what each
 * call moved; an empty span returns 0 without a system call.
 */
#include "files/io.hpp"

#include <unistd.h>

#include <cerrno>

namespace kiv::files {

int write_all(int fd, std::span<const uint8_t> bytes) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return 0;
}

int write_all_at(int fd, std::span<const uint8_t> bytes, uint64_t offset) noexcept {
    while (!bytes.empty()) {
        const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes = bytes.subspan(static_cast<size_t>(n));
        // The offset advances with the span: if 3000 of 8192 bytes go out at offset 100, the next
        // call writes 5192 bytes at 3100.
        offset += static_cast<uint64_t>(n);
    }
    return 0;
}

int read_all_at(int fd, std::span<uint8_t> out, uint64_t offset) noexcept {
    while (!out.empty()) {
        const ssize_t n = ::pread(fd, out.data(), out.size(), static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // The file ended with bytes still wanted; without this the loop could spin on a result of
        // 0.
        if (n == 0) return EIO;
        out = out.subspan(static_cast<size_t>(n));
        offset += static_cast<uint64_t>(n);
    }
    return 0;
}

}  // namespace kiv::files
