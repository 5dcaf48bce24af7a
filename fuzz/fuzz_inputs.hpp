// Ways of turning fuzz input into something the container code gets further
// with, shared by the harnesses.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "algorithm/algorithm.hpp"
#include "format/binary_format.hpp"
#include "format/sha256.hpp"

namespace fuzz {

// Every registered algorithm id, in ascending order.
inline const std::vector<uint16_t>& registered_ids() {
    static const auto ids = [] {
        std::vector<uint16_t> out;
        for (uint32_t v = 0; v <= 0xFFFF; ++v)
            if (kiv::from_id(static_cast<uint16_t>(v))) out.push_back(static_cast<uint16_t>(v));
        return out;
    }();
    return ids;
}

// Runs `check` on the input as given and, when it is long enough to end in
// a checksum, again with its last 32 bytes replaced by the digest of
// everything before them: a random mutation almost never keeps the checksum
// right, which would stop a reader at the checksum every time.
template <class Check>
void as_given_and_resealed(std::span<const uint8_t> input, Check check) {
    check(input);
    if (input.size() < kiv::MIN_CONTAINER_SIZE) return;
    std::vector<uint8_t> resealed(input.begin(), input.end());
    const auto digest = kiv::Sha256::of(std::span(resealed).first(resealed.size() - kiv::CHECKSUM_SIZE));
    std::copy(digest.begin(), digest.end(), resealed.end() - kiv::CHECKSUM_SIZE);
    check(std::span<const uint8_t>(resealed));
}

}  // namespace fuzz
