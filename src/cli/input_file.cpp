#include "input_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "files/regular_file.hpp"

namespace kiv::cli {

std::optional<InputFile> InputFile::open(const std::string& path, std::string& error, bool any_kind) {
    if (path == "-") return standard_input();
    files::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
        error = std::strerror(EISDIR);
        return std::nullopt;
    }
    const bool regular = S_ISREG(st.st_mode);
    if (!regular && !any_kind) {
        error = files::NOT_REGULAR_FILE_TEXT;
        return std::nullopt;
    }
    // Tells the kernel to read ahead generously; a hint, so its failure does not matter.
    if (regular) (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return InputFile(std::move(fd), regular, regular ? static_cast<uint64_t>(st.st_size) : 0);
}

InputFile InputFile::standard_input() {
    struct stat st {};
    const bool regular = ::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode);
    // Duplicated so that closing this object leaves descriptor 0 alone.
    return InputFile(files::UniqueFd(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)), regular, 0, true);
}

ptrdiff_t InputFile::read(std::span<uint8_t> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd_.get(), buffer.data(), buffer.size());
        if (n >= 0 || errno != EINTR) return n;
    }
}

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

ChunkBuffer::ChunkBuffer() : data_(static_cast<uint8_t*>(std::aligned_alloc(4096, SIZE))) {
    if (!data_) throw std::bad_alloc();
}

}  // namespace kiv::cli
