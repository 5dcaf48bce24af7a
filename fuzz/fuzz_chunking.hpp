// Cuts an input into chunks whose sizes follow from the input itself, so a
// saved crash input replays with the very same chunks. Sizes run from 0 (an
// empty feed) up to a few hundred bytes, with an occasional whole rest.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>

namespace fuzz {

class Chunker {
public:
    explicit Chunker(std::span<const uint8_t> input) {
        uint64_t h = 1469598103934665603ull;  // FNV-1a
        for (uint8_t b : input) h = (h ^ b) * 1099511628211ull;
        rng_.seed(static_cast<std::mt19937::result_type>(h ^ (h >> 32)));
    }

    // The size of the next chunk, at most `left`.
    size_t next(size_t left) {
        const uint32_t r = rng_();
        size_t n;
        switch (r % 8) {
            case 0: n = 0; break;
            case 1: n = 1; break;
            case 2: n = left; break;
            default: n = (r >> 8) % 300; break;
        }
        return n < left ? n : left;
    }

private:
    std::mt19937 rng_;
};

}  // namespace fuzz
