/*
 * Translates a command's option list into getopt_long's tables, runs the parse and hands each
 * recognised option to the command's handler. Operands are collected and counted only after the
 * last option, so a bad option is reported before a wrong number of operands. Usage errors pass
 * through usage_error into the caller's Status, whose exit code is then returned.
 */
#include "options.hpp"

#include <cstdio>
#include <string_view>

namespace kiv::cli {
namespace {

constexpr int HELP = 'h';

// The option getopt_long stopped at, as the user typed it: "--name" (without
// any "=value") from the argument, or "-x" for a short option.
std::string offending_option(const char* argument, int short_option) {
    const std::string_view given = argument != nullptr ? argument : "";
    // "--bogus=3" is reported as "--bogus".
    if (given.substr(0, 2) == "--") return std::string(given.substr(0, given.find('=')));
    return std::string("-") + static_cast<char>(short_option);
}

}  // namespace

void usage_error(const CommandSpec& spec, Status& status, const std::string& message) {
    status.trouble(spec.name, message + " (see 'kiv " + spec.name + " --help')");
}

std::optional<int> parse_options(const CommandSpec& spec, int argc, char** argv, Status& status,
                                 const std::function<bool(int, const char*)>& on_option,
                                 std::vector<std::string>& operands) {
    std::vector<option> long_options;
    std::string short_options = ":";  // leading ':' reports a missing argument as ':'
    for (const OptionSpec& o : spec.options) {
        // With a null flag pointer getopt_long returns the code itself, so long and short forms of
        // an option reach the handler as the same number.
        long_options.push_back({o.long_name, o.has_arg, nullptr, o.code});
        if (o.short_name != 0) {
            short_options += o.short_name;
            if (o.has_arg == required_argument) short_options += ':';
        }
    }
    long_options.push_back({"help", no_argument, nullptr, HELP});
    short_options += 'h';
    // getopt_long has no count of the entries; this all-zero one marks the end.
    long_options.push_back({nullptr, 0, nullptr, 0});

    opterr = 0;  // our own messages, which do not depend on how the program was named
    // optind is a global of the C library, so each parse sets its own start; index 0 holds the
    // command name.
    optind = 1;
    for (;;) {
        const int previous = optind;
        const int code = getopt_long(argc, argv, short_options.c_str(), long_options.data(), nullptr);
        if (code == -1) break;
        const char* argument = previous < argc ? argv[previous] : nullptr;
        if (code == HELP) {
            std::fputs(spec.usage, stdout);
            // Returned before the operands are counted, so --help succeeds without any FILE.
            return EXIT_OK;
        }
        if (code == '?') {
            usage_error(spec, status, "unknown option '" + offending_option(argument, optopt) + "'");
            return status.exit_code();
        }
        if (code == ':') {
            usage_error(spec, status, "option '" + offending_option(argument, optopt) + "' needs an argument");
            return status.exit_code();
        }
        // The handler has already reported the reason, so nothing is added here.
        if (!on_option(code, optarg)) return status.exit_code();
    }
    for (int i = optind; i < argc; ++i) operands.emplace_back(argv[i]);
    if (operands.size() < spec.min_operands || operands.size() > spec.max_operands) {
        usage_error(spec, status, spec.operands_wanted);
        return status.exit_code();
    }
    return std::nullopt;
}

}  // namespace kiv::cli
