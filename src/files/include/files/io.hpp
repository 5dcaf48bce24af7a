// Whole reads and writes over one descriptor, retried across short counts
// and EINTR. Each returns 0, or the errno value of the failure.
#pragma once

#include <cstdint>
#include <span>

namespace kiv::files {

// All of `bytes` at the descriptor's position.
[[nodiscard]] int write_all(int fd, std::span<const uint8_t> bytes) noexcept;
// All of `bytes` at `offset`; the descriptor's position does not move.
[[nodiscard]] int write_all_at(int fd, std::span<const uint8_t> bytes, uint64_t offset) noexcept;
// Exactly out.size() bytes from `offset` (EIO if the file ends first); the
// descriptor's position does not move.
[[nodiscard]] int read_all_at(int fd, std::span<uint8_t> out, uint64_t offset) noexcept;

}  // namespace kiv::files
