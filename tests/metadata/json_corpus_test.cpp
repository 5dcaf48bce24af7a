// Walks the JSON conformance corpus: files named y_* must be accepted, n_*
// refused; i_* may go either way but must be read without harm.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "json_test_support.hpp"

namespace kiv {
namespace {

TEST(JsonReader, ConformanceCorpus) {
    const std::filesystem::path dir = KIV_JSON_CORPUS_DIR;
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no corpus at " << dir;
    size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string fault = test::read_fault(text);
        if (name.starts_with("y_")) {
            EXPECT_EQ(fault, "") << name;
        } else if (name.starts_with("n_")) {
            EXPECT_NE(fault, "") << name;
        }
        ++files;
    }
    EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace kiv
