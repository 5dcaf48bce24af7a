// The container record: what a reader finds in a container (algorithm, flags,
// metadata, data, checksum) and what can be done with one (write it, check
// it). Its byte layout is described in container_layout.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>

#include "algorithm/algorithm.hpp"
#include "bytes/bytes.hpp"
#include "error/result.hpp"
#include "format/container_layout.hpp"
#include "format/format_flags.hpp"
#include "format/sha256.hpp"
#include "metadata/metadata.hpp"

namespace kiv {

class PreparedContainer;
struct KeptBytes;

// Where a record keeps its bytes (the payload, and what it keeps to be
// written again quickly): a KeptBytes held in place, inside the record, so
// that building a small record allocates nothing. Its definition is private
// to the format layer.
class KeptBytesSlot {
public:
    KeptBytesSlot() noexcept;
    ~KeptBytesSlot();
    KeptBytesSlot(const KeptBytesSlot& other);
    KeptBytesSlot(KeptBytesSlot&& other) noexcept;
    KeptBytesSlot& operator=(const KeptBytesSlot& other);
    KeptBytesSlot& operator=(KeptBytesSlot&& other) noexcept;

    KeptBytes& get() noexcept { return *reinterpret_cast<KeptBytes*>(storage_); }
    const KeptBytes& get() const noexcept { return *reinterpret_cast<const KeptBytes*>(storage_); }

    // sizeof(KeptBytes); the format layer checks it.
    static constexpr size_t SIZE = 328;

private:
    alignas(8) std::byte storage_[SIZE];
};

class KivBinaryFormat {
    // Only this class can make an empty record; the key lets Result build
    // one in place all the same (from_bytes).
    class Key {
        friend class KivBinaryFormat;
        Key() = default;
    };

public:
    explicit KivBinaryFormat(Key) noexcept {}

    // The format's `new` (a C++ keyword, hence the name): version 1, empty
    // flags, checksum computed. Never fails, checks nothing.
    static KivBinaryFormat create(Algorithm algorithm, KivMetadata metadata, Bytes data);
    static KivBinaryFormat with_flags(Algorithm algorithm, FormatFlags flags, KivMetadata metadata, Bytes data);
    // with_flags() for a caller that makes the parts anyway (a face
    // converting its arguments): the metadata that `make_metadata()` returns
    // is made right where the record holds it, and the payload is copied from
    // `data` (the caller's memory) straight to where the record keeps it.
    template <class MakeMetadata>
        requires std::is_invocable_r_v<KivMetadata, MakeMetadata&>
    static KivBinaryFormat build_in_place(Algorithm algorithm, FormatFlags flags, MakeMetadata&& make_metadata,
                                          std::span<const uint8_t> data) {
        return KivBinaryFormat(algorithm, flags, MetadataMaker(make_metadata), data);
    }
    // Reads and checks a whole container; `bytes` may be any length.
    static Result<KivBinaryFormat> from_bytes(std::span<const uint8_t> bytes);

    const std::array<uint8_t, 4>& magic() const noexcept { return magic_; }
    uint8_t version() const noexcept { return version_; }
    Algorithm algorithm() const noexcept { return algorithm_; }
    FormatFlags flags() const noexcept { return flags_; }
    const KivMetadata& metadata() const noexcept { return metadata_; }
    // The payload, valid as long as the record.
    std::span<const uint8_t> data() const noexcept;
    // Set when the record was built (the digest of its prefix) or read (the
    // digest found in the container, which was verified).
    const Digest& checksum() const noexcept { return checksum_; }

    // Everything before the checksum, as a new byte string. Never fails.
    // A metadata text longer than MAX_METADATA_LENGTH cannot be described by
    // the length field; rather than write a length that disagrees with the
    // text, the prefix of such a record is empty (and to_bytes() fails).
    Bytes serialize_prefix() const;
    // SHA-256 of serialize_prefix() (so of nothing for an oversized metadata
    // text). Never fails.
    Digest calculate_checksum() const;

    // Whether the record's metadata text is the canonical text of its
    // metadata: always for a built record; for a read one, whether the text
    // it was read from was that, byte for byte.
    bool canonical() const noexcept { return canonical_; }
    // The bytes to authenticate the container with (format/auth_structures.hpp):
    // the AEAD's associated data, and what a signature covers. Each fails
    // with MetadataValidation "Metadata is not in canonical form" for a
    // record read from a text that was not canonical, and as validate() and
    // to_bytes() do for a record that cannot be written. Never empty.
    Result<Bytes> enc_structure(std::span<const uint8_t> external_aad = {}) const;
    Result<Bytes> sig_structure(std::span<const uint8_t> external_aad = {}) const;

    // Records are equal when their algorithm, flag byte, metadata and data
    // are: what a container holds, whichever text it was read from.
    friend bool operator==(const KivBinaryFormat& a, const KivBinaryFormat& b) noexcept;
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
    // A callable returning the metadata, without its type.
    struct MetadataMaker {
        template <class F>
        explicit MetadataMaker(F& f) noexcept
            : context(&f), make([](void* c) -> KivMetadata { return (*static_cast<F*>(c))(); }) {}
        void* context;
        KivMetadata (*make)(void*);
    };

    // What create() and with_flags() build.
    KivBinaryFormat(Algorithm algorithm, FormatFlags flags, KivMetadata&& metadata, Bytes&& data);
    // What build_in_place() builds.
    KivBinaryFormat(Algorithm algorithm, FormatFlags flags, MetadataMaker make_metadata,
                    std::span<const uint8_t> data);
    // from_bytes, into a new record.
    static Result<void> read_into(std::span<const uint8_t> bytes, KivBinaryFormat& record);

    std::array<uint8_t, 4> magic_ = CONTAINER_MAGIC;
    uint8_t version_ = CONTAINER_VERSION;
    Algorithm algorithm_ = Algorithm::Classical;
    FormatFlags flags_;
    KivMetadata metadata_;
    Digest checksum_{};
    bool canonical_ = true;
    KeptBytesSlot kept_;
};

// A validated container ready to be written: the metadata text and a
// reference to its record (which must outlive it).
class PreparedContainer {
public:
    // Only KivBinaryFormat::prepare() makes them (in place, in its Result).
    class Key {
        friend class KivBinaryFormat;
        Key() = default;
    };

    // Writes the text the record keeps.
    PreparedContainer(Key, const KivBinaryFormat& record, const KeptBytes& kept) noexcept
        : record_(&record), kept_(&kept) {}
    // Writes `made_text`, made for a record that keeps none.
    PreparedContainer(Key, const KivBinaryFormat& record, const KeptBytes& kept, std::string made_text) noexcept
        : record_(&record), kept_(&kept), made_text_(std::move(made_text)) {}

    // 52 + M + D.
    uint64_t size() const noexcept;
    // Writes exactly size() bytes to `out` (out.size() must equal size()).
    void write_to(std::span<uint8_t> out) const;

private:
    std::string_view metadata_text() const noexcept;

    const KivBinaryFormat* record_;
    const KeptBytes* kept_;
    std::string made_text_;
};

}  // namespace kiv
