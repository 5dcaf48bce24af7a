// Reads a container fed in chunks of any size, holding nothing but its
// metadata text: the header and the metadata are checked as soon as they are
// complete, payload bytes are handed back as they pass, everything is hashed
// on the way, and finish() gives the verdict.
//
// The verdict and its text on any bytes are exactly those of
// KivBinaryFormat::from_bytes on the same bytes: both run the checks of
// container_checks.hpp in their one order. from_bytes learns the container's
// size from its input; this reader takes it up front (a file's size), so the
// checks that depend on it fire at the same point in the byte stream.
//
//   StreamReader reader(file_size);
//   while (more input) {
//       auto step = reader.feed(chunk);
//       if (!step) ...;               // container fault, or SizeFault
//       use(*step);                   // payload bytes inside `chunk`, maybe none
//   }
//   auto verdict = reader.finish();   // StreamedContainer, container fault or SizeFault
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
    // returns it.
    explicit StreamReader(uint64_t total_size);
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    uint64_t total_size() const noexcept { return total_; }
    // Bytes consumed so far.
    uint64_t position() const noexcept { return position_; }

    // Consumes the whole chunk and returns the part of it that is payload: a
    // view into `chunk` (the caller's memory; nothing is copied), empty when
    // the chunk holds none. Returns SizeFault::TooManyBytes, consuming
    // nothing, when the chunk would go past total_size(). Returns the
    // container's first fault as soon as the bytes that show it have arrived;
    // from then on every call returns that same fault.
    StreamResult<std::span<const uint8_t>> feed(std::span<const uint8_t> chunk);

    // The verdict, once all total_size() bytes have been fed (otherwise
    // SizeFault::TooFewBytes, unless a fault was already found, which wins).
    // Call it once: on success the metadata is moved into the result and the
    // digest is spent, so a second call after a success aborts (a caller's
    // bug); after a fault it returns the fault again.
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

private:
    enum class Stage : uint8_t { Header, Metadata, DataLength, Payload, Checksum, End, Finished };

    // Runs the stages over `in` for as long as its bytes last.
    std::optional<CryptoError> consume(ByteReader& in, std::span<const uint8_t>& payload);
    // Gathers `width` bytes of a fixed-width field into field_; true once complete.
    bool gather(ByteReader& in, size_t width);

    uint64_t total_;
    uint64_t position_ = 0;
    Stage stage_ = Stage::Header;
    std::optional<CryptoError> fault_;
    Sha256 hash_;

    std::array<uint8_t, CHECKSUM_SIZE> field_{};  // the widest fixed field
    size_t field_fill_ = 0;
    Bytes metadata_text_;  // only when the text arrives split across chunks
    uint64_t payload_left_ = 0;

    std::optional<ContainerHeader> header_;
    std::optional<Algorithm> algorithm_;
    std::optional<KivMetadata> metadata_;
    std::optional<uint64_t> data_length_;
};

}  // namespace kiv
