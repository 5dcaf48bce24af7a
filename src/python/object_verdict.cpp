// The reading mirrors what the audit does through open() and verify() on a
// listed size: a fault found in the bytes the file has wins over the file
// being shorter than its size; a file longer than its size is told only once
// the rest of it verifies; anything else amiss with the size is the file
// having changed, an I/O failure rather than a fault of the container.
#include "object_verdict.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/regular_file.hpp"
#include "format/stream_reader.hpp"

namespace kivpy {
namespace {

// One read of a large file: as `kiv verify` reads, whose measurements chose it.
constexpr size_t CHUNK_SIZE = size_t{1} << 20;

ObjectDescription describe(const kiv::ContainerHeader& header, kiv::Algorithm algorithm,
                           const kiv::KivMetadata& metadata, uint64_t data_length, const kiv::StreamReader& reader) {
    // The reader knows the form once the metadata has passed, which it has here.
    ObjectDescription d{header.version, algorithm, header.flags, header.metadata_length, data_length,
                        metadata.enc_params.iv.size(), metadata.enc_params.tag.size(), {}, {}, {}, {},
                        reader.canonical().value_or(false)};
    if (metadata.kem_params) d.kem = {{metadata.kem_params->public_key.size(), metadata.kem_params->ciphertext.size()}};
    if (metadata.sig_params) d.sig = {{metadata.sig_params->public_key.size(), metadata.sig_params->signature.size()}};
    if (const auto& c = metadata.compression_params) d.compression = kiv::CompressionParameters{c->algorithm, c->level, c->original_size, {}};
    d.custom_keys.reserve(metadata.custom.size());
    for (const auto& entry : metadata.custom) d.custom_keys.push_back(entry.first);
    return d;
}

void io_failure(ObjectVerdict& v, std::string text) {
    v.error = std::move(text);
    v.fault_kind.reset();
    v.description.reset();
}

// The container's fault, with its head described when the head passed.
void container_fault(ObjectVerdict& v, const kiv::CryptoError& fault, const kiv::StreamReader& reader) {
    v.error = fault.message();
    v.fault_kind = fault.kind();
    if (reader.data_length() && reader.metadata())
        v.description = describe(*reader.header(), *reader.algorithm(), *reader.metadata(), *reader.data_length(), reader);
}

// The verdict once every byte has been fed.
void finish(ObjectVerdict& v, kiv::StreamReader& reader, bool grew) {
    auto verdict = reader.finish();
    if (verdict.is_size_fault()) return io_failure(v, kiv::SIZE_CHANGED_TEXT);
    if (verdict.is_container_fault()) return container_fault(v, verdict.error(), reader);
    if (grew) return io_failure(v, kiv::SIZE_CHANGED_TEXT);
    kiv::StreamedContainer& c = verdict.value();
    v.valid = true;
    v.description = describe(c.header, c.algorithm, c.metadata, c.data_length, reader);
    v.checksum = c.checksum;
}

// Reads up to `count` bytes, stopping once at least `enough` are in or the
// file ends: the count, or -1 with errno set. Asking for more than is needed
// in the same call tells a file that goes on past its size without a read
// that only says "end".
ptrdiff_t read_at_least(int fd, uint8_t* out, size_t count, size_t enough) {
    size_t done = 0;
    while (done < enough) {
        const ssize_t n = ::read(fd, out + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ptrdiff_t>(done);
}

}  // namespace

std::string_view fault_kind_name(kiv::ErrorKind kind) noexcept {
    switch (kind) {
        case kiv::ErrorKind::InvalidFormat: return "InvalidFormat";
        case kiv::ErrorKind::InvalidInput: return "InvalidInput";
        case kiv::ErrorKind::SerializationFailed: return "SerializationFailed";
        case kiv::ErrorKind::DeserializationFailed: return "DeserializationFailed";
        case kiv::ErrorKind::UnknownAlgorithm: return "UnknownAlgorithm";
        case kiv::ErrorKind::ChecksumMismatch: return "ChecksumMismatch";
        case kiv::ErrorKind::InvalidMagic: return "InvalidMagic";
        case kiv::ErrorKind::UnsupportedVersion: return "UnsupportedVersion";
        case kiv::ErrorKind::MetadataValidation: return "MetadataValidation";
    }
    return "InvalidFormat";  // unreachable: every kind is named above
}

ObjectVerifier::ObjectVerifier(uint64_t max_metadata_length) : max_metadata_length_(max_metadata_length) {}
ObjectVerifier::~ObjectVerifier() = default;

// The folder is opened as a path only (O_PATH), which needs no permission
// on the folder itself: looking the name up in it still does, so a file's
// failure is the one its whole path gives. A folder that cannot be opened
// leaves the file to be opened by its whole path. A name of "." or ".."
// resolves in its folder as it does in the whole path. Should the folder
// be renamed while the batch runs, its later files are still read from it.
std::pair<int, const char*> ObjectVerifier::folder_and_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return {AT_FDCWD, path.c_str()};
    const std::string_view folder(path.data(), slash == 0 ? 1 : slash);
    if (folder != folder_) {
        folder_.assign(folder);
        folder_fd_ = kiv::files::UniqueFd(::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
    if (folder_fd_.get() < 0) return {AT_FDCWD, path.c_str()};
    return {folder_fd_.get(), path.c_str() + slash + 1};
}

ObjectVerdict ObjectVerifier::file(const std::string& path, std::optional<uint64_t> size) {
    ObjectVerdict v;
    v.size = size;
    std::string error;
    const auto [folder, name] = folder_and_name(path);
    auto opened = kiv::files::open_regular_file(name, error, folder);
    if (!opened) {
        io_failure(v, std::move(error));
        return v;
    }
    const int fd = opened->fd.get();
    v.modified = opened->modified_ns;
    const uint64_t total = size.value_or(opened->size);
    v.size = total;
    kiv::StreamReader reader(total);
    (void)reader.set_max_metadata_length(max_metadata_length_);  // nothing fed yet, so it takes
    // A size too small for any container is refused before anything is read.
    if (auto first = reader.feed({}); first.is_container_fault()) {
        container_fault(v, first.error(), reader);
        return v;
    }
    if (total > CHUNK_SIZE) (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    // Uninitialised: clearing it would cost a small file more than reading it.
    if (!buffer_) buffer_.reset(new uint8_t[CHUNK_SIZE + 1]);

    // The last read asks for one byte more, so that a file which grew since
    // its size was taken shows it without a further call.
    bool grew = false;
    for (uint64_t left = total;;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, CHUNK_SIZE));
        const bool last = want == left;
        const ptrdiff_t n = read_at_least(fd, buffer_.get(), want + (last ? 1 : 0), want);
        if (n < 0) {
            io_failure(v, std::strerror(errno));
            return v;
        }
        const size_t got = std::min(static_cast<size_t>(n), want);
        auto step = reader.feed({buffer_.get(), got});
        if (step.is_container_fault()) {
            container_fault(v, step.error(), reader);
            return v;
        }
        if (got < want) {
            io_failure(v, kiv::SIZE_CHANGED_TEXT);  // it ended before its size
            return v;
        }
        left -= got;
        if (last) {
            grew = static_cast<size_t>(n) > want;
            break;
        }
    }
    finish(v, reader, grew);
    return v;
}

ObjectVerdict ObjectVerifier::bytes(std::span<const uint8_t> bytes) const {
    ObjectVerdict v;
    v.size = bytes.size();
    kiv::StreamReader reader(bytes.size());
    (void)reader.set_max_metadata_length(max_metadata_length_);
    if (auto step = reader.feed(bytes); step.is_container_fault()) {
        container_fault(v, step.error(), reader);
        return v;
    }
    finish(v, reader, false);
    return v;
}

}  // namespace kivpy
