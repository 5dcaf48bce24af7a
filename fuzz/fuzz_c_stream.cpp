// The C face's streaming reader and writer against its whole-container
// functions, which serve as the model: the reader must give
// kiv_format_from_bytes_with_error's verdict and text, its payload and its
// getters' answers, however the input is cut; the writer must give
// kiv_format_to_bytes's bytes, or refuse what it refuses with the same text.
// Between chunks the harness probes the calls that must change nothing: a
// chunk one byte too long and an early finish (-2), a NULL chunk with a
// length (-1 without a text).
//
// Input layout: byte 0 chooses what is fuzzed and how, the rest is the
// container (read as given and resealed, see fuzz_inputs.hpp) or the record.
//   bit 0   0: the reader; 1: the writer, the rest a record as
//           fuzz_inputs.hpp's read_record_input reads it
//   bit 1   probe the size faults before each chunk
//   bit 2   probe a NULL chunk with a length before each chunk
//   bit 3   pass NULL for the reader's out-pointers (payload and error)
//   bit 4   writer: declare a data length within 255 of 2^64 - 1 (from the
//           payload's size) instead of the payload's size
//   bit 5   reader: an unsized one (kiv_stream_reader_new_unsized), which
//           must give the same verdicts; the size probes do not apply to it
// After the verdict the reader must keep the stored checksum when the
// container is valid or only its checksum is wrong, and never before it.
// Chunk sizes are drawn from the input (fuzz_chunking.hpp); an empty chunk is
// passed as NULL.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/little_endian.hpp"
#include "format/binary_format.hpp"
#include "fuzz_check.hpp"
#include "fuzz_chunking.hpp"
#include "fuzz_inputs.hpp"
#include "kiv_binary_format.h"

namespace {

struct Options {
    bool size_probes;
    bool null_probes;
    bool null_outputs;
    bool huge_length;
    bool unsized;
};

// Sentinels that a call must overwrite.
char unset[] = "unset";
char* const UNSET_TEXT = unset;
const uint8_t* const UNSET_POINTER = reinterpret_cast<const uint8_t*>(unset);
constexpr size_t UNSET_LENGTH = 0xDEAD;

bool same_text(const char* a, const char* b) {
    return a == nullptr ? b == nullptr : b != nullptr && std::string_view(a) == b;
}

// What the whole-container functions say of one input.
struct Whole {
    explicit Whole(std::span<const uint8_t> bytes) {
        handle = kiv_format_from_bytes_with_error(bytes.data(), bytes.size(), &error);
        data = kiv_format_get_data(handle);
        metadata = kiv_format_get_metadata_json(handle);
        // A valid container's head ends after its header, metadata text and data length.
        if (handle) head_end = 20 + kiv::load_le<uint32_t>(bytes.data() + 8);
    }
    ~Whole() {
        kiv_free_string(metadata);
        kiv_free_buffer(data);
        kiv_free_string(error);
        kiv_format_free(handle);
    }
    Whole(const Whole&) = delete;
    Whole& operator=(const Whole&) = delete;

    KivBinaryFormat* handle = nullptr;
    char* error = nullptr;
    ByteBuffer data{};
    char* metadata = nullptr;
    uint64_t head_end = 0;
};

// The reader's getters: nothing before the head, then the container's parts.
void check_getters(const KivStreamReader* reader, const Whole& whole, uint64_t fed, bool& had_head) {
    const int has_head = kiv_stream_reader_has_head(reader);
    char* metadata = kiv_stream_reader_get_metadata_json(reader);
    const uint16_t id = kiv_stream_reader_get_algorithm_id(reader);
    const uint8_t flags = kiv_stream_reader_get_flags(reader);
    const uint64_t data_length = kiv_stream_reader_get_data_length(reader);
    const uint32_t metadata_length = kiv_stream_reader_get_metadata_length(reader);
    FUZZ_REQUIRE(has_head == 0 || has_head == 1);
    FUZZ_REQUIRE(has_head || !had_head);  // once in, the head stays
    had_head = has_head;
    if (!has_head) {
        FUZZ_REQUIRE(metadata == nullptr && id == 0 && flags == 0 && data_length == 0 && metadata_length == 0);
    } else {
        FUZZ_REQUIRE(metadata != nullptr && kiv::from_id(id).has_value());
    }
    if (whole.handle) {
        FUZZ_REQUIRE(has_head == (fed >= whole.head_end));
        if (has_head) {
            FUZZ_REQUIRE(id == kiv_format_get_algorithm_id(whole.handle));
            FUZZ_REQUIRE(flags == kiv_format_get_flags(whole.handle));
            FUZZ_REQUIRE(same_text(metadata, whole.metadata));
            FUZZ_REQUIRE(data_length == whole.data.len);
            FUZZ_REQUIRE(metadata_length == whole.head_end - 20);
        }
    }
    kiv_free_string(metadata);
}

// Calls that must leave the reader as it is, before `at` of the input is fed
// and before the reader has reported a fault. One fault is known from the
// start, a size below the minimum: it wins over the size faults.
void probe_reader(KivStreamReader* reader, std::span<const uint8_t> padded, size_t at, const Whole& whole,
                  Options options) {
    const uint8_t* payload = UNSET_POINTER;
    size_t payload_len = UNSET_LENGTH;
    char* error = UNSET_TEXT;
    if (options.size_probes && !options.unsized) {
        const bool too_small = padded.size() - 1 < kiv::MIN_CONTAINER_SIZE;
        const int expected = too_small ? -1 : -2;
        const char* expected_text = too_small ? whole.error : nullptr;
        // `padded` is the input and one byte more: this chunk is one too long.
        FUZZ_REQUIRE(kiv_stream_reader_feed(reader, padded.data() + at, padded.size() - at, &payload, &payload_len,
                                            &error) == expected);
        FUZZ_REQUIRE(payload == nullptr && payload_len == 0 && same_text(error, expected_text));
        kiv_free_string(error);
        error = UNSET_TEXT;
        FUZZ_REQUIRE(kiv_stream_reader_finish(reader, &error) == expected && same_text(error, expected_text));
        kiv_free_string(error);
    }
    if (options.null_probes) {
        payload = UNSET_POINTER;
        error = UNSET_TEXT;
        FUZZ_REQUIRE(kiv_stream_reader_feed(reader, nullptr, 1 + at % 3, &payload, &payload_len, &error) == -1);
        FUZZ_REQUIRE(payload == nullptr && payload_len == 0 && error == nullptr);
    }
}

void check_reader(std::span<const uint8_t> input, Options options) {
    const Whole whole(input);
    std::vector<uint8_t> padded(input.begin(), input.end());
    padded.push_back(0);

    KivStreamReader* reader = options.unsized ? kiv_stream_reader_new_unsized() : kiv_stream_reader_new(input.size());
    fuzz::Chunker chunker(input);
    std::vector<uint8_t> payload;
    bool had_head = false;
    int status = 0;
    char* error = nullptr;
    size_t at = 0;
    check_getters(reader, whole, 0, had_head);
    while (at < input.size()) {
        probe_reader(reader, padded, at, whole, options);
        const size_t n = chunker.next(input.size() - at);
        const uint8_t* chunk = n == 0 ? nullptr : input.data() + at;
        const uint8_t* part = UNSET_POINTER;
        size_t part_len = UNSET_LENGTH;
        status = options.null_outputs ? kiv_stream_reader_feed(reader, chunk, n, nullptr, nullptr, nullptr)
                                      : kiv_stream_reader_feed(reader, chunk, n, &part, &part_len, &error);
        FUZZ_REQUIRE(status == 0 || status == -1);
        if (!options.null_outputs) {
            FUZZ_REQUIRE(part_len == 0 ? part == nullptr : part >= chunk && part + part_len <= chunk + n);
            if (status == 0) payload.insert(payload.end(), part, part + part_len);
        }
        if (status != 0) break;
        at += n;
        check_getters(reader, whole, at, had_head);
    }
    uint8_t checksum[32];
    std::memset(checksum, 0xAA, sizeof checksum);
    FUZZ_REQUIRE(kiv_stream_reader_get_checksum(reader, checksum) == -1 && checksum[0] == 0xAA);
    if (status == 0) {
        status = kiv_stream_reader_finish(reader, options.null_outputs ? nullptr : &error);
    }
    // Kept after the end: surely for a valid container and for one whose
    // only fault is its checksum; where it is not kept, nothing is written.
    const bool kept = kiv_stream_reader_get_checksum(reader, checksum) == 0;
    if (whole.handle != nullptr || same_text(whole.error, "Checksum validation failed")) {
        FUZZ_REQUIRE(kept && std::memcmp(checksum, input.data() + input.size() - 32, 32) == 0);
    } else if (!kept) {
        FUZZ_REQUIRE(checksum[0] == 0xAA);
    }
    FUZZ_REQUIRE((status == 0) == (whole.handle != nullptr));
    if (!options.null_outputs) FUZZ_REQUIRE(same_text(error, whole.error));
    if (whole.handle && !options.null_outputs) {
        FUZZ_REQUIRE(payload.size() == whole.data.len &&
                     (payload.empty() || std::memcmp(payload.data(), whole.data.data, payload.size()) == 0));
    }
    check_getters(reader, whole, at, had_head);

    // The verdict stays, with its text; after it only empty chunks fit.
    char* again = UNSET_TEXT;
    FUZZ_REQUIRE(kiv_stream_reader_finish(reader, &again) == status && same_text(again, whole.error));
    if (status == 0) FUZZ_REQUIRE(kiv_stream_reader_feed(reader, padded.data(), 1, nullptr, nullptr, nullptr) == -2);
    kiv_free_string(again);
    kiv_free_string(error);
    kiv_stream_reader_free(reader);
}

// The text the core gives for refusing to write a record that the
// constructor took: kiv_format_to_bytes gives no text of its own.
std::string to_bytes_refusal(const fuzz::RecordInput& record) {
    auto metadata = kiv::json_to_metadata(record.metadata_text);
    FUZZ_REQUIRE(metadata.ok());
    const auto core = kiv::KivBinaryFormat::with_flags(*kiv::from_id(record.id), kiv::FormatFlags::from_bits(record.flags),
                                                       std::move(metadata).value(),
                                                       {record.payload.begin(), record.payload.end()});
    const auto bytes = core.to_bytes();
    FUZZ_REQUIRE(!bytes.ok());
    return bytes.error().message();
}

// Calls that must leave the writer as it is; `padded_rest` is the payload
// still to come and one byte more.
void probe_writer(KivStreamWriter* writer, std::span<const uint8_t> padded_rest, Options options) {
    if (options.size_probes && !options.unsized) {
        uint8_t checksum[32];
        std::memset(checksum, 0xA5, sizeof checksum);
        FUZZ_REQUIRE(kiv_stream_writer_payload(writer, padded_rest.data(), padded_rest.size()) == -2);
        if (padded_rest.size() > 1) {
            FUZZ_REQUIRE(kiv_stream_writer_finish(writer, checksum) == -2);
            FUZZ_REQUIRE(checksum[0] == 0xA5 && checksum[31] == 0xA5);
        }
    }
    if (options.null_probes) FUZZ_REQUIRE(kiv_stream_writer_payload(writer, nullptr, 1) == -1);
}

void check_writer(std::span<const uint8_t> input, Options options) {
    const fuzz::RecordInput record = fuzz::read_record_input(input);
    const char* text = reinterpret_cast<const char*>(record.metadata_text.data());
    const size_t text_len = record.metadata_text.size();
    const uint64_t data_length = options.huge_length ? UINT64_MAX - record.payload.size() % 256 : record.payload.size();

    char* whole_error = UNSET_TEXT;
    KivBinaryFormat* whole = kiv_format_new_with_metadata(record.id, record.flags, text, text_len,
                                                          record.payload.data(), record.payload.size(), &whole_error);
    ByteBuffer expected = kiv_format_to_bytes(whole);
    char* error = UNSET_TEXT;
    KivStreamWriter* writer = kiv_stream_writer_new(record.id, record.flags, text, text_len, data_length,
                                                    options.null_outputs ? nullptr : &error);
    if (options.null_outputs) error = nullptr;

    if (!whole) {
        // Refused as the constructor refuses: NULL text, unknown id, metadata text.
        FUZZ_REQUIRE(writer == nullptr);
        if (!options.null_outputs) FUZZ_REQUIRE(same_text(error, whole_error));
    } else if (!expected.data) {
        // Refused as kiv_format_to_bytes refuses.
        FUZZ_REQUIRE(writer == nullptr);
        if (!options.null_outputs) FUZZ_REQUIRE(same_text(error, to_bytes_refusal(record).c_str()));
    } else {
        const uint64_t framing = expected.len - record.payload.size();  // head and checksum
        ByteBuffer head = kiv_stream_writer_head(writer);
        if (data_length > UINT64_MAX - framing) {
            FUZZ_REQUIRE(writer == nullptr);
            if (!options.null_outputs) FUZZ_REQUIRE(same_text(error, "Binary format error: Data length overflow"));
        } else {
            FUZZ_REQUIRE(writer != nullptr && error == nullptr);
            // The head is to_bytes's up to its last field, the declared data length.
            FUZZ_REQUIRE(head.capacity > 0 && head.len == framing - 32);
            FUZZ_REQUIRE(std::memcmp(head.data, expected.data, head.len - 8) == 0);
            FUZZ_REQUIRE(kiv::load_le<uint64_t>(head.data + head.len - 8) == data_length);
        }
        if (writer != nullptr && !options.huge_length) {
            std::vector<uint8_t> out(head.data, head.data + head.len);
            std::vector<uint8_t> padded(record.payload.begin(), record.payload.end());
            padded.push_back(0);
            fuzz::Chunker chunker(input);
            for (size_t at = 0; at < record.payload.size();) {
                probe_writer(writer, std::span<const uint8_t>(padded).subspan(at), options);
                const size_t n = chunker.next(record.payload.size() - at);
                FUZZ_REQUIRE(kiv_stream_writer_payload(writer, n == 0 ? nullptr : record.payload.data() + at, n) == 0);
                out.insert(out.end(), record.payload.begin() + at, record.payload.begin() + at + n);
                at += n;
            }
            uint8_t checksum[32], again[32];
            FUZZ_REQUIRE(kiv_stream_writer_finish(writer, checksum) == 0);
            out.insert(out.end(), checksum, checksum + 32);
            FUZZ_REQUIRE(out.size() == expected.len && std::memcmp(out.data(), expected.data, out.size()) == 0);
            FUZZ_REQUIRE(kiv_stream_writer_finish(writer, again) == 0 && std::memcmp(again, checksum, 32) == 0);
            FUZZ_REQUIRE(kiv_stream_writer_payload(writer, padded.data(), 1) == -2);
        } else if (writer != nullptr) {
            uint8_t checksum[32];
            FUZZ_REQUIRE(kiv_stream_writer_finish(writer, checksum) == -2);
        }
        kiv_free_buffer(head);
    }
    kiv_stream_writer_free(writer);
    kiv_free_buffer(expected);
    kiv_format_free(whole);
    kiv_free_string(whole_error);
    kiv_free_string(error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    const Options options{(mode & 0x02) != 0, (mode & 0x04) != 0, (mode & 0x08) != 0, (mode & 0x10) != 0,
                          (mode & 0x20) != 0};
    const std::span<const uint8_t> rest(data + 1, size - 1);
    if (mode & 0x01) {
        check_writer(rest, options);
    } else {
        fuzz::as_given_and_resealed(rest, [&](std::span<const uint8_t> input) { check_reader(input, options); });
    }
    return 0;
}
