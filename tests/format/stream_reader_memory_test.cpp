// The streaming reader's memory on a metadata text of millions of small
// entries, the shape that costs most per byte of text. The container is made
// a chunk at a time as it is fed, so the test itself holds none of it; CTest
// runs each test in a process of its own, so the peak resident size below
// belongs to one test alone.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

#include "bytes/little_endian.hpp"
#include "format/sha256.hpp"
#include "format/stream_reader.hpp"

namespace kiv {
namespace {

constexpr uint64_t MIB = uint64_t{1} << 20;

uint64_t peak_resident_bytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // Linux reports KiB
}

// A metadata text of `count` small entries between `open` and `close`,
// separated by commas, each `entry_length` bytes as `entry(i, out)` writes it.
struct TextShape {
    const char* name;
    const char* label;  // the test's name
    std::string_view open;
    std::string_view close;
    size_t entry_length;
    void (*entry)(uint64_t i, char* out);
};

constexpr std::string_view ENCRYPTION = R"("encryption_params":{"iv":"AQIDBA==","params":{},"tag":""}})";

// "0000002a":"" -- distinct custom names of 8 hexadecimal digits.
void hex_name_entry(uint64_t i, char* out) {
    std::memcpy(out, "\"00000000\":\"\"", 13);
    for (int digit = 0; digit < 8; ++digit) out[8 - digit] = "0123456789abcdef"[(i >> (4 * digit)) & 0xF];
}

// "a9_Z":"" -- distinct custom names of 4 symbols, the shortest that give
// millions of names: the most map entries per byte of text.
void short_name_entry(uint64_t i, char* out) {
    static constexpr char SYMBOLS[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_";
    std::memcpy(out, "\"0000\":\"\"", 9);
    for (int digit = 0; digit < 4; ++digit) out[4 - digit] = SYMBOLS[(i >> (6 * digit)) & 0x3F];
}

// "a":0 -- the same name again and again: the most values per byte that the
// metadata reader keeps (it keeps the members of objects, not array elements).
void repeated_member_entry(uint64_t, char* out) { std::memcpy(out, "\"a\":0", 5); }

// "a":"" -- the same custom name again and again: kept, and sorted.
void repeated_custom_entry(uint64_t, char* out) { std::memcpy(out, "\"a\":\"\"", 6); }

// 0 -- an array's elements: checked, not kept.
void zero_entry(uint64_t, char* out) { out[0] = '0'; }

const TextShape HEX_NAMES{"distinct 8-digit custom names", "HexNames", R"({"custom":{)", "},", 13, hex_name_entry};
const TextShape SHORT_NAMES{"distinct 4-symbol custom names", "ShortNames", R"({"custom":{)", "},", 9, short_name_entry};
const TextShape REPEATED_MEMBERS{"one name repeated in an unknown member", "RepeatedMember", R"({"other":{)", "},", 5,
                                 repeated_member_entry};
const TextShape REPEATED_CUSTOM{"one custom name repeated", "RepeatedCustom", R"({"custom":{)", "},", 6, repeated_custom_entry};
const TextShape ZEROS{"an array of zeros", "Zeros", R"({"other":[)", "],", 1, zero_entry};

// A valid container with a metadata text of that shape and 5 payload bytes,
// handed to `feed` in chunks of 64 KiB as it is made.
class ManyEntries {
public:
    ManyEntries(const TextShape& shape, uint64_t entries) : shape_(shape), entries_(entries) {}

    uint64_t metadata_length() const {
        return shape_.open.size() + entries_ * (shape_.entry_length + 1) - 1 + shape_.close.size() + ENCRYPTION.size();
    }
    uint64_t size() const { return metadata_length() + MIN_CONTAINER_SIZE + 5; }

    void write(const std::function<void(std::span<const uint8_t>)>& feed) {
        feed_ = &feed;
        const uint8_t header[8] = {0x4B, 0x49, 0x56, 0x01, 1, 0x01, 0x07, 0};
        put({header, 8});
        put_le(static_cast<uint32_t>(metadata_length()));
        put(as_bytes(shape_.open));
        char entry[64] = ",";
        for (uint64_t i = 0; i < entries_; ++i) {
            shape_.entry(i, entry + 1);
            put(as_bytes(std::string_view(entry + (i == 0 ? 1 : 0), shape_.entry_length + (i == 0 ? 0 : 1))));
        }
        put(as_bytes(shape_.close));
        put(as_bytes(ENCRYPTION));
        put_le(uint64_t{5});
        put(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("hello"), 5));
        flush();
        (*feed_)(hash_.final());
    }

private:
    static std::span<const uint8_t> as_bytes(std::string_view text) {
        return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
    }
    template <class T>
    void put_le(T value) {
        uint8_t raw[sizeof(T)];
        store_le(raw, value);
        put(raw);
    }
    void put(std::span<const uint8_t> bytes) {
        while (!bytes.empty()) {
            const size_t n = std::min(bytes.size(), sizeof chunk_ - fill_);
            std::memcpy(chunk_ + fill_, bytes.data(), n);
            fill_ += n;
            bytes = bytes.subspan(n);
            if (fill_ == sizeof chunk_) flush();
        }
    }
    void flush() {
        const std::span<const uint8_t> chunk(chunk_, fill_);
        hash_.update(chunk);
        (*feed_)(chunk);
        fill_ = 0;
    }

    const TextShape& shape_;
    uint64_t entries_;
    const std::function<void(std::span<const uint8_t>)>* feed_ = nullptr;
    Sha256 hash_;
    uint8_t chunk_[64 * 1024];
    size_t fill_ = 0;
};

// 224 MiB of metadata text.
constexpr uint64_t BIG_ENTRIES = 224 * MIB / (13 + 1);

TEST(StreamReaderMemory, TheDefaultLimitRefusesAHugeManyEntriesTextWithoutHoldingIt) {
    ManyEntries container(HEX_NAMES, BIG_ENTRIES);
    ASSERT_GT(container.metadata_length(), 223 * MIB);
    const std::string expected = "Binary format error: Metadata length " +
                                 std::to_string(container.metadata_length()) + " exceeds the limit of 16777216 bytes";
    for (const bool sized : {true, false}) {
        const uint64_t before = peak_resident_bytes();
        StreamReader reader(sized ? std::optional<uint64_t>(container.size()) : std::nullopt);
        std::optional<CryptoError> fault;
        container.write([&](std::span<const uint8_t> chunk) {
            if (fault) return;  // a caller stops at the first fault
            auto step = reader.feed(chunk);
            if (!step) fault = step.error();
        });
        ASSERT_TRUE(fault) << sized;
        EXPECT_EQ(fault->message(), expected) << sized;
        EXPECT_EQ(reader.finish().error(), *fault) << sized;
        // Nothing of the 224 MiB was kept.
        EXPECT_LT(peak_resident_bytes() - before, 32 * MIB) << sized;
    }
}

// The most memory reading any container takes, as a multiple of its
// metadata length: what the Streaming page states. The map of a record costs
// about 96 bytes an entry and the JSON tree 48 bytes a value kept, whatever
// their text.
constexpr double BOUND = 17.0;

struct Measured {
    const TextShape* shape;
    uint64_t entries;
};

void PrintTo(const Measured& m, std::ostream* out) { *out << m.shape->name; }

class ReadingMemory : public testing::TestWithParam<Measured> {};

// Under a limit raised past it, each text is read within the bound.
TEST_P(ReadingMemory, StaysWithinTheStatedBound) {
    if (std::getenv("KIV_HUGE_TESTS") == nullptr) GTEST_SKIP() << "set KIV_HUGE_TESTS=1 to run";
    const Measured m = GetParam();
    ManyEntries container(*m.shape, m.entries);
    const uint64_t before = peak_resident_bytes();
    StreamReader reader;
    ASSERT_TRUE(reader.set_max_metadata_length(MAX_METADATA_LENGTH));
    bool fed = true;
    container.write([&](std::span<const uint8_t> chunk) { fed = fed && reader.feed(chunk).ok(); });
    ASSERT_TRUE(fed);
    auto verdict = reader.finish();
    ASSERT_TRUE(verdict.ok()) << verdict.error().message();
    if (m.shape->entry != repeated_member_entry && m.shape->entry != zero_entry) {
        EXPECT_EQ(verdict->metadata.custom.size(), m.shape->entry == repeated_custom_entry ? 1 : m.entries);
    }
    const double ratio = static_cast<double>(peak_resident_bytes() - before) / container.metadata_length();
    std::printf("%s, %.0f MiB of text: peak memory %.2f x the metadata length\n", m.shape->name,
                static_cast<double>(container.metadata_length()) / MIB, ratio);
    EXPECT_LE(ratio, BOUND);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ReadingMemory,
                         testing::Values(Measured{&HEX_NAMES, BIG_ENTRIES}, Measured{&SHORT_NAMES, uint64_t{1} << 24},
                                         Measured{&REPEATED_MEMBERS, 64 * MIB / 6},
                                         Measured{&REPEATED_CUSTOM, 64 * MIB / 7}, Measured{&ZEROS, 64 * MIB / 2}),
                         [](const testing::TestParamInfo<Measured>& info) { return std::string(info.param.shape->label); });

}  // namespace
}  // namespace kiv
