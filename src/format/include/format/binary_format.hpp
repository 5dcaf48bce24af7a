// The container record and its byte layout:
//
//   offset      width  content
//   0           4      magic 4B 49 56 01
//   4           1      version (1)
//   5           2      algorithm id, u16 little-endian
//   7           1      flags
//   8           4      M, metadata text length, u32 little-endian
//   12          M      metadata JSON text
//   12+M        8      D, data length, u64 little-endian
//   20+M        D      data
//   20+M+D      32     SHA-256 of everything before it
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "algorithm/algorithm.hpp"
#include "bytes/byte_writer.hpp"
#include "error/result.hpp"
#include "format/format_flags.hpp"
#include "metadata/metadata.hpp"

namespace kiv {

inline constexpr std::array<uint8_t, 4> CONTAINER_MAGIC{0x4B, 0x49, 0x56, 0x01};

// Whether `magic` is CONTAINER_MAGIC, compared as one word: comparing the
// arrays compiles to a call to memcmp, dearer than the rest of the check.
inline bool is_container_magic(const std::array<uint8_t, 4>& magic) noexcept {
    return load_le<uint32_t>(magic.data()) == load_le<uint32_t>(CONTAINER_MAGIC.data());
}
inline constexpr uint8_t CONTAINER_VERSION = 1;
// Where the header holds M.
inline constexpr size_t METADATA_LENGTH_OFFSET = 8;
// Widths of the fixed parts: the header up to and including M, the data
// length field D, and the checksum.
inline constexpr size_t HEADER_SIZE = 12;
inline constexpr size_t DATA_LENGTH_SIZE = 8;
inline constexpr size_t CHECKSUM_SIZE = 32;
// A container with empty metadata text and empty data.
inline constexpr size_t MIN_CONTAINER_SIZE = HEADER_SIZE + DATA_LENGTH_SIZE + CHECKSUM_SIZE;
// The metadata length field is 32 bits wide.
inline constexpr uint64_t MAX_METADATA_LENGTH = 0xFFFFFFFF;

using Digest = std::array<uint8_t, CHECKSUM_SIZE>;

class PreparedContainer;

class KivBinaryFormat {
    // Only this class can make an empty record; the key lets Result build
    // one in place all the same (from_bytes).
    class Key {
        friend class KivBinaryFormat;
        Key() = default;
    };

public:
    explicit KivBinaryFormat(Key) {}

    // The format's `new` (a C++ keyword, hence the name): version 1, empty
    // flags, checksum computed. Never fails, checks nothing.
    static KivBinaryFormat create(Algorithm algorithm, KivMetadata metadata, Bytes data);
    static KivBinaryFormat with_flags(Algorithm algorithm, FormatFlags flags, KivMetadata metadata, Bytes data);
    // The same as with_flags(), with the metadata that `make_metadata()`
    // returns made right where the record holds it, and the data copied from
    // `data` straight to where the record keeps it. A caller that makes the
    // parts for the record anyway (a face converting its arguments) spares
    // moving the metadata and, for a small container, allocating the data:
    // together a good part of building one.
    template <class MakeMetadata>
        requires std::is_invocable_r_v<KivMetadata, MakeMetadata>
    static KivBinaryFormat build_in_place(Algorithm algorithm, FormatFlags flags, MakeMetadata&& make_metadata,
                                          std::span<const uint8_t> data) {
        return KivBinaryFormat(algorithm, flags, std::forward<MakeMetadata>(make_metadata), data);
    }
    // Reads and checks a whole container; `bytes` may be any length.
    static Result<KivBinaryFormat> from_bytes(std::span<const uint8_t> bytes);

    const std::array<uint8_t, 4>& magic() const noexcept { return magic_; }
    uint8_t version() const noexcept { return version_; }
    Algorithm algorithm() const noexcept { return algorithm_; }
    FormatFlags flags() const noexcept { return flags_; }
    const KivMetadata& metadata() const noexcept { return metadata_; }
    // The payload: inside the container kept whole, or on its own.
    std::span<const uint8_t> data() const noexcept {
        if (small_container_size_ == 0) return data_;
        const size_t offset = HEADER_SIZE + kept_metadata_length() + DATA_LENGTH_SIZE;
        return std::span(small_container_).subspan(offset, small_container_size_ - offset - CHECKSUM_SIZE);
    }
    const Digest& checksum() const noexcept { return checksum_; }

    // Everything before the checksum, as a new byte string. Never fails.
    // A metadata text longer than MAX_METADATA_LENGTH cannot be described by
    // the length field; rather than write a length that disagrees with the
    // text, the prefix of such a record is empty (and to_bytes() fails).
    Bytes serialize_prefix() const;
    // SHA-256 of serialize_prefix() (so of nothing for an oversized metadata
    // text). Never fails.
    Digest calculate_checksum() const;
    // The whole container, after validate(); InvalidFormat when the metadata
    // text is longer than MAX_METADATA_LENGTH.
    Result<Bytes> to_bytes() const;
    // Validates and computes everything needed to write the container, so a
    // face can write it straight into memory of its own (a Python bytes
    // object, a C buffer) without an intermediate copy.
    Result<PreparedContainer> prepare() const;
    Result<void> validate() const;
    // Length of what to_bytes() returns, or 0 when it would fail.
    uint64_t total_size() const;

private:
    friend class PreparedContainer;
    KivBinaryFormat() = default;
    // from_bytes, into a new record.
    static Result<void> read_into(std::span<const uint8_t> bytes, KivBinaryFormat& record);
    // What create(), with_flags() and build_in_place() build: checksum
    // computed, container or text kept.
    KivBinaryFormat(Algorithm algorithm, FormatFlags flags, KivMetadata&& metadata, Bytes&& data);
    template <class MakeMetadata>
    KivBinaryFormat(Algorithm algorithm, FormatFlags flags, MakeMetadata&& make_metadata,
                    std::span<const uint8_t> data)
        : algorithm_(algorithm), flags_(flags), metadata_(make_metadata()) {
        if (keep_small_container(data)) return;
        data_.assign(data.begin(), data.end());
        finish_building_large();
    }
    // The checksum of a record whose container is not kept whole; its
    // canonical text is in canonical_text_.
    void finish_building_large();

    // The canonical metadata text: the one kept, or one made into `made`.
    std::string_view canonical_text(std::string& made) const;
    // The canonical metadata text the record keeps (in its small container or
    // on its own), or an empty view when it keeps none.
    std::string_view kept_text() const noexcept {
        if (small_container_size_ == 0) return canonical_text_;
        return {reinterpret_cast<const char*>(&small_container_[HEADER_SIZE]), kept_metadata_length()};
    }
    // M, read from the container kept whole.
    uint32_t kept_metadata_length() const noexcept {
        return load_le<uint32_t>(&small_container_[METADATA_LENGTH_OFFSET]);
    }
    // Builds the whole container, with `data` as its payload, into
    // small_container_ when it fits there; otherwise leaves the canonical
    // metadata text in canonical_text_.
    bool keep_small_container(std::span<const uint8_t> data);
    // The container kept whole, or an empty span.
    std::span<const uint8_t> small_container() const noexcept {
        return std::span(small_container_).first(small_container_size_);
    }
    // Writes the checksum that follows `written_prefix`, the prefix just
    // written for this record, to `out`: the stored one when it is known to
    // be the digest of exactly that prefix, otherwise a fresh digest of it
    // (written straight into place).
    void write_checksum(std::span<const uint8_t> written_prefix, std::span<uint8_t, CHECKSUM_SIZE> out) const;
    // Whether writing hashes the prefix as it goes (prefix::HashingSink)
    // rather than afterwards: for a fresh digest of a large payload.
    bool hashes_as_it_writes() const noexcept;

    std::array<uint8_t, 4> magic_ = CONTAINER_MAGIC;
    uint8_t version_ = CONTAINER_VERSION;
    Algorithm algorithm_ = Algorithm::Classical;
    FormatFlags flags_;
    KivMetadata metadata_;
    Bytes data_;
    Digest checksum_{};
    // True when checksum_ is the digest of the prefix that serialize_prefix()
    // writes, which holds for records built by create() and with_flags():
    // writing them then skips a second hash of the payload. Records read by
    // from_bytes() hold the digest of the text as read, which a parse-only
    // caller should not pay to compare with the canonical text; writing them
    // hashes afresh.
    bool checksum_is_canonical_ = false;
    // What create() and with_flags() make for the checksum, kept so that
    // writing the record need not make it again. A container of at most
    // SMALL_CONTAINER_LIMIT bytes is kept whole, inside the record, payload
    // included (data_ is then empty): building it then needs no allocation
    // of its own, and writing it is one copy.
    // Otherwise the canonical metadata text is kept, unless it is longer than
    // KEPT_TEXT_LIMIT (then made again when written, rather than held twice).
    // Records read by from_bytes() keep neither.
    static constexpr size_t SMALL_CONTAINER_LIMIT = 256;
    // Only its first small_container_size_ bytes are ever read, so it is left
    // uninitialised: clearing it would cost every record.
    std::array<uint8_t, SMALL_CONTAINER_LIMIT> small_container_;
    uint16_t small_container_size_ = 0;
    std::string canonical_text_;
    static constexpr size_t KEPT_TEXT_LIMIT = size_t{1} << 20;
};

// A validated container ready to be written: the metadata text and a
// reference to its record (which must outlive it).
class PreparedContainer {
public:
    // 52 + M + D.
    uint64_t size() const noexcept;
    // Writes exactly size() bytes to `out` (out.size() must equal size()).
    void write_to(std::span<uint8_t> out) const;

private:
    friend class KivBinaryFormat;
    // Writes the text the record keeps.
    explicit PreparedContainer(const KivBinaryFormat& record) : record_(&record) {}
    // Writes `metadata_text`, made for a record that keeps none.
    PreparedContainer(const KivBinaryFormat& record, std::string metadata_text)
        : record_(&record), made_text_(std::move(metadata_text)) {}
    std::string_view metadata_text() const noexcept {
        const std::string_view kept = record_->kept_text();
        return kept.empty() ? std::string_view(made_text_) : kept;
    }
    const KivBinaryFormat* record_;
    std::string made_text_;
};

}  // namespace kiv
