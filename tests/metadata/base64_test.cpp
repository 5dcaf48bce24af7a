#include <gtest/gtest.h>

#include <random>
#include <string>

#include "metadata/base64.hpp"

namespace kiv {
namespace {

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes counting_bytes() {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    return all;
}

// The bytes 0 to 255: long enough for the 32-symbol blocks, and every symbol
// of the alphabet occurs in it.
const std::string COUNTING_TEXT =
    "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xN"
    "Tk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqb"
    "nJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp"
    "6uvs7e7v8PHy8/T19vf4+fr7/P3+/w==";

TEST(Base64, EncodesAndDecodesKnownTexts) {
    const std::pair<const char*, const char*> rows[] = {
        {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff\xbf", "+/+/"},
    };
    for (const auto& [plain, encoded] : rows) {
        std::string out = "x";
        base64_encode(out, bytes_of(plain));
        EXPECT_EQ(out, std::string("x") + encoded);
        Bytes decoded{9, 9};
        EXPECT_EQ(base64_decode(encoded, decoded), std::nullopt) << encoded;
        EXPECT_EQ(decoded, bytes_of(plain)) << encoded;
    }
}

TEST(Base64, EncodesAndDecodesALongKnownText) {
    std::string text;
    base64_encode(text, counting_bytes());
    EXPECT_EQ(text, COUNTING_TEXT);
    Bytes decoded;
    ASSERT_EQ(base64_decode(COUNTING_TEXT, decoded), std::nullopt);
    EXPECT_EQ(decoded, counting_bytes());
}

TEST(Base64, RoundTripsEveryByteAtEveryTailLength) {
    const Bytes all = counting_bytes();
    for (size_t n = 0; n <= 256; ++n) {
        const Bytes input(all.end() - static_cast<std::ptrdiff_t>(n), all.end());
        std::string text;
        base64_encode(text, input);
        EXPECT_EQ(text.size(), base64_encoded_size(n));
        Bytes decoded;
        ASSERT_EQ(base64_decode(text, decoded), std::nullopt);
        EXPECT_EQ(decoded, input);
    }
}

TEST(Base64, ReportsTheFirstFault) {
    const std::pair<std::string, const char*> rows[] = {
        {"Zm9v!A==", "Invalid symbol 33, offset 4."},
        {"Zm=v", "Invalid symbol 61, offset 2."},
        {"Zg==Zg==", "Invalid symbol 61, offset 2."},
        {"Zm9v\n", "Invalid symbol 10, offset 4."},
        {" Zm9v", "Invalid symbol 32, offset 0."},
        {"-_8=", "Invalid symbol 45, offset 0."},
        {"Zm9v\xc3\xa9", "Invalid symbol 195, offset 4."},
        {std::string("Zm\0v", 4), "Invalid symbol 0, offset 2."},
        {"Zm9vY", "Invalid input length: 5"},
        {"A===", "Invalid input length: 1"},
        {"Zm8", "Invalid padding"},
        {"Zg", "Invalid padding"},
        {"Zg=", "Invalid padding"},
        {"Zm8==", "Invalid padding"},
        {"Zm9v=", "Invalid padding"},
        {"====", "Invalid padding"},
        {"Zh==", "Invalid last symbol 104, offset 1."},
        {"Zm9=", "Invalid last symbol 57, offset 2."},
        // The same faults at the end of a long text.
        {COUNTING_TEXT.substr(0, 342), "Invalid padding"},
        {COUNTING_TEXT + "=", "Invalid padding"},
        {COUNTING_TEXT.substr(0, 340) + "/", "Invalid input length: 341"},
        {COUNTING_TEXT.substr(0, 341) + "x==", "Invalid last symbol 120, offset 341."},
        {COUNTING_TEXT.substr(0, 340) + "AA=A", "Invalid symbol 61, offset 342."},
        {COUNTING_TEXT.substr(0, 340) + "====", "Invalid padding"},
    };
    for (const auto& [text, fault] : rows) {
        Bytes out;
        EXPECT_EQ(base64_decode(text, out), std::optional<std::string>(fault)) << text;
    }
}

TEST(Base64, NamesABadByteWhereverItIs) {
    // Long texts are decoded in blocks; a fault anywhere, in a block, between
    // blocks or among the last symbols, is still the first one named. (Not
    // in place of the final '=': the one before it would come first.)
    for (const char bad : {'!', '-', '_', ' ', '\n', '\0', '\x80', '\xff'}) {
        for (size_t offset = 0; offset + 1 < COUNTING_TEXT.size(); ++offset) {
            std::string text = COUNTING_TEXT;
            text[offset] = bad;
            Bytes out;
            EXPECT_EQ(base64_decode(text, out),
                      "Invalid symbol " + std::to_string(static_cast<uint8_t>(bad)) + ", offset " +
                          std::to_string(offset) + ".")
                << offset;
        }
    }
    for (size_t offset = 0; offset + 4 < COUNTING_TEXT.size(); ++offset) {
        std::string text = COUNTING_TEXT;
        text[offset] = '=';
        Bytes out;
        EXPECT_EQ(base64_decode(text, out), "Invalid symbol 61, offset " + std::to_string(offset) + ".") << offset;
    }
}

TEST(Base64, AcceptsExactlyTheTextsItWrites) {
    // Strict decoding gives every byte string one text: whatever is accepted
    // must be written back as the very same text. Random texts over the
    // alphabet and '=' hit the fast path, its refusals and the exact checker.
    std::mt19937 random(12);
    const std::string symbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    size_t accepted = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        if (round % 2 == 0) {
            // A written text with one symbol changed: near misses.
            Bytes bytes(random() % 100);
            for (auto& b : bytes) b = static_cast<uint8_t>(random());
            base64_encode(text, bytes);
            if (!text.empty()) text[random() % text.size()] = symbols[random() % symbols.size()];
        } else {
            text.resize(random() % 80);
            for (auto& c : text) c = symbols[random() % (random() % 8 == 0 ? symbols.size() : 64)];
        }
        Bytes decoded;
        if (base64_decode(text, decoded)) continue;
        ++accepted;
        std::string again;
        base64_encode(again, decoded);
        ASSERT_EQ(again, text);
    }
    EXPECT_GT(accepted, 1000u);
}

}  // namespace
}  // namespace kiv
