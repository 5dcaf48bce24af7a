// Reads a container fed in chunks of any size, holding nothing but its
// metadata text: the header and the metadata are checked as soon as they are
// complete, payload bytes are handed back as they pass, everything is hashed
// on the way, and finish() gives the verdict.
//
// The verdict and its text on any bytes are exactly those of
// KivBinaryFormat::from_bytes on the same bytes: both run the checks of
// container_checks.hpp in their one order. from_bytes learns the container's
// size from its input. A sized reader takes it up front (a file's size), so
// the checks that depend on it fire at the same point in the byte stream. An
// unsized reader (a pipe) reads by the container's own lengths and learns the
// size only at finish(): a fault that from_bytes would report after a size
// fault is held back until enough bytes have arrived to rule that size fault
// out, and bytes after the container's end are counted, so that the
// "Length mismatch" text names the real size.
//
//   StreamReader reader(file_size);   // or StreamReader reader; for a pipe
//   while (more input) {
//       auto step = reader.feed(chunk);
//       if (!step) ...;               // container fault, or SizeFault
//       use(*step);                   // payload bytes inside `chunk`, maybe none
//   }
//   auto verdict = reader.finish();   // StreamedContainer, container fault or SizeFault
//
// One check is the reader's own, not from_bytes's: a metadata text longer
// than max_metadata_length() is refused in its place before the text is read
// (right after the room check), before anything is allocated for it (from_bytes reads bytes already in memory and
// has no such limit).
//
// The payload handed out is not yet verified: the checksum and the IV rule
// are only known at finish(). A caller that writes it somewhere must treat it
// as unverified until then.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "algorithm/algorithm.hpp"
#include "bytes/byte_reader.hpp"
#include "bytes/bytes.hpp"
#include "format/container_layout.hpp"
#include "format/format_flags.hpp"
#include "format/sha256.hpp"
#include "format/stream_result.hpp"
#include "metadata/metadata.hpp"

namespace kiv {

// The longest metadata text a StreamReader accepts unless told otherwise.
inline constexpr uint64_t DEFAULT_MAX_METADATA_LENGTH = uint64_t{16} << 20;

// Everything a reader learns from a valid container besides its payload.
struct StreamedContainer {
    ContainerHeader header;
    Algorithm algorithm;
    KivMetadata metadata;
    uint64_t data_length;
    Digest checksum;
};

class StreamReader {
public:
    // `total_size`: the exact number of bytes that will be fed. A size below
    // the minimum is a fault known at once: the first feed() or finish()
    // returns it. Without one (nullopt) the reader is unsized: it reads by
    // the container's own lengths, and the size is the number of bytes fed
    // when finish() is called.
    explicit StreamReader(std::optional<uint64_t> total_size = std::nullopt);
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    bool sized() const noexcept { return sized_; }
    // The declared size of a sized reader. For an unsized one, the size the
    // container's own lengths give it once its data length has been read
    // (and 0 until then): the bytes still expected, not a promise that no
    // more follow.
    uint64_t total_size() const noexcept { return total_; }
    // Bytes consumed so far.
    uint64_t position() const noexcept { return position_; }

    // The limit on the metadata length (DEFAULT_MAX_METADATA_LENGTH unless
    // set). A longer text is refused once the header has passed its checks
    // and the room for the text is proven (so the verdict is from_bytes's
    // wherever from_bytes would not go on to read a longer text), with "Metadata length {M} exceeds the limit of {limit} bytes" (an
    // InvalidFormat error). Setting it is possible while header() is null,
    // that is before the header's 12 bytes have all been fed; afterwards it
    // returns false and changes nothing. MAX_METADATA_LENGTH lifts it.
    uint64_t max_metadata_length() const noexcept { return max_metadata_length_; }
    bool set_max_metadata_length(uint64_t limit) noexcept;

    // Consumes the whole chunk and returns the part of it that is payload: a
    // view into `chunk` (the caller's memory; nothing is copied), empty when
    // the chunk holds none. A sized reader returns SizeFault::TooManyBytes,
    // consuming nothing, when the chunk would go past total_size(); an
    // unsized one counts bytes past the container's end and reports them at
    // finish(), and returns TooManyBytes only for a chunk that is not empty
    // fed after a successful finish(). Returns the container's first fault as soon as the bytes
    // that show it (and, unsized, that rule out any size fault before it)
    // have arrived; from then on every call returns that same fault.
    StreamResult<std::span<const uint8_t>> feed(std::span<const uint8_t> chunk);

    // The verdict: for a sized reader once all total_size() bytes have been
    // fed (otherwise SizeFault::TooFewBytes, unless a fault was already
    // found, which wins); for an unsized one, on the bytes fed so far, as
    // from_bytes would give it on them (a short or over-long input is a
    // container fault). Call it once: on success the metadata is moved into
    // the result and the digest is spent, so a second call after a success
    // aborts (a caller's bug); after a fault it returns the fault again.
    StreamResult<StreamedContainer> finish();

    // What has been read so far, for describing a container that turns out
    // damaged as far as it could be read. The header as stored, once its
    // bytes are in (whether or not it passes its checks); the algorithm once
    // magic, version and algorithm id have passed; the metadata and the data
    // length once they have passed theirs. Null (or nullopt) until then, and
    // the metadata also after a successful finish().
    const ContainerHeader* header() const noexcept { return header_ ? &*header_ : nullptr; }
    std::optional<Algorithm> algorithm() const noexcept { return algorithm_; }
    const KivMetadata* metadata() const noexcept { return metadata_ ? &*metadata_ : nullptr; }
    std::optional<uint64_t> data_length() const noexcept { return data_length_; }

    // What stays readable after finish(). The metadata length once the
    // metadata text has passed its checks. The checksum as stored, once
    // finish() has found the container's lengths right (every byte in,
    // nothing after them), whatever it then found of the checksum and the
    // metadata rules: only a successful finish() says it is the digest of
    // the bytes read.
    std::optional<uint32_t> metadata_length() const noexcept { return metadata_length_; }
    std::optional<Digest> checksum() const noexcept { return checksum_; }

    // Whether the metadata text was byte for byte the canonical text of what
    // it holds: once the metadata has passed its checks, and after finish().
    // The authentication structures of a streamed container are made from
    // its head (streamed_head() in format/auth_structures.hpp).
    std::optional<bool> canonical() const noexcept { return canonical_; }

private:
    // Held: an unsized reader has found a fault that a size fault may still
    // precede, and only counts bytes until it knows which (see hold()).
    enum class Stage : uint8_t { Header, Metadata, DataLength, Payload, Checksum, End, Held, Finished };

    // Runs the stages over `in` for as long as its bytes last.
    std::optional<CryptoError> consume(ByteReader& in, std::span<const uint8_t>& payload);
    // Gathers `width` bytes of a fixed-width field into field_; true once complete.
    bool gather(ByteReader& in, size_t width);
    // Appends a piece of an m-byte metadata text that arrives split.
    void keep_text_piece(std::span<const uint8_t> piece, uint32_t m);
    // A content fault, found by the checks of `place` in from_bytes's order:
    // a sized reader returns it at once; an unsized one holds it back, and
    // feed() gives it once enough bytes are in to pass every size check
    // before it.
    std::optional<CryptoError> hold(CryptoError fault, Stage place);
    // An unsized reader's verdict on its framing, the size now known.
    std::optional<CryptoError> unsized_framing_fault() const;

    bool sized_;
    uint64_t total_;
    uint64_t position_ = 0;
    uint64_t max_metadata_length_ = DEFAULT_MAX_METADATA_LENGTH;
    Stage stage_ = Stage::Header;
    std::optional<CryptoError> fault_;
    // A held fault, its place in the order and the count that makes it final.
    std::optional<CryptoError> held_;
    Stage held_place_ = Stage::Header;
    uint64_t held_until_ = 0;
    Sha256 hash_;

    std::array<uint8_t, CHECKSUM_SIZE> field_{};  // the widest fixed field
    size_t field_fill_ = 0;
    Bytes metadata_text_;  // only when the text arrives split across chunks
    uint64_t payload_left_ = 0;

    std::optional<ContainerHeader> header_;
    std::optional<Algorithm> algorithm_;
    std::optional<KivMetadata> metadata_;
    std::optional<uint32_t> metadata_length_;
    std::optional<uint64_t> data_length_;
    std::optional<Digest> checksum_;
    std::optional<bool> canonical_;
};

}  // namespace kiv
