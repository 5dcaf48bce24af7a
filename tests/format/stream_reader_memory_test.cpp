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

// A valid container whose metadata text holds `entries` empty custom
// entries ("0000002a":"") besides the encryption parameters, and 5 payload
// bytes; handed to `feed` in chunks of 64 KiB.
class ManyEntries {
public:
    static constexpr std::string_view PREFIX = R"({"custom":{)";
    static constexpr std::string_view SUFFIX = R"(},"encryption_params":{"iv":"AQIDBA==","params":{},"tag":""}})";
    static constexpr uint64_t ENTRY = 13;  // "%08x":"" and a comma between entries

    explicit ManyEntries(uint64_t entries) : entries_(entries) {}

    uint64_t metadata_length() const { return PREFIX.size() + entries_ * (ENTRY + 1) - 1 + SUFFIX.size(); }
    uint64_t size() const { return metadata_length() + MIN_CONTAINER_SIZE + 5; }

    void write(const std::function<void(std::span<const uint8_t>)>& feed) {
        feed_ = &feed;
        const uint8_t header[HEADER_SIZE] = {0x4B, 0x49, 0x56, 0x01, 1, 0x01, 0x07, 0};
        put({header, 8});
        put_le(static_cast<uint32_t>(metadata_length()));
        put(as_bytes(PREFIX));
        char entry[] = ",\"00000000\":\"\"";
        for (uint64_t i = 0; i < entries_; ++i) {
            for (int digit = 0; digit < 8; ++digit) entry[9 - digit] = "0123456789abcdef"[(i >> (4 * digit)) & 0xF];
            put(as_bytes(std::string_view(entry + (i == 0 ? 1 : 0))));
        }
        put(as_bytes(SUFFIX));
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

    uint64_t entries_;
    const std::function<void(std::span<const uint8_t>)>* feed_ = nullptr;
    Sha256 hash_;
    uint8_t chunk_[64 * 1024];
    size_t fill_ = 0;
};

// 224 MiB of metadata text.
constexpr uint64_t BIG_ENTRIES = 224 * MIB / (ManyEntries::ENTRY + 1);

TEST(StreamReaderMemory, TheDefaultLimitRefusesAHugeManyEntriesTextWithoutHoldingIt) {
    ManyEntries container(BIG_ENTRIES);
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

// Under a limit raised past it, the same text is read, within the bound the
// Streaming page states.
TEST(StreamReaderMemory, AHugeManyEntriesTextIsReadWithinItsBound) {
    if (std::getenv("KIV_HUGE_TESTS") == nullptr) GTEST_SKIP() << "set KIV_HUGE_TESTS=1 to run";
    ManyEntries container(BIG_ENTRIES);
    const uint64_t before = peak_resident_bytes();
    StreamReader reader;
    ASSERT_TRUE(reader.set_max_metadata_length(MAX_METADATA_LENGTH));
    bool fed = true;
    container.write([&](std::span<const uint8_t> chunk) { fed = fed && reader.feed(chunk).ok(); });
    ASSERT_TRUE(fed);
    auto verdict = reader.finish();
    ASSERT_TRUE(verdict.ok()) << verdict.error().message();
    EXPECT_EQ(verdict->metadata.custom.size(), BIG_ENTRIES);
    const double ratio = static_cast<double>(peak_resident_bytes() - before) / container.metadata_length();
    std::printf("peak memory growth: %.2f x the metadata length\n", ratio);
    EXPECT_LE(ratio, 99.0);
}

}  // namespace
}  // namespace kiv
