// A file opened for reading in pieces, with the size it had when opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "files/unique_fd.hpp"

namespace kiv::cli {

class InputFile {
public:
    // Opens `path` for reading: standard input for "-" (never a file of
    // that name; "./-" is one), of any kind. Refuses a directory ("Is a
    // directory") and, unless `any_kind` is set, a named file that is not a
    // regular file (a container is read against the size it has when
    // opened). On failure returns nullopt and sets `error` to the message.
    static std::optional<InputFile> open(const std::string& path, std::string& error, bool any_kind = false);
    // Standard input, of any kind.
    static InputFile standard_input();

    bool is_regular() const noexcept { return regular_; }
    // The size when opened; meaningful for a regular file only.
    uint64_t size() const noexcept { return size_; }
    // The size to read a container against: a named regular file's, or
    // none (standard input, which may not start at its beginning, and a
    // pipe), for a reader that goes by the container's own lengths.
    std::optional<uint64_t> known_size() const noexcept {
        return regular_ && !standard_input_ ? std::optional(size_) : std::nullopt;
    }

    // Up to buffer.size() bytes; 0 at the end; -1 with errno set on failure.
    ptrdiff_t read(std::span<uint8_t> buffer);
    // Reads until `buffer` is full or the input ends; the count, or -1 with errno.
    ptrdiff_t read_full(std::span<uint8_t> buffer);

private:
    InputFile(files::UniqueFd fd, bool regular, uint64_t size, bool standard_input = false)
        : fd_(std::move(fd)), regular_(regular), size_(size), standard_input_(standard_input) {}
    files::UniqueFd fd_;
    bool regular_;
    uint64_t size_;
    bool standard_input_;
};

// How messages name an input: "standard input" for "-".
inline std::string input_label(const std::string& path) { return path == "-" ? "standard input" : path; }

// The fixed-size buffer every command reads through: with the metadata, the
// only memory a command needs, whatever the file size.
class ChunkBuffer {
public:
    // Measured on 1 GiB from the page cache: 64 KiB to 4 MiB cost the same
    // CPU time within noise for verify; pack and unpack spend least system
    // time from 1 MiB on; peak memory is 6.3, 7.0 and 10 MiB for 64 KiB,
    // 1 MiB and 4 MiB.
    static constexpr size_t SIZE = size_t{1} << 20;
    ChunkBuffer();
    std::span<uint8_t> all() noexcept { return {data_.get(), SIZE}; }

private:
    struct Free { void operator()(uint8_t* p) const noexcept; };
    std::unique_ptr<uint8_t, Free> data_;
};

}  // namespace kiv::cli
