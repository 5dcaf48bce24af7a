/*
 * Exercises OutputFile against a real file system. A regular or new path is written to a temporary
 * file that takes the name at commit, while FIFOs, devices, sockets and given descriptors are
 * written in place. The usual order is open, write, commit, with failures coming back as errno
 * values. The tests then look at the result from outside: contents, mode, group, inode, and the
 * directory listing, which reveals a temporary file left behind.
 */
#include "files/output_file.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>
#include <gtest/gtest.h>

#include "scratch_dir.hpp"

namespace kiv::files {
namespace {

using testing::bytes_of;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;

// Writes `text` to `path` through an OutputFile and commits: 0 or the errno
// value of the first failure.
int write_through(const std::string& path, const std::string& text, OutputOptions options = {}) {
    int error = 0;
    auto out = OutputFile::open(path, options, error);
    if (!out) return error;
    // A failed write returns without commit, so `out` is destroyed uncommitted and the target
    // keeps what it had.
    if ((error = out->write(bytes_of(text)))) return error;
    return out->commit();
}

struct stat stat_of(const std::string& path) {
    struct stat st {};
    // lstat rather than stat: the link tests need the link itself, not the file it leads to.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

// Giving a file another owner or group, and making a device node, need root.
#define NEEDS_ROOT() \
    if (::geteuid() != 0) GTEST_SKIP() << "needs root"

// Sets the process umask for one scope. umask returns the mask it replaces, which the destructor
// puts back, so that a test ending early on a failed assertion does not change the modes later
// tests see.
class UmaskSet {
public:
    explicit UmaskSet(mode_t mask) : old_(::umask(mask)) {}
    ~UmaskSet() { ::umask(old_); }

private:
    mode_t old_;
};

TEST(OutputFile, ReplacingKeepsModeOwnerAndGroup) {
    NEEDS_ROOT();
    const UmaskSet umask(022);
    struct Case {
        mode_t mode;
        gid_t group;
    } cases[] = {{0600, 0}, {0640, 4242}, {0444, 0}, {04755, 4242}, {02750, 4242}};
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::string path = dir / "out";
        write_file(path, "old contents, longer than the new");
        ASSERT_EQ(::chown(path.c_str(), 0, c.group), 0);
        // After the chown, because changing the owner or group may clear the set-user-ID and
        // set-group-ID bits that the cases 04755 and 02750 are about.
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const ino_t old_inode = stat_of(path).st_ino;
        ASSERT_EQ(write_through(path, "new"), 0);
        const struct stat st = stat_of(path);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << std::oct << c.mode;
        EXPECT_EQ(st.st_gid, c.group);
        // A new inode number shows that another file took the name, and that the old one was not
        // overwritten. Mode and group must therefore have been carried over to it.
        EXPECT_NE(st.st_ino, old_inode);
        EXPECT_EQ(read_file(path), "new");
        EXPECT_EQ(dir.names(), std::vector<std::string>{"out"});
    }
}

TEST(OutputFile, NewFileTakesUmaskAndSetgidDirectoryGroup) {
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
        const UmaskSet umask(mask);
        ScratchDir dir;
        ASSERT_EQ(write_through(dir / "new", "x"), 0);
        // With mask 022 the new file gets 0644, with 077 it gets 0600, and with 0 the full 0666.
        EXPECT_EQ(stat_of(dir / "new").st_mode & 07777, 0666 & ~mask);
        // umask can be read only by setting it, so the same mask is set again and the value
        // returned is the one that was in force.
        EXPECT_EQ(::umask(mask), mask) << "the process umask changed";
    }
    NEEDS_ROOT();
    ScratchDir dir;
    const std::string shared = dir / "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0775), 0);
    ASSERT_EQ(::chown(shared.c_str(), 0, 4343), 0);
    // Set last, as mkdir's mode is cut by the umask and chown may drop the set-group-ID bit. With
    // that bit, files made in the directory take its group, 4343, instead of the process's.
    ASSERT_EQ(::chmod(shared.c_str(), 02775), 0);
    ASSERT_EQ(write_through(shared + "/new", "x"), 0);
    EXPECT_EQ(stat_of(shared + "/new").st_gid, 4343u);
}

TEST(OutputFile, SymbolicLinksAreWrittenThrough) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "real").c_str(), 0755), 0);
    write_file(dir / "real/file", "old", 0600);
    // A chain: absolute link to a relative link into another directory.
    ASSERT_EQ(::symlink("real/file", (dir / "relative").c_str()), 0);
    ASSERT_EQ(::symlink((dir / "relative").c_str(), (dir / "absolute").c_str()), 0);
    // The write follows absolute, then relative, to real/file. Replacing the name that was given
    // would turn the first link into a regular file, which the S_ISLNK checks below would catch.
    ASSERT_EQ(write_through(dir / "absolute", "new"), 0);
    EXPECT_TRUE(S_ISLNK(stat_of(dir / "absolute").st_mode));
    EXPECT_TRUE(S_ISLNK(stat_of(dir / "relative").st_mode));
    EXPECT_EQ(read_file(dir / "real/file"), "new");
    EXPECT_EQ(stat_of(dir / "real/file").st_mode & 07777, 0600u);
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"absolute", "real", "relative"}));

    // A dangling link gets its file, as open(2) would make it.
    ASSERT_EQ(::symlink("real/later", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(write_through(dir / "dangling", "made"), 0);
    EXPECT_TRUE(S_ISLNK(stat_of(dir / "dangling").st_mode));
    EXPECT_EQ(read_file(dir / "real/later"), "made");

    // A link to itself never resolves, so following links has to end with an error instead of
    // going round forever.
    ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);
    EXPECT_EQ(write_through(dir / "loop", "x"), ELOOP);
}

TEST(OutputFile, FifoIsWrittenInPlace) {
    ScratchDir dir;
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Read on another thread, since opening a FIFO for reading waits for a writer and opening it
    // for writing waits for a reader. On one thread the two would wait for each other.
    auto reader = std::async(std::launch::async, [&] { return read_file(fifo); });
    int error = 0;
    auto out = OutputFile::open(fifo, {}, error);
    ASSERT_TRUE(out) << std::strerror(error);
    EXPECT_FALSE(out->replaces());
    ASSERT_EQ(out->write(bytes_of("through the pipe")), 0);
    // A pipe has no positions, so the write is refused and the "x" must not turn up in what the
    // reader gets.
    EXPECT_EQ(out->write_at(bytes_of("x"), 0), ESPIPE);
    ASSERT_EQ(out->commit(), 0);
    // The reader returns at end of file, which comes when no writer has the FIFO open. `out` is
    // still alive here, so commit itself must have closed it.
    EXPECT_EQ(reader.get(), "through the pipe");
    EXPECT_TRUE(S_ISFIFO(stat_of(fifo).st_mode));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"fifo"});
}

TEST(OutputFile, CharacterDeviceIsWrittenInPlace) {
    NEEDS_ROOT();
    ScratchDir dir;
    const std::string null = dir / "null";
    // The same device as /dev/null, and a link to it.
    ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0) << std::strerror(errno);
    ASSERT_EQ(::symlink("null", (dir / "link").c_str()), 0);
    // Each name is written durably and then without durability. A character device may not support
    // fsync, yet commit has to succeed in both cases.
    for (const char* name : {"null", "link"}) {
        ASSERT_EQ(write_through(dir / name, "discarded"), 0);
        ASSERT_EQ(write_through(dir / name, "discarded", {.durable = false}), 0);
    }
    const struct stat st = stat_of(null);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    // Still the same device node: neither the name nor the link to it was replaced by a regular
    // file holding "discarded".
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"link", "null"}));
}

TEST(OutputFile, DescriptorIsWrittenInPlaceAndStaysOpen) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    int error = 0;
    auto out = OutputFile::of_descriptor(pipe_fds[1], {}, error);
    ASSERT_TRUE(out);
    EXPECT_FALSE(out->replaces());
    ASSERT_EQ(out->write(bytes_of("piped")), 0);
    ASSERT_EQ(out->commit(), 0);  // fsync of a pipe has nothing to do
    // This direct write works only if commit left the caller's descriptor open.
    ASSERT_EQ(::write(pipe_fds[1], "!", 1), 1);
    ::close(pipe_fds[1]);
    char buffer[16];
    // Both writes are already in the pipe, so one read returns the 5 bytes of "piped" and the "!"
    // together.
    EXPECT_EQ(std::string(buffer, static_cast<size_t>(::read(pipe_fds[0], buffer, sizeof buffer))), "piped!");
    ::close(pipe_fds[0]);
}

// open(2) cannot open a socket's path, so this kind of target has to be reached by connecting to
// it.
TEST(OutputFile, SocketIsConnectedTo) {
    ScratchDir dir;
    const std::string path = dir / "socket";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening before the write starts lets the connection be queued even if the other thread has
    // not reached accept yet.
    ASSERT_EQ(::listen(listener, 1), 0);
    auto received = std::async(std::launch::async, [&] {
        const int peer = ::accept(listener, nullptr, nullptr);
        std::string text;
        char buffer[64];
        // Ends when the writing side is closed, which has happened by the time write_through
        // returns.
        for (ssize_t n; (n = ::read(peer, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
        ::close(peer);
        return text;
    });
    EXPECT_EQ(write_through(path, "to the socket"), 0);
    EXPECT_EQ(received.get(), "to the socket");
    ::close(listener);
}

TEST(OutputFile, DirectoryIsRefused) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("sub", (dir / "link").c_str()), 0);
    // "link" is refused for what it leads to, and "missing/" for its trailing slash, which can
    // only name a directory even though nothing is there.
    for (const char* name : {"sub", "link", "missing/"}) EXPECT_EQ(write_through(dir / name, "x"), EISDIR) << name;
    EXPECT_EQ(write_through(dir / "missing/file", "x"), ENOENT);
}

TEST(OutputFile, NothingChangesUntilCommit) {
    ScratchDir dir;
    const std::string path = dir / "out";
    write_file(path, "old");
    {
        int error = 0;
        auto out = OutputFile::open(path, {}, error);
        ASSERT_TRUE(out);
        ASSERT_EQ(out->write(bytes_of("new, half")), 0);
        EXPECT_EQ(read_file(path), "old");
        EXPECT_EQ(dir.names().size(), 2u);  // and the temporary file
        // Moved, it is still the one output.
        OutputFile moved = std::move(*out);
        // `out` still holds the moved-from object. Destroying that must not remove the temporary
        // file, which now belongs to `moved`, so two names remain.
        out.reset();
        EXPECT_EQ(dir.names().size(), 2u);
    }  // destroyed uncommitted
    EXPECT_EQ(read_file(path), "old");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out"});
}

TEST(OutputFile, ExclusiveRefusesAnythingThere) {
    ScratchDir dir;
    write_file(dir / "file", "old");
    ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
    // The dangling link counts as something there: an exclusive opening does not follow it to
    // create "nowhere".
    for (const char* name : {"file", "dangling"}) EXPECT_EQ(write_through(dir / name, "x", {.exclusive = true}), EEXIST);
    EXPECT_EQ(read_file(dir / "file"), "old");
    ASSERT_EQ(write_through(dir / "new", "x", {.exclusive = true}), 0);
    EXPECT_EQ(read_file(dir / "new"), "x");

    // A file that appears between open and commit wins.
    int error = 0;
    auto out = OutputFile::open(dir / "raced", {.exclusive = true}, error);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->write(bytes_of("late")), 0);
    write_file(dir / "raced", "first");
    // The check at opening passed, so commit has to refuse an existing name by itself. `out` is
    // still alive at the listing below, so the failed commit has already removed the temporary
    // file.
    EXPECT_EQ(out->commit(), EEXIST);
    EXPECT_EQ(read_file(dir / "raced"), "first");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"dangling", "file", "new", "raced"}));
}

TEST(OutputFile, PositionedWritesAndReadsOnTheTemporaryFile) {
    ScratchDir dir;
    int error = 0;
    auto out = OutputFile::open(dir / "out", {.durable = false}, error);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->write(bytes_of("....tail")), 0);
    // Overwrites bytes 0 to 3 of the 8 written, leaving "tail" at 4 to 7.
    ASSERT_EQ(out->write_at(bytes_of("head"), 0), 0);
    uint8_t back[4];
    ASSERT_EQ(out->read_at(back, 4), 0);
    EXPECT_EQ(std::string(back, back + 4), "tail");
    // Four bytes from position 6 would end at 10, past the 8 there are. The short read is an
    // error, not a partly filled buffer reported as success.
    EXPECT_EQ(out->read_at(back, 6), EIO);
    ASSERT_EQ(out->commit(), 0);
    EXPECT_EQ(read_file(dir / "out"), "headtail");
    // The first commit gave up the file, so a second one has no descriptor to work on and changes
    // nothing.
    EXPECT_EQ(out->commit(), EBADF);
}

}  // namespace
}  // namespace kiv::files
