// Writes the prefix of a container (everything before the checksum) piece by
// piece into a sink: a hash, a growing byte string or caller memory. Keeping
// the layout in one place means hashing, serializing and preparing can never
// disagree about it.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "format/binary_format.hpp"
#include "format/sha256.hpp"

namespace kiv::prefix {

inline std::array<uint8_t, 8> le64(uint64_t v) {
    std::array<uint8_t, 8> out{};
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
    return out;
}

// 12 + M + 8 + D. The caller has checked M against MAX_METADATA_LENGTH.
inline uint64_t size(std::string_view metadata_text, const Bytes& data) {
    return 20 + static_cast<uint64_t>(metadata_text.size()) + data.size();
}

inline std::span<const uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// `metadata_text` must be the canonical text of record.metadata() and at
// most MAX_METADATA_LENGTH bytes long.
template <class Sink>
void write(Sink& sink, const KivBinaryFormat& record, std::string_view metadata_text) {
    const uint16_t algorithm_id = id(record.algorithm());
    const auto m = static_cast<uint32_t>(metadata_text.size());
    const std::array<uint8_t, 12> header{
        record.magic()[0], record.magic()[1], record.magic()[2], record.magic()[3],
        record.version(),
        static_cast<uint8_t>(algorithm_id), static_cast<uint8_t>(algorithm_id >> 8),
        record.flags().bits(),
        static_cast<uint8_t>(m), static_cast<uint8_t>(m >> 8), static_cast<uint8_t>(m >> 16),
        static_cast<uint8_t>(m >> 24),
    };
    sink.put(header);
    sink.put(as_bytes(metadata_text));
    sink.put(le64(record.data().size()));
    sink.put(record.data());
}

struct HashSink {
    Sha256 hash;
    void put(std::span<const uint8_t> bytes) { hash.update(bytes); }
};

// Appends to a byte string whose capacity the caller has reserved.
struct AppendSink {
    Bytes& out;
    void put(std::span<const uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
    std::span<const uint8_t> written() const { return out; }
};

// Copies into caller memory known to be large enough.
struct MemorySink {
    std::span<uint8_t> out;
    size_t pos = 0;
    void put(std::span<const uint8_t> bytes) {
        if (!bytes.empty()) std::memcpy(out.data() + pos, bytes.data(), bytes.size());
        pos += bytes.size();
    }
    std::span<const uint8_t> written() const { return out.first(pos); }
};

}  // namespace kiv::prefix
