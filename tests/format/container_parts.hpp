// Builds container bytes from their parts, so that a malformed container in a
// test is one changed field. By default the parts make the worked container:
// ML-KEM-768, no flags, a 4-byte IV, empty tag, 5 data bytes, 117 bytes long.
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include "bytes/little_endian.hpp"
#include "format/binary_format.hpp"
#include "format/sha256.hpp"

namespace kiv::test {

// Appends fields to a byte string, independently of the library's own
// writers, so that what the readers are tested on does not come from the code
// under test.
class ByteWriter {
public:
    explicit ByteWriter(Bytes& out) noexcept : out_(out) {}

    ByteWriter& u8(uint8_t value) { return le(value); }
    ByteWriter& u16le(uint16_t value) { return le(value); }
    ByteWriter& u32le(uint32_t value) { return le(value); }
    ByteWriter& u64le(uint64_t value) { return le(value); }
    ByteWriter& bytes(std::span<const uint8_t> bytes) {
        // resize + memcpy rather than insert: GCC 12 misreads the inlined
        // insert of a few bytes as an overflow (-Wstringop-overflow).
        const size_t at = out_.size();
        out_.resize(at + bytes.size());
        if (!bytes.empty()) std::memcpy(out_.data() + at, bytes.data(), bytes.size());
        return *this;
    }
    ByteWriter& text(std::string_view text) { return bytes(as_bytes(text)); }

private:
    template <std::unsigned_integral T>
    ByteWriter& le(T value) {
        uint8_t raw[sizeof(T)];
        store_le(raw, value);
        return bytes(raw);
    }

    Bytes& out_;
};

// An owned copy of `bytes`.
inline Bytes copy_of(std::span<const uint8_t> bytes) { return Bytes(bytes.begin(), bytes.end()); }

inline const std::string MINIMAL_METADATA = R"({"encryption_params":{"iv":"AQIDBA==","params":{},"tag":""}})";
inline const Bytes IV{1, 2, 3, 4};
inline const Bytes DATA{10, 20, 30, 40, 50};

struct ContainerParts {
    std::array<uint8_t, 4> magic = CONTAINER_MAGIC;
    uint8_t version = 1;
    uint16_t algorithm_id = 0x0701;
    uint8_t flags = 0;
    std::string metadata = MINIMAL_METADATA;
    std::optional<uint32_t> metadata_length;  // default: metadata.size()
    Bytes data = DATA;
    std::optional<uint64_t> data_length;  // default: data.size()
    std::optional<Digest> checksum;       // default: SHA-256 of the prefix

    Bytes build() const {
        Bytes out;
        ByteWriter(out)
            .bytes(magic)
            .u8(version)
            .u16le(algorithm_id)
            .u8(flags)
            .u32le(metadata_length.value_or(static_cast<uint32_t>(metadata.size())))
            .text(metadata)
            .u64le(data_length.value_or(data.size()))
            .bytes(data);
        ByteWriter(out).bytes(checksum.value_or(Sha256::of(out)));
        return out;
    }
};

// The worked container with one change.
inline Bytes with(const std::function<void(ContainerParts&)>& change) {
    ContainerParts parts;
    change(parts);
    return parts.build();
}

inline Bytes worked() { return ContainerParts{}.build(); }

inline const Digest WRONG_CHECKSUM{};

// Every metadata part, unnamed flag bits and 70000 data bytes: a payload that
// crosses many chunk boundaries.
inline Bytes large_container() {
    ContainerParts rich;
    rich.algorithm_id = 0x0905;
    rich.flags = 0xF5;
    rich.metadata = R"({"compression_params":{"algorithm":"zstd","level":3,"original_size":1024,"params":{}},)"
                    R"("custom":{"note":"aGk="},"encryption_params":{"iv":"AQIDBA==","params":{"m":"AQ=="},"tag":"CQ=="},)"
                    R"("kem_params":{"ciphertext":"Bw==","params":{},"public_key":"BAUG"}})";
    rich.data = Bytes(70000);
    for (size_t i = 0; i < rich.data.size(); ++i) rich.data[i] = static_cast<uint8_t>(i * 7);
    return rich.build();
}

inline KivMetadata minimal_metadata() {
    KivMetadata metadata;
    metadata.enc_params.iv = IV;
    return metadata;
}

}  // namespace kiv::test
