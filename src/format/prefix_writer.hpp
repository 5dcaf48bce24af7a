// Writes the prefix of a container (everything before the checksum) piece by
// piece into a sink: a hash, a growing byte string or caller memory. Keeping
// the layout in one place means hashing, serializing and preparing can never
// disagree about it.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "format/container_layout.hpp"
#include "format/binary_format.hpp"
#include "format/sha256.hpp"
#include "fixed_fields.hpp"

namespace kiv::prefix {

// Everything before the data: 12 + M + 8. The caller has checked M against
// MAX_METADATA_LENGTH.
inline uint64_t head_size(std::string_view metadata_text) {
    return layout::offset_of(layout::DATA, metadata_text.size(), 0);
}

// 12 + M + 8 + D.
inline uint64_t size(std::string_view metadata_text, uint64_t data_length) {
    return layout::offset_of(layout::CHECKSUM, metadata_text.size(), data_length);
}

// The head: header, metadata text and data length, everything that comes
// before the data. `header` holds every field but M, which is the length of
// `metadata_text`: the canonical text of the metadata, at most
// MAX_METADATA_LENGTH bytes long.
template <class Sink>
void write_head(Sink& sink, ContainerHeader header, std::string_view metadata_text, uint64_t data_length) {
    header.metadata_length = static_cast<uint32_t>(metadata_text.size());
    std::array<uint8_t, HEADER_SIZE> fixed;
    write_header(header, fixed);
    sink.put(fixed);
    sink.put(as_bytes(metadata_text));
    std::array<uint8_t, DATA_LENGTH_SIZE> length_field;
    write_data_length(data_length, length_field);
    sink.put(length_field);
}

// The header fields (all but M) of the container a record is written as.
inline ContainerHeader header_of(const KivBinaryFormat& record) {
    return ContainerHeader{record.magic(), record.version(), id(record.algorithm()), record.flags(), 0};
}

// `metadata_text` as for write_head.
template <class Sink>
void write(Sink& sink, const KivBinaryFormat& record, std::string_view metadata_text) {
    write_head(sink, header_of(record), metadata_text, record.data().size());
    sink.put(record.data());
}

// Feeds a hash. Small pieces (the header, a short metadata text, the data
// length) are gathered and fed together: each call into the hash costs more
// than copying a few dozen bytes.
class HashSink {
public:
    void put(std::span<const uint8_t> bytes) {
        if (bytes.empty()) return;
        if (bytes.size() > pending_.size() - used_) {
            flush();
            if (bytes.size() > pending_.size()) {
                hash_.update(bytes);
                return;
            }
        }
        std::memcpy(pending_.data() + used_, bytes.data(), bytes.size());
        used_ += bytes.size();
    }
    Digest final() {
        flush();
        return hash_.final();
    }
    void final_to(std::span<uint8_t, CHECKSUM_SIZE> out) {
        flush();
        hash_.final_to(out);
    }

private:
    void flush() {
        hash_.update({pending_.data(), used_});
        used_ = 0;
    }

    Sha256 hash_;
    std::array<uint8_t, 256> pending_;
    size_t used_ = 0;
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

// A payload of COPY_WHILE_HASHING_FROM bytes or more is copied and hashed in
// one pass, COPY_PIECE_SIZE bytes at a time, each piece hashed right after it
// is copied (from the cache); a smaller one is copied and hashed apart. The
// sizes were chosen by measurement (docs/benchmarks.md, "Tuned sizes").
inline constexpr size_t COPY_WHILE_HASHING_FROM = size_t{16} << 10;
inline constexpr size_t COPY_PIECE_SIZE = size_t{4} << 10;

// Copies `bytes` through `sink` and feeds `hash` the copy, piece by piece.
template <class Sink>
void put_hashing(Sink& sink, HashSink& hash, std::span<const uint8_t> bytes) {
    for (size_t at = 0; at < bytes.size(); at += COPY_PIECE_SIZE) {
        const auto piece = bytes.subspan(at, std::min(COPY_PIECE_SIZE, bytes.size() - at));
        sink.put(piece);
        hash.put(sink.written().last(piece.size()));
    }
}

// Writes through `Inner` and hashes what it wrote, as it writes it.
template <class Inner>
class HashingSink {
public:
    explicit HashingSink(Inner& inner) : inner_(inner) {}
    void put(std::span<const uint8_t> bytes) { put_hashing(inner_, hash_, bytes); }
    std::span<const uint8_t> written() const { return inner_.written(); }
    void final_to(std::span<uint8_t, CHECKSUM_SIZE> out) { hash_.final_to(out); }

private:
    Inner& inner_;
    HashSink hash_;
};

}  // namespace kiv::prefix
