#include "same_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace kiv::cli {

bool output_is_distinct(const std::string& out_path, std::span<const InputName> inputs, Status& status) {
    struct stat out {};
    // Only a regular file is replaced; a FIFO or a device is written in place,
    // which cannot destroy what is being read.
    if (::stat(out_path.c_str(), &out) != 0 || !S_ISREG(out.st_mode)) return true;
    for (const InputName& input : inputs) {
        struct stat in {};
        const int looked = input.standard_input ? ::fstat(STDIN_FILENO, &in)
                                                : ::stat(std::string(input.path).c_str(), &in);
        if (looked != 0 || in.st_dev != out.st_dev || in.st_ino != out.st_ino) continue;
        status.trouble(out_path, "is the same file as " +
                                     (input.standard_input ? std::string("standard input") : std::string(input.path)));
        return false;
    }
    return true;
}

}  // namespace kiv::cli
