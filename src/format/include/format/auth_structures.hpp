// The bytes a caller authenticates a container with: `enc_structure`, the
// associated data of its AEAD, and `sig_structure`, what its signature
// covers. The library makes them and performs no cryptography with them.
//
//   lp(x)         = u64le(len(x)) || x
//   protected(T)  = the header (magic, version, algorithm id, the whole flag
//                   byte, u32le(len(T))) || T: the first 12 + len(T) bytes a
//                   writer writes for the record with metadata text T
//   T_enc         = the canonical text with encryption_params.tag and
//                   signature_params.signature written empty
//   T_sig         = the canonical text with signature_params.signature
//                   written empty (a signature covers the tag)
//   enc_structure = lp("KIV-v1 Encrypt") || lp(protected(T_enc)) || lp(external_aad)
//   sig_structure = lp("KIV-v1 Signature") || lp(protected(T_sig)) || lp(external_aad)
//                   || u64le(data length) || data
//
// Neither is made for a container whose metadata text was not byte for byte
// the canonical text of what it holds: the bytes authenticated must be the
// bytes every reader interprets.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "bytes/bytes.hpp"
#include "error/result.hpp"
#include "format/container_layout.hpp"
#include "metadata/metadata.hpp"

namespace kiv {

inline constexpr std::string_view ENC_STRUCTURE_CONTEXT = "KIV-v1 Encrypt";
inline constexpr std::string_view SIG_STRUCTURE_CONTEXT = "KIV-v1 Signature";

// What the structures are made of, taken from a record or from the head of
// a streamed container. `header` is as written but for M, which the
// structures set to the length of the text they carry.
struct AuthenticatedHead {
    const ContainerHeader& header;
    const KivMetadata& metadata;
    bool canonical;
};

class StreamReader;
struct StreamedContainer;

// The head of a streamed container: the reader's own from when its head is
// in (its data length read) until a successful finish() gives its metadata
// away, then `accepted`, what that finish() returned (null before). Nothing
// before the head is in. Valid while both are.
std::optional<AuthenticatedHead> streamed_head(const StreamReader& reader, const StreamedContainer* accepted);

// MetadataValidation "Metadata is not in canonical form" for a head that is
// not canonical; InvalidFormat "Metadata too large: ..." when the length
// field cannot describe T_enc.
Result<Bytes> make_enc_structure(const AuthenticatedHead& head, std::span<const uint8_t> external_aad);
// sig_structure up to and including the data length, the data left to the
// caller; `data_room` more bytes are reserved in the result for it (0 when
// the data is not in memory). Fails as make_enc_structure does.
Result<Bytes> make_sig_structure_prefix(const AuthenticatedHead& head, std::span<const uint8_t> external_aad,
                                        uint64_t data_length, size_t data_room);

}  // namespace kiv
