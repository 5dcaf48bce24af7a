// Builds container bytes from their parts, so that a malformed container in a
// test is one changed field. By default the parts make the worked container:
// ML-KEM-768, no flags, a 4-byte IV, empty tag, 5 data bytes, 117 bytes long.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "format/binary_format.hpp"
#include "format/sha256.hpp"

namespace kiv::test {

inline const std::string kMinimalMetadata = R"({"encryption_params":{"iv":"AQIDBA==","params":{},"tag":""}})";
inline const Bytes kIv{1, 2, 3, 4};
inline const Bytes kData{10, 20, 30, 40, 50};

struct ContainerParts {
    std::array<uint8_t, 4> magic = CONTAINER_MAGIC;
    uint8_t version = 1;
    uint16_t algorithm_id = 0x0701;
    uint8_t flags = 0;
    std::string metadata = kMinimalMetadata;
    std::optional<uint32_t> metadata_length;  // default: metadata.size()
    Bytes data = kData;
    std::optional<uint64_t> data_length;  // default: data.size()
    std::optional<Digest> checksum;       // default: SHA-256 of the prefix

    Bytes build() const {
        Bytes out(magic.begin(), magic.end());
        out.push_back(version);
        put_le(out, algorithm_id, 2);
        out.push_back(flags);
        put_le(out, metadata_length.value_or(static_cast<uint32_t>(metadata.size())), 4);
        out.insert(out.end(), metadata.begin(), metadata.end());
        put_le(out, data_length.value_or(data.size()), 8);
        out.insert(out.end(), data.begin(), data.end());
        const Digest digest = checksum.value_or(Sha256::of(out));
        out.insert(out.end(), digest.begin(), digest.end());
        return out;
    }

private:
    static void put_le(Bytes& out, uint64_t value, int width) {
        for (int i = 0; i < width; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
};

inline KivMetadata minimal_metadata() {
    KivMetadata metadata;
    metadata.enc_params.iv = kIv;
    return metadata;
}

}  // namespace kiv::test
