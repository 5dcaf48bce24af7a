/*
 * Checks what is learned about an input when it is opened: its kind, its size if it is a regular
 * file, and how many bytes are left from a position. Real files, FIFOs, a device and directories
 * are made or opened, then passed through open_input, file_size and open_regular_file. The first
 * two report failures as errno values, the last as text.
 */
#include "files/file_size.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>

#include "files/regular_file.hpp"
#include "scratch_dir.hpp"

namespace kiv::files {
namespace {

using testing::ScratchDir;
using testing::write_file;

TEST(FileSize, RegularFileFromEachPosition) {
    ScratchDir dir;
    write_file(dir / "five", "12345");
    int error = -1;
    auto opened = open_input((dir / "five").c_str(), 0, error);
    ASSERT_TRUE(opened) << std::strerror(error);
    EXPECT_EQ(opened->found.kind, FileKind::Regular);
    EXPECT_EQ(opened->found.size, 5u);
    const struct {
        int64_t position;
        uint64_t left;
    } cases[] = {{0, 5}, {2, 3}, {5, 0}, {6, 0}, {-1, 0}, {INT64_MIN, 0}, {INT64_MAX, 0}};
    // From position 2 of 5 bytes, 3 are left. Positions at or past the end and negative ones give
    // 0, and the two INT64 extremes show that the subtraction neither wraps nor overflows.
    for (const auto& c : cases) EXPECT_EQ(opened->found.left_from(c.position), c.left) << c.position;

    // The size is the one taken at opening; the file's later growth shows
    // only when it is taken again, which is how a reader sized by it notices.
    write_file(dir / "five", "1234567");
    EXPECT_EQ(opened->found.size, 5u);
    FileSize now;
    ASSERT_EQ(file_size(opened->fd.get(), now), 0);
    EXPECT_EQ(now.size, 7u);
}

TEST(FileSize, OtherKindsHaveNoSize) {
    ScratchDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, std::string("/dev/null")}) {
        int error = -1;
        // Without blocking: a FIFO with no writer is opened at once.
        auto opened = open_input(path.c_str(), O_NONBLOCK, error);
        ASSERT_TRUE(opened) << path << ": " << std::strerror(error);
        EXPECT_EQ(opened->found.kind, FileKind::Other) << path;
        EXPECT_EQ(opened->found.size, 0u) << path;
        // No value means the amount is unknown, which a caller must tell apart from 0, the answer
        // at the end of a regular file.
        EXPECT_EQ(opened->found.left_from(0), std::nullopt) << path;
    }
    // Opened directly, since open_input refuses a directory with EISDIR, as the next test shows.
    const UniqueFd directory(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY));
    FileSize found;
    ASSERT_EQ(file_size(directory.get(), found), 0);
    EXPECT_EQ(found.kind, FileKind::Directory);
    EXPECT_EQ(found.left_from(0), std::nullopt);
}

TEST(FileSize, Refusals) {
    ScratchDir dir;
    const struct {
        std::string path;
        int error;
    } cases[] = {{dir.path().string(), EISDIR}, {dir / "missing", ENOENT}, {dir / "missing/x", ENOENT}};
    for (const auto& c : cases) {
        // Starts at 0, so a refusal that left `error` unset would fail the comparison below.
        int error = 0;
        EXPECT_FALSE(open_input(c.path.c_str(), 0, error)) << c.path;
        EXPECT_EQ(error, c.error) << c.path;
    }
    FileSize found;
    EXPECT_EQ(file_size(-1, found), EBADF);
}

TEST(FileSize, RegularFileOpeningKeepsItsTexts) {
    ScratchDir dir;
    write_file(dir / "file", "abc");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* text;
    } refused[] = {{dir.path().string(), "Is a directory"},
                   {dir / "fifo", NOT_REGULAR_FILE_TEXT},
                   {dir / "missing", "No such file or directory"}};
    // The FIFO has no writer, so an opening that waited for one would hang here instead of
    // returning its text.
    for (const auto& c : refused) {
        std::string error;
        EXPECT_FALSE(open_regular_file(c.path.c_str(), error)) << c.path;
        EXPECT_EQ(error, c.text) << c.path;
    }
    std::string error;
    const auto opened = open_regular_file((dir / "file").c_str(), error);
    ASSERT_TRUE(opened) << error;
    EXPECT_EQ(opened->size, 3u);
}

}  // namespace
}  // namespace kiv::files
