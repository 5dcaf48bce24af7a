// A fresh directory for one test, removed with everything in it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

namespace kiv::files::testing {

class ScratchDir {
public:
    // mkdtemp replaces the six X's of the pattern in place and makes the directory, so the pattern
    // has to be a writable string rather than a literal.
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kiv-files-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }
    // The names in the directory, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // The order of directory_iterator is unspecified, so the sort below is what lets a test
        // compare the result with a fixed list.
        for (const auto& entry : std::filesystem::directory_iterator(path_)) out.push_back(entry.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::filesystem::path path_;
};

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const std::string& path, const std::string& text, mode_t mode = 0644) {
    // The unnamed stream is closed at the end of this statement. The chmod after it then sets
    // exactly `mode`, whatever the umask took away at creation.
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

// The span owns nothing: a temporary `text` lasts until the end of the calling expression, no
// longer.
inline std::span<const uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

}  // namespace kiv::files::testing
