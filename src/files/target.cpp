#include "target.hpp"

#include <limits.h>
#include <unistd.h>

#include <cerrno>

namespace kiv::files {
namespace {

// The kernel's own limit on links followed in one lookup.
constexpr int MAX_LINKS = 40;

// `path` with every symbolic link at its last component followed, one at a
// time, to a name that is not a link (or to nothing): 0 or the errno value.
int follow_links(std::string path, std::string& out) {
    for (int hops = 0; hops <= MAX_LINKS; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) {
            if (errno != ENOENT) return errno;
            out = std::move(path);
            return 0;
        }
        if (!S_ISLNK(st.st_mode)) {
            out = std::move(path);
            return 0;
        }
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer);
        if (n < 0) return errno;
        if (static_cast<size_t>(n) == sizeof buffer) return ENAMETOOLONG;
        std::string link(buffer, static_cast<size_t>(n));
        path = link.front() == '/' ? std::move(link) : directory_of(path) + "/" + link;
    }
    return ELOOP;
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int named(const std::string& path, Target::Kind kind, Target& out) {
    const std::string name = base_name_of(path);
    // "out/" names a directory, which no file can replace.
    if (name.empty()) return EISDIR;
    out.kind = kind;
    out.directory = directory_of(path);
    out.name = name;
    return 0;
}

}  // namespace

std::string directory_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string base_name_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int find_target(const std::string& path, bool exclusive, Target& out) {
    struct stat st {};
    if (exclusive) {
        if (::lstat(path.c_str(), &st) == 0) return EEXIST;
        if (errno != ENOENT) return errno;
        return named(path, Target::Kind::New, out);
    }
    if (::stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return errno;
        std::string final_path;
        if (const int error = follow_links(path, final_path)) return error;
        return named(final_path, Target::Kind::New, out);
    }
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (S_ISSOCK(st.st_mode)) {
        out.kind = Target::Kind::Socket;
        return 0;
    }
    if (!S_ISREG(st.st_mode)) {
        out.kind = Target::Kind::InPlace;
        return 0;
    }
    std::string final_path;
    if (const int error = follow_links(path, final_path)) return error;
    struct stat final_st {};
    // A descriptor's link in /proc may name a file that no name leads to
    // any more (deleted, or another mount namespace's): it can only be
    // written in place.
    if (::stat(final_path.c_str(), &final_st) != 0 || !same_file(st, final_st)) {
        out.kind = Target::Kind::InPlace;
        return 0;
    }
    out.existing = st;
    return named(final_path, Target::Kind::Regular, out);
}

}  // namespace kiv::files
