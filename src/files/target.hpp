// What a path to be written leads to, links followed.
#pragma once

#include <sys/stat.h>

#include <string>

namespace kiv::files {

struct Target {
    enum class Kind { New, Regular, InPlace, Socket };
    Kind kind = Kind::New;
    // New and Regular: where the file is (or is to be), every symbolic link
    // on the way followed, so that renaming over it keeps the links.
    std::string directory;
    std::string name;
    struct stat existing {};  // Regular only
};

// 0 or the errno value. `exclusive`: anything at the path, even a dangling
// link, is EEXIST.
int find_target(const std::string& path, bool exclusive, Target& out);

std::string directory_of(const std::string& path);
std::string base_name_of(const std::string& path);

}  // namespace kiv::files
