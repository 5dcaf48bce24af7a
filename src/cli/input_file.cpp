/*
 * Opens a named file or standard input and reads it through its descriptor into memory the caller
 * provides. Both ways of opening yield an InputFile that owns its descriptor, and read_full loops
 * over read, which loops over the system call. ChunkBuffer is the 4096-aligned block that callers
 * hand to those reads.
 */
#include "input_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "files/file_size.hpp"
#include "files/regular_file.hpp"

namespace kiv::cli {

std::optional<InputFile> InputFile::open(const std::string& path, std::string& error, bool any_kind) {
    if (path == "-") return standard_input();
    int error_number = 0;
    auto opened = files::open_input(path.c_str(), 0, error_number);
    if (!opened) {
        error = std::strerror(error_number);
        return std::nullopt;
    }
    const bool regular = opened->found.kind == files::FileKind::Regular;
    if (!regular && !any_kind) {
        error = files::NOT_REGULAR_FILE_TEXT;
        return std::nullopt;
    }
    // Tells the kernel to read ahead generously; a hint, so its failure does not matter.
    if (regular) (void)::posix_fadvise(opened->fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return InputFile(std::move(opened->fd), regular, opened->found.size);
}

InputFile InputFile::standard_input() {
    files::FileSize found;
    // A failed size query counts as not regular. The size handed on is 0, as known_size() gives
    // none for standard input anyway.
    const bool regular = files::file_size(STDIN_FILENO, found) == 0 && found.kind == files::FileKind::Regular;
    // Duplicated so that closing this object leaves descriptor 0 alone.
    return InputFile(files::UniqueFd(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)), regular, 0, true);
}

ptrdiff_t InputFile::read(std::span<uint8_t> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
        // An interrupted call has read nothing, so it is repeated rather than reported.
        if (n >= 0 || errno != EINTR) return n;
    }
}

// One read of a pipe may return far less than was asked for; here a short count means the input
// ended.
ptrdiff_t InputFile::read_full(std::span<uint8_t> buffer) {
    size_t done = 0;
    while (done < buffer.size()) {
        const ptrdiff_t n = read(buffer.subspan(done));
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ptrdiff_t>(done);
}

void ChunkBuffer::Free::operator()(uint8_t* p) const noexcept { std::free(p); }

// aligned_alloc needs a size that is a multiple of the alignment: 1048576 is 256 times 4096. Its
// memory goes back through free, hence the Free deleter.
ChunkBuffer::ChunkBuffer() : data_(static_cast<uint8_t*>(std::aligned_alloc(4096, SIZE))) {
    if (!data_) throw std::bad_alloc();
}

}  // namespace kiv::cli
