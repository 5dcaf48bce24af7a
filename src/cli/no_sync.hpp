// --no-sync, shared by the commands that write a file: commit without
// waiting for the disk (see files::OutputOptions::durable).
#pragma once

#include <string>

#include "options.hpp"

namespace kiv::cli {

// Above every command's own option codes, beside MAX_METADATA_CODE.
inline constexpr int NO_SYNC_CODE = LONG_ONLY + 101;
inline const OptionSpec NO_SYNC_OPTION{"no-sync", 0, no_argument, NO_SYNC_CODE};

// Its lines in a command's --help.
inline const std::string& no_sync_help() {
    static const std::string text =
        "      --no-sync          do not wait for OUT to reach the disk: as fast,\n"
        "                         and as safe while the system runs, but a power\n"
        "                         loss soon after may leave OUT old, empty or\n"
        "                         partial\n";
    return text;
}

}  // namespace kiv::cli
