// One object verified and described, as verify_files() and verify_buffers()
// report it: `kiv verify`'s verdict and text, and what the container holds as
// far as its head (header, metadata, data length) passed its checks. Plain
// C++ with no Python object in it, so that a whole batch runs without the
// interpreter lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "algorithm/algorithm.hpp"
#include "error/crypto_error.hpp"
#include "format/format_flags.hpp"
#include "files/unique_fd.hpp"
#include "format/sha256.hpp"
#include "metadata/metadata.hpp"

namespace kivpy {

// What a container's head says, once it has passed its checks.
struct ObjectDescription {
    uint8_t version;
    kiv::Algorithm algorithm;
    kiv::FormatFlags flags;
    uint32_t metadata_length;
    uint64_t data_length;
    uint64_t iv_length;
    uint64_t tag_length;
    struct KeyAndValue {
        uint64_t public_key_length;
        uint64_t second_length;  // the KEM ciphertext, or the signature
    };
    std::optional<KeyAndValue> kem;
    std::optional<KeyAndValue> sig;
    std::optional<kiv::CompressionParameters> compression;  // its params map left empty
    std::vector<std::string> custom_keys;  // in byte order
    bool canonical;  // the metadata text was byte for byte the canonical one
};

struct ObjectVerdict {
    // The size the object was read against: the one given, else the file's;
    // nullopt for a file that could not be opened and had none given.
    std::optional<uint64_t> size;
    bool valid = false;
    std::string error;  // empty for a valid object
    // The container's fault kind; nullopt for a valid object and for one that
    // could not be read (an I/O failure, a file that changed size).
    std::optional<kiv::ErrorKind> fault_kind;
    // Null when the head was not reached or the object could not be read:
    // what the reader saw before an I/O failure describes nothing.
    std::optional<ObjectDescription> description;
    std::optional<kiv::Digest> checksum;  // the stored checksum, of a valid object only
    // A file's last modification (nanoseconds since the epoch) as it was
    // opened; nullopt for a buffer and a file not opened as a regular file.
    std::optional<int64_t> modified;
};

// The name of a fault kind, as the error_kind column gives it ("ChecksumMismatch").
std::string_view fault_kind_name(kiv::ErrorKind kind) noexcept;
// error_kind's value for an object that could not be read.
inline constexpr std::string_view IO_FAILURE_KIND = "io";

// Verifies objects one after another, reusing one read buffer, so that a
// batch of small files costs no allocation per file beyond its description.
// Holds no Python object; one per call, never shared between threads.
// A metadata text longer than `max_metadata_length` is refused as the
// streaming reader refuses it, before any of it is kept.
class ObjectVerifier {
public:
    explicit ObjectVerifier(uint64_t max_metadata_length);
    ObjectVerifier(const ObjectVerifier&) = delete;
    ObjectVerifier& operator=(const ObjectVerifier&) = delete;
    ~ObjectVerifier();

    // The local file at `path` (a file-system encoded name), read in pieces
    // of at most 1 MiB: against `size` when given (a listing's size; a file
    // that is shorter, or longer once it verifies, changed size), else
    // against the size it has when opened. Anything but a regular file is
    // refused without reading it, so a FIFO never blocks.
    ObjectVerdict file(const std::string& path, std::optional<uint64_t> size);
    // A whole container already in memory.
    ObjectVerdict bytes(std::span<const uint8_t> bytes) const;

private:
    // The descriptor to open `path` from and the name to open there: the
    // folder of the file before it when the two share one, so that the
    // kernel walks a batch's common folders once a folder, not once a file.
    std::pair<int, const char*> folder_and_name(const std::string& path);

    uint64_t max_metadata_length_;
    std::unique_ptr<uint8_t[]> buffer_;  // made on first use
    std::string folder_;                 // the folder open as folder_fd_
    kiv::files::UniqueFd folder_fd_;     // -1 where it could not be opened
};

}  // namespace kivpy
