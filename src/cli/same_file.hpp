// Refusing an output that is one of the command's inputs. OUT is replaced by
// a rename at the end, so `kiv unpack X X` would put the payload where the
// container was, and `kiv pack P P` the container where its payload was.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "status.hpp"

namespace kiv::cli {

struct InputName {
    std::string_view path;       // as the user typed it
    bool standard_input = false; // read from descriptor 0, whatever `path` says
};

// Whether OUT can be written without touching an input: true when OUT does
// not exist yet, is not a regular file, or is none of `inputs`, compared by device and inode (so a
// link, a hard link or another spelling of the name is caught). Otherwise
// reports "kiv: OUT: is the same file as FILE" (FILE as given, or "standard
// input") as a usage error and returns false. An input that cannot be
// looked at is no conflict: opening it fails later with its own message.
bool output_is_distinct(const std::string& out_path, std::span<const InputName> inputs, Status& status);

}  // namespace kiv::cli
