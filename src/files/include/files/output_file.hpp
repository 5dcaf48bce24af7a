// The one way the kiv program and the Python module write a file by name.
//
// What is at the path decides how it is written:
// - a regular file, or nothing: a temporary file beside it (created with
//   O_EXCL under a random name, so never through a symbolic link) receives
//   the bytes and becomes the file only by commit(): given the existing
//   file's mode, owner and group (owner and group where the process may; a
//   set-user-ID or set-group-ID bit is kept only with its owner and group),
//   synced, renamed over the path, and the directory synced. A new file gets
//   the mode any new file gets there (0666 less the umask, or the
//   directory's default ACL), applied by the kernel as it creates the
//   temporary file: the process umask is neither read nor changed. Until
//   commit() returns, the path shows the old file (or none), whole; after,
//   the new one, whole, even across a crash or a power loss.
// - a symbolic link: followed to the file it finally points to, which is then
//   written as above in its own directory; the link stays a link. A link
//   that points nowhere gets its file created, as open(2) would.
// - a FIFO, a character or block device or a socket: written in place, with
//   no temporary file and no rename (a socket is connected to as a Unix
//   stream socket). What was written stays written whatever follows.
// - a directory: refused with EISDIR.
//
// Every call returns 0 or the errno value of its failure. One object is used
// by one thread at a time; its calls block, and none touches the process's
// umask, signal handlers or working directory. See pending_removal.hpp for
// the temporary file and fatal signals.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "files/unique_fd.hpp"
#include "files/writeback.hpp"

namespace kiv::files {

struct OutputOptions {
    // Sync the file and its directory in commit(). Without it the result is
    // the same for every reader while the system runs, but a power loss may
    // leave the old file, the new one or an empty or partial one.
    bool durable = true;
    // Refuse (EEXIST) when anything, even a dangling symbolic link, is at the
    // path: at open(), and again, atomically, at commit(), as open(2) with
    // O_CREAT | O_EXCL would.
    bool exclusive = false;
};

class OutputFile {
public:
    // Prepares writing `path`: the temporary file created, or the file in
    // place opened for writing (a FIFO's open waits for a reader, as
    // open(2) does). On failure returns nullopt with `error` set.
    static std::optional<OutputFile> open(const std::string& path, const OutputOptions& options, int& error);
    // Writes to the open descriptor `fd` (standard output, say) in place,
    // whatever it is: through a duplicate of it, which commit() and abort()
    // close; `fd` itself stays open. `options.exclusive` does not apply.
    static std::optional<OutputFile> of_descriptor(int fd, const OutputOptions& options, int& error);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;
    // An object not committed is aborted.
    ~OutputFile();

    // True when the bytes go to a temporary file that commit() renames;
    // false when they go to the target in place.
    bool replaces() const noexcept { return replaces_; }
    // The descriptor written to: the temporary file's or the target's. The
    // object keeps it; valid until commit() or abort().
    int fd() const noexcept { return fd_.get(); }

    // All of `bytes`, at the file's position.
    [[nodiscard]] int write(std::span<const uint8_t> bytes) noexcept;
    // All of `bytes` at `offset`, and exactly out.size() bytes from
    // `offset`, without moving the position: a temporary file only (ESPIPE
    // in place).
    [[nodiscard]] int write_at(std::span<const uint8_t> bytes, uint64_t offset) noexcept;
    [[nodiscard]] int read_at(std::span<uint8_t> out, uint64_t offset) noexcept;

    // Finishes the output: a temporary file synced (when durable), closed,
    // renamed over the target and its directory synced; a target in place
    // synced where it can be, and closed. Errors from close() count, since
    // some file systems report a failed write only there. On failure the
    // temporary file is removed and the target left as it was.
    [[nodiscard]] int commit() noexcept;
    // Gives up: the temporary file closed and removed, the target untouched.
    // In place, what was written stays written. Nothing after commit().
    void abort() noexcept;

private:
    OutputFile() = default;
    int open_temporary(const std::string& directory, const std::string& name, const struct stat* existing);
    int commit_temporary() noexcept;

    UniqueFd fd_;
    UniqueFd directory_;        // of the temporary file and the target
    std::string temp_name_;     // in directory_; empty in place and once done
    std::string target_name_;   // in directory_
    int removal_slot_ = -1;
    OutputOptions options_;
    bool replaces_ = false;
    WritebackPacer writeback_;
};

}  // namespace kiv::files
