/*
 * Checks Spool, which holds a payload back until the head that must precede it is known. begin is
 * told the head's length, append collects pieces, and drain puts the head before the payload while
 * showing the payload to a callback. The same steps run on an output with a temporary file and on
 * one written in place.
 */
#include "files/spool.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <future>
#include <gtest/gtest.h>

#include "scratch_dir.hpp"

namespace kiv::files {
namespace {

using testing::bytes_of;
using testing::read_file;
using testing::ScratchDir;

// Spools `pieces`, drains them after `head` through `out`, and appends a
// trailer: what `observe` saw.
std::string spool_through(OutputFile& out, const std::string& head, const std::vector<std::string>& pieces) {
    int error = 0;
    // Only the length of the head is given here; its bytes follow at drain, and the two lengths
    // must agree.
    auto spool = Spool::begin(out, head.size(), error);
    EXPECT_TRUE(spool);
    for (const auto& piece : pieces) EXPECT_EQ(spool->append(out, bytes_of(piece)), 0);
    std::string seen;
    uint8_t buffer[3];  // smaller than the pieces, so they come back re-cut
    EXPECT_EQ(spool->drain(out, bytes_of(head), buffer, [&](std::span<const uint8_t> piece) {
        seen.append(piece.begin(), piece.end());
        return true;
    }), 0);
    // Written after drain, this shows that the output is left positioned at the end of the
    // payload.
    EXPECT_EQ(out.write(bytes_of("|end")), 0);
    EXPECT_EQ(out.commit(), 0);
    return seen;
}

TEST(Spool, InTheTemporaryFileAndInItsOwn) {
    // 5, 0, 8 and 1 bytes, 14 in all, so the 3-byte buffer in spool_through cuts across the
    // pieces, and an empty one must do no harm.
    const std::vector<std::string> pieces{"abcde", "", "fghijklm", "n"};
    ScratchDir dir;
    int error = 0;
    auto file = OutputFile::open(dir / "out", {.durable = false}, error);
    ASSERT_TRUE(file && file->replaces());
    EXPECT_EQ(spool_through(*file, "HEAD", pieces), "abcdefghijklmn");
    EXPECT_EQ(read_file(dir / "out"), "HEADabcdefghijklmn|end");

    // In place, through a FIFO: the spool is a file of its own, and nothing
    // reaches the FIFO before the head.
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto reader = std::async(std::launch::async, [&] { return read_file(fifo); });
    auto in_place = OutputFile::open(fifo, {}, error);
    ASSERT_TRUE(in_place && !in_place->replaces());
    EXPECT_EQ(spool_through(*in_place, "HEAD", pieces), "abcdefghijklmn");
    EXPECT_EQ(reader.get(), "HEADabcdefghijklmn|end");
}

TEST(Spool, EmptyPayloadWrongHeadAndStopping) {
    ScratchDir dir;
    int error = 0;
    auto out = OutputFile::open(dir / "out", {}, error);
    ASSERT_TRUE(out);
    // With no pieces the callback sees nothing, but the head must still be written.
    EXPECT_EQ(spool_through(*out, "HD", {}), "");
    EXPECT_EQ(read_file(dir / "out"), "HD|end");

    auto again = OutputFile::open(dir / "again", {}, error);
    auto spool = Spool::begin(*again, 4, error);
    ASSERT_EQ(spool->append(*again, bytes_of("payload")), 0);
    EXPECT_EQ(spool->length(), 7u);
    uint8_t buffer[4];
    const auto all = [](std::span<const uint8_t>) { return true; };
    // Five bytes where 4 were announced: the head would not fit the space before the payload.
    EXPECT_EQ(spool->drain(*again, bytes_of("HEAD+"), buffer, all), EINVAL);
    // A callback that returns false stops the drain, and the caller can tell this from a failed
    // read or write by its own code.
    EXPECT_EQ(spool->drain(*again, bytes_of("HEAD"), buffer, [](std::span<const uint8_t>) { return false; }),
              ECANCELED);
}

}  // namespace
}  // namespace kiv::files
