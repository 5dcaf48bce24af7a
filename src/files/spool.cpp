/*
 * Keeps a payload until its length is known, then puts the head before it. begin() chooses the
 * storage, and append() and drain() read that choice back from own_, which holds no descriptor
 * when the payload lies in the output itself. append() writes by offset with length_ as its
 * cursor, so the output's position is not moved until drain().
 */
#include "files/spool.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "files/io.hpp"

namespace kiv::files {
namespace {

// A file with no name, gone with its descriptor: O_TMPFILE, or where the
// file system has none, a random name removed at once.
int unnamed_file(UniqueFd& out) {
    const char* directory = std::getenv("TMPDIR");
    if (directory == nullptr || *directory == '\0') directory = "/tmp";
    out = UniqueFd(::open(directory, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (out.get() >= 0) return 0;
    // These errors lead to the named fallback; others, such as ENOENT for a missing directory, are
    // returned.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return errno;
    std::string name = std::string(directory) + "/.kiv-spool-XXXXXX";
    out = UniqueFd(::mkostemp(name.data(), O_CLOEXEC));
    if (out.get() < 0) return errno;
    ::unlink(name.c_str());
    return 0;
}

}  // namespace

std::optional<Spool> Spool::begin(const OutputFile& out, uint64_t reserve, int& error) {
    UniqueFd own;
    error = out.replaces() ? 0 : unnamed_file(own);
    if (error != 0) return std::nullopt;
    return Spool(std::move(own), reserve);
}

int Spool::append(const OutputFile& out, std::span<const uint8_t> bytes) noexcept {
    const int error = own_.get() >= 0 ? write_all_at(own_.get(), bytes, length_)
                                      : write_all_at(out.fd(), bytes, reserve_ + length_);
    // Only a complete write counts, so an append after a failure starts at the same offset again.
    if (error == 0) length_ += bytes.size();
    return error;
}

int Spool::drain(OutputFile& out, std::span<const uint8_t> head, std::span<uint8_t> buffer,
                 const std::function<bool(std::span<const uint8_t>)>& observe) {
    // An empty buffer would give empty pieces, and the loop below would never advance.
    if (head.size() != reserve_ || buffer.empty()) return EINVAL;
    const bool in_output = own_.get() < 0;
    const int source = in_output ? out.fd() : own_.get();
    const uint64_t start = in_output ? reserve_ : 0;
    if (const int error = in_output ? out.write_at(head, 0) : out.write(head)) return error;
    for (uint64_t done = 0; done < length_;) {
        const auto piece = buffer.first(static_cast<size_t>(std::min<uint64_t>(buffer.size(), length_ - done)));
        if (const int error = read_all_at(source, piece, start + done)) return error;
        if (!observe(piece)) return ECANCELED;
        if (!in_output) {
            if (const int error = out.write(piece)) return error;
        }
        done += piece.size();
    }
    own_.reset();
    // The calls by offset did not move the position; with a head of 64 bytes and a payload of
    // 1000, the next write() must land at 1064.
    if (in_output && ::lseek(out.fd(), static_cast<off_t>(reserve_ + length_), SEEK_SET) < 0) return errno;
    return 0;
}

}  // namespace kiv::files
