// --max-metadata SIZE, the one option every command that reads containers
// shares: the longest metadata text a reader accepts before it refuses the
// container, rather than hold whatever a header declares.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "options.hpp"

namespace kiv::cli {

// Above every command's own option codes.
inline constexpr int MAX_METADATA_CODE = LONG_ONLY + 100;
inline const OptionSpec MAX_METADATA_OPTION{"max-metadata", 0, required_argument, MAX_METADATA_CODE};

// Its lines in a command's --help, the default read from the core.
const std::string& max_metadata_help();

// "4096", "64K", "16M", "1G" (also "64KiB", ...): a count of bytes in units
// of 1024; nullopt for anything else or a count past 2^64.
std::optional<uint64_t> parse_size(std::string_view text);

// Takes the option's argument into `limit`, or reports a usage error and
// returns false.
bool take_max_metadata(const CommandSpec& spec, Status& status, const char* arg, uint64_t& limit);

}  // namespace kiv::cli
