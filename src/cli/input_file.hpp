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
    // Opens `path` for reading. Refuses a directory ("Is a directory") and,
    // unless `any_kind` is set, anything but a regular file (a container is
    // read against the size it has when opened). On failure returns nullopt
    // and sets `error` to the message.
    static std::optional<InputFile> open(const std::string& path, std::string& error, bool any_kind = false);
    // Standard input, of any kind.
    static InputFile standard_input();

    bool is_regular() const noexcept { return regular_; }
    // The size when opened; meaningful for a regular file only.
    uint64_t size() const noexcept { return size_; }

    // Up to buffer.size() bytes; 0 at the end; -1 with errno set on failure.
    ptrdiff_t read(std::span<uint8_t> buffer);
    // Reads until `buffer` is full or the input ends; the count, or -1 with errno.
    ptrdiff_t read_full(std::span<uint8_t> buffer);

private:
    InputFile(files::UniqueFd fd, bool regular, uint64_t size) : fd_(std::move(fd)), regular_(regular), size_(size) {}
    files::UniqueFd fd_;
    bool regular_;
    uint64_t size_;
};

// The fixed-size buffer every command reads through: with the metadata, the
// only memory a command needs, whatever the file size.
class ChunkBuffer {
public:
    // Chosen by measurement (docs/benchmarks.md, "Tuned sizes").
    static constexpr size_t SIZE = size_t{1} << 20;
    ChunkBuffer();
    std::span<uint8_t> all() noexcept { return {data_.get(), SIZE}; }

private:
    struct Free { void operator()(uint8_t* p) const noexcept; };
    std::unique_ptr<uint8_t, Free> data_;
};

}  // namespace kiv::cli
