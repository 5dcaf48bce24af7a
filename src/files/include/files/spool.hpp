// A payload of unknown length (standard input, a pipe, a file object),
// stored until its length is known, for a container whose head states the
// length before the payload. Where the output is a temporary file, the
// payload is stored in that file already at its place after the head, so it
// is written once; an output written in place (a FIFO, a device) gets an
// unnamed temporary file of its own, in $TMPDIR (or /tmp).
//
// Every call returns 0 or the errno value of its failure. The OutputFile a
// spool was begun on is passed again to each call (it may move in between).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "files/output_file.hpp"
#include "files/unique_fd.hpp"

namespace kiv::files {

class Spool {
public:
    // A spool for `out`, leaving room for a head of `reserve` bytes.
    static std::optional<Spool> begin(const OutputFile& out, uint64_t reserve, int& error);

    // Stores `bytes` after those stored so far.
    [[nodiscard]] int append(const OutputFile& out, std::span<const uint8_t> bytes) noexcept;
    uint64_t length() const noexcept { return length_; }

    // Puts `head` (exactly the `reserve` bytes begun with, else EINVAL) and
    // then the stored bytes into `out`, in order, handing each piece of the
    // stored bytes (buffer.size() at most) to `observe` before it reaches
    // `out`; `out`'s position is left after them. `observe` returns false
    // to stop, and drain() then returns ECANCELED. Call once.
    [[nodiscard]] int drain(OutputFile& out, std::span<const uint8_t> head, std::span<uint8_t> buffer,
                            const std::function<bool(std::span<const uint8_t>)>& observe);

private:
    Spool(UniqueFd own, uint64_t reserve) : own_(std::move(own)), reserve_(reserve) {}

    UniqueFd own_;  // the unnamed file, when not in the output's
    uint64_t reserve_;
    uint64_t length_ = 0;
};

}  // namespace kiv::files
