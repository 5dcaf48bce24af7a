#include <gtest/gtest.h>

#include "metadata/base64.hpp"

namespace kiv {
namespace {

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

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

TEST(Base64, RoundTripsEveryByteAtEveryTailLength) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
    for (size_t n = 250; n <= 256; ++n) {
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
    const std::pair<std::string_view, const char*> rows[] = {
        {"Zm9v!A==", "Invalid symbol 33, offset 4."},
        {"Zm=v", "Invalid symbol 61, offset 2."},
        {"Zg==Zg==", "Invalid symbol 61, offset 2."},
        {"Zm9v\n", "Invalid symbol 10, offset 4."},
        {" Zm9v", "Invalid symbol 32, offset 0."},
        {"-_8=", "Invalid symbol 45, offset 0."},
        {"Zm9v\xc3\xa9", "Invalid symbol 195, offset 4."},
        {std::string_view("Zm\0v", 4), "Invalid symbol 0, offset 2."},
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
    };
    for (const auto& [text, fault] : rows) {
        Bytes out;
        EXPECT_EQ(base64_decode(text, out), std::optional<std::string>(fault)) << text;
    }
}

}  // namespace
}  // namespace kiv
