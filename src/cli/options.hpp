// Command-line options through the C library's getopt_long: each command
// lists its options once, with the help text that describes them, and gets
// back its operands or a usage error already reported.
#pragma once

#include <getopt.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "status.hpp"

namespace kiv::cli {

// Each command names its options' codes in an enum of its own: an option
// with a short form is coded by its letter, one without by a value from
// LONG_ONLY on (so no code can be mistaken for a letter).
inline constexpr int LONG_ONLY = 256;

struct OptionSpec {
    const char* long_name;
    char short_name;  // 0 for none
    int has_arg;      // no_argument or required_argument
    int code;         // what the handler receives
};

struct CommandSpec {
    const char* name;   // "verify"
    const char* usage;  // the whole --help text
    std::vector<OptionSpec> options;
    // How many operands the command takes, and what to say otherwise.
    size_t min_operands;
    size_t max_operands;
    const char* operands_wanted;  // "no FILE given", "expected FILE and OUT"
};

// Parses argv (argv[0] is the command name). `on_option` gets each option's
// code and argument (nullptr when it takes none) and returns false, having
// reported why, to refuse it. --help / -h is built in. Operands (including
// "-") go to `operands`. Returns the exit status when the command should stop
// here (help printed, or a usage error reported), nullopt to run.
std::optional<int> parse_options(const CommandSpec& spec, int argc, char** argv, Status& status,
                                 const std::function<bool(int code, const char* arg)>& on_option,
                                 std::vector<std::string>& operands);

// "kiv: COMMAND: message" plus a pointer to --help; a usage error.
void usage_error(const CommandSpec& spec, Status& status, const std::string& message);

}  // namespace kiv::cli
