// Starts writing a file back to its disk while it is still being written.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <cstdint>

namespace kiv::files {

// A container is written to a temporary file that is renamed over its target
// at the end, and a file system may write the whole file back at that moment
// (ext4 does, when the target exists), so that the rename waits for all of
// it. Asking the kernel to start writeback every few MiB overlaps it with the
// hashing and writing instead, and keeps the dirty pages of a large container
// few. Only a hint: a failed write still shows when the file is closed.
class WritebackPacer {
public:
    // Call after `count` more bytes were written to `fd`.
    void wrote(int fd, size_t count) noexcept {
        since_last_ += count;
        if (since_last_ < STEP) return;
        since_last_ = 0;
        (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);  // the whole file, pages not yet sent
    }

private:
    static constexpr uint64_t STEP = uint64_t{8} << 20;
    uint64_t since_last_ = 0;
};

}  // namespace kiv::files
