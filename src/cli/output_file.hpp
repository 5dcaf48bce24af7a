// Where a command's output goes: a temporary file beside OUT that becomes
// OUT only by commit(), an atomic rename once everything has been written
// and checked. Until then OUT, if it exists, is untouched; the temporary
// file is removed when the object is destroyed uncommitted, and also when
// the program is killed by a signal while writing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "files/unique_fd.hpp"
#include "files/writeback.hpp"

namespace kiv::cli {

class TempOutput {
public:
    // Creates the temporary file in OUT's directory (so the rename stays on
    // one file system), with the permissions a new file would get. On
    // failure returns nullopt and sets `error`.
    static std::optional<TempOutput> create(const std::string& out_path, std::string& error);
    TempOutput(TempOutput&& other) noexcept;
    TempOutput& operator=(TempOutput&& other) noexcept;
    ~TempOutput();

    // Writes all of `bytes` at the current position, or at `offset`; false with errno set.
    bool write(std::span<const uint8_t> bytes);
    bool write_at(std::span<const uint8_t> bytes, uint64_t offset);
    // Reads exactly buffer.size() bytes at `offset`; false with errno set (EIO for a short read).
    bool read_at(std::span<uint8_t> buffer, uint64_t offset);

    // Closes the file and renames it to OUT; false with errno set, the
    // temporary file then removed.
    bool commit();

private:
    TempOutput(files::UniqueFd fd, std::string temp_path, std::string out_path);
    void discard() noexcept;

    files::UniqueFd fd_;
    files::WritebackPacer writeback_;
    std::string temp_path_;
    std::string out_path_;
};

// Writes all of `bytes` to `fd`, retrying short writes; false with errno set.
bool write_all(int fd, std::span<const uint8_t> bytes);

// Installs the handlers that remove a pending temporary file when a fatal
// signal arrives, and makes a file-size limit show as a write error (EFBIG)
// rather than killing the program. Call once, first thing.
void install_signal_cleanup();

}  // namespace kiv::cli
