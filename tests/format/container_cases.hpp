// Tables of containers shared by the whole-container and the streaming
// reader tests: every way a container can be rejected, with the whole text
// the caller sees (including which fault wins when a container has several),
// and containers that must be accepted.
#pragma once

#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "format/container_parts.hpp"

namespace kiv {

// Lets GoogleTest show an error by its text when two errors differ.
inline void PrintTo(const CryptoError& error, std::ostream* out) { *out << '"' << error.message() << '"'; }

}  // namespace kiv

namespace kiv::test {

// The bytes are a function, so each malformed container is made only when its case is called for,
// while the expected message is stored ready to compare in full.
struct RejectCase {
    const char* what;
    std::function<Bytes()> bytes;
    std::string message;
};

// The change runs before build(), so any length or checksum it leaves unset is worked out from the
// changed parts. A case therefore carries just the faults it sets.
inline Bytes with(const std::function<void(ContainerParts&)>& change) {
    ContainerParts parts;
    change(parts);
    return parts.build();
}

inline Bytes worked() { return ContainerParts{}.build(); }

// Takes its own copy and keeps the first `size` bytes, leaving the length fields and checksum as
// they were. A size above the current one would append zero bytes instead of cutting.
inline Bytes cut(Bytes bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

inline const Digest WRONG_CHECKSUM{};

// The expected texts also fix the order of the reader's checks: overall size, magic, version,
// algorithm, metadata length, metadata content, data length, total length, checksum, and last the
// empty IV. A case with two faults must report the earlier one, so moving a check in a reader can
// change which message comes out.
inline std::vector<RejectCase> reject_cases() {
    // The metadata is 60 bytes, so the worked container is 12 + 60 + 8 + 5 + 32 = 117. The cases
    // capture m by value because they run after this function has returned. Cutting at m + 44 =
    // 104 leaves room for header, metadata and checksum only; m + 51 = 111 is one short of the 112
    // that a data length field also needs.
    const uint32_t m = static_cast<uint32_t>(MINIMAL_METADATA.size());
    return {
        {"empty input", [] { return Bytes{}; }, "Binary format error: Buffer too small: 0 bytes, minimum 52"},
        {"51 bytes", [] { return Bytes(51, 0xAB); }, "Binary format error: Buffer too small: 51 bytes, minimum 52"},
        {"52 zero bytes", [] { return Bytes(52, 0); }, "Invalid magic bytes"},
        {"last magic byte", [] { return with([](auto& p) { p.magic[3] = 0x02; }); }, "Invalid magic bytes"},
        {"version 2", [] { return with([](auto& p) { p.version = 2; }); }, "Unsupported version: 0x2"},
        {"version 0xFF", [] { return with([](auto& p) { p.version = 0xFF; }); }, "Unsupported version: 0xff"},
        {"version 0", [] { return with([](auto& p) { p.version = 0; }); }, "Unsupported version: 0x0"},
        {"algorithm 0x0001", [] { return with([](auto& p) { p.algorithm_id = 0x0001; }); },
         "Unknown algorithm: Invalid algorithm ID: 0x1"},
        {"unknown algorithm beats a bad metadata length",
         [] { return with([](auto& p) { p.algorithm_id = 0xFFFF; p.metadata_length = 0xFFFFFFFF; }); },
         "Unknown algorithm: Invalid algorithm ID: 0xffff"},
        {"metadata length one past the buffer",
         [] {
             // L = 117, so M + 44 = L + 1 means M = 74.
             return with([](auto& p) { p.metadata_length = 74; });
         },
         "Binary format error: Metadata length exceeds buffer"},
        {"metadata length 0xFFFFFFFF on 60 bytes",
         [] { return cut(with([](auto& p) { p.metadata_length = 0xFFFFFFFF; }), 60); },
         "Binary format error: Metadata length exceeds buffer"},
        {"ends right after the metadata and a checksum's room", [m] { return cut(worked(), m + 44); },
         "Binary format error: Truncated before data length"},
        {"one byte short of the data length field", [m] { return cut(worked(), m + 51); },
         "Binary format error: Truncated before data length"},
        {"metadata fault beats truncation and checksum",
         [] {
             // The text is 26 bytes, so the cut falls at 70: the 12-byte header, the metadata and
             // 32 more bytes. Capturing it by reference is fine, since the change runs before
             // with() returns.
             const std::string text = R"({"encryption_params":null})";
             // No room for the data length either.
             return cut(with([&](auto& p) { p.metadata = text; p.checksum = WRONG_CHECKSUM; }), text.size() + 44);
         },
         "Metadata validation error: Missing encryption_params"},
        {"metadata fault beats a wrong checksum",
         [] {
             return with([](auto& p) {
                 // Six base64 characters without the closing "==" are not a whole number of groups
                 // of four, which gives the padding error.
                 p.metadata = R"({"encryption_params":{"iv":"AQIDBA","params":{},"tag":""}})";
                 // A checksum set here is written as it stands, in place of the hash that build()
                 // would compute.
                 p.checksum = WRONG_CHECKSUM;
             });
         },
         "Metadata validation error: Field 'iv' base64: Invalid padding"},
        {"one byte appended", [] { Bytes b = worked(); b.push_back(0); return b; },
         "Binary format error: Length mismatch: expected 117 bytes, got 118"},
        {"last byte removed", [] { return cut(worked(), 116); },
         "Binary format error: Length mismatch: expected 117 bytes, got 116"},
        {"data length all 0xFF", [] { return with([](auto& p) { p.data_length = UINT64_MAX; }); },
         "Binary format error: Data length overflow"},
        {"data end at the 64-bit limit, checksum beyond it",
         [m] { return with([m](auto& p) { p.data_length = UINT64_MAX - m - 20; }); },
         "Binary format error: Length mismatch: expected 18446744073709551647 bytes, got 117"},
        {"data byte flipped",
         [] {
             Bytes b = worked();
             // 85 is the length of everything before the checksum and 5 that of the data, so index
             // 80 is the first data byte, which goes from 10 to 11. The lengths still agree,
             // leaving the checksum as the one check that can notice.
             b[85 - 5] ^= 0x01;
             return b;
         },
         "Checksum validation failed"},
        {"checksum byte flipped", [] { Bytes b = worked(); b.back() ^= 0x80; return b; }, "Checksum validation failed"},
        {"accepted metadata edited after checksumming",
         [] {
             ContainerParts parts;
             parts.metadata = R"({"compression_params":{"algorithm":"zstd","level":3,"original_size":1024,)"
                              R"("params":{}},"encryption_params":{"iv":"AQIDBA==","params":{},"tag":""}})";
             Bytes b = parts.build();
             // Skips the 12-byte header and turns "zstd" into "zstc" in the finished bytes. The
             // length and the JSON stay valid, so the edit must be caught by the checksum that
             // build() took earlier.
             b[12 + parts.metadata.find("zstd") + 3] = 'c';
             return b;
         },
         "Checksum validation failed"},
        {"empty IV found only after the checksum passed",
         [] { return with([](auto& p) { p.metadata = R"({"encryption_params":{"iv":"","params":{},"tag":""}})"; }); },
         "Metadata validation error: Encryption IV cannot be empty"},
    };
}

// Unlike a RejectCase this holds finished bytes, so the containers are built along with the table.
struct AcceptCase {
    const char* what;
    Bytes bytes;
};

inline std::vector<AcceptCase> accept_cases() {
    ContainerParts rich;
    rich.algorithm_id = 0x0905;
    // Sets the four high bits as well as bits 0 and 2; a reader must accept flag bits that have no
    // name.
    rich.flags = 0xF5;
    rich.metadata = R"({"compression_params":{"algorithm":"zstd","level":3,"original_size":1024,"params":{}},)"
                    R"("custom":{"note":"aGk="},"encryption_params":{"iv":"AQIDBA==","params":{"m":"AQ=="},"tag":"CQ=="},)"
                    R"("kem_params":{"ciphertext":"Bw==","params":{},"public_key":"BAUG"}})";
    rich.data = Bytes(70000);
    // The cast keeps the value modulo 256, so i = 37 gives 259 - 256 = 3. As 7 is odd, the pattern
    // repeats only after 256 bytes, and misplaced pieces are likely to show.
    for (size_t i = 0; i < rich.data.size(); ++i) rich.data[i] = static_cast<uint8_t>(i * 7);
    ContainerParts foreign;
    // Spaces, another key order and an unknown "extra" member must not cause a refusal. build()
    // hashes this very text, so the checksum matches the bytes as they stand, not a canonical form
    // of them.
    foreign.metadata = R"({ "extra": [1, 2], "encryption_params": {"tag": "", "params": {}, "iv": "AQIDBA=="} })";
    return {
        {"worked example", worked()},
        {"empty data", with([](auto& p) { p.data.clear(); })},
        {"one data byte", with([](auto& p) { p.data = {0xEE}; })},
        {"every metadata part, unnamed flag bits, 70000 data bytes", rich.build()},
        {"metadata in another producer's form", foreign.build()},
    };
}

}  // namespace kiv::test
