// kiv: inspect, verify, pack and unpack container files of any size in
// bounded memory, and list the algorithm registry. The program owns files,
// descriptors, temporary outputs and progress; everything about the
// container itself is the core's.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string_view>
#include <vector>

#include "commands.hpp"
#include "format/binary_format.hpp"
#include "output_file.hpp"
#include "status.hpp"

namespace {

constexpr const char* USAGE =
    "Usage: kiv COMMAND [OPTION]... ARGUMENT...\n"
    "Inspects, verifies, packs and unpacks container files of any size.\n"
    "\n"
    "  kiv inspect [--json] FILE...              what containers hold\n"
    "  kiv verify [-q] FILE...                   check containers whole\n"
    "  kiv pack --algorithm NAME [--flag FLAG]... (--metadata META.json | --iv HEX [--tag HEX])\n"
    "           PAYLOAD OUT                      wrap a payload (\"-\": standard input)\n"
    "  kiv unpack [--unverified] FILE OUT        write a verified container's payload\n"
    "  kiv algorithms [--json]                   list the algorithms a container may name\n"
    "\n"
    "'kiv COMMAND --help' describes a command; 'kiv --version' prints the version.\n"
    "'kiv --max-metadata SIZE COMMAND ...' is 'kiv COMMAND --max-metadata SIZE ...'.\n"
    "Exit status: 0 all well, 1 a container failed to verify or was refused,\n"
    "2 a usage or I/O error.\n";

struct Command {
    std::string_view name;
    int (*run)(int, char**);
};

constexpr Command COMMANDS[] = {
    {"inspect", kiv::cli::run_inspect},
    {"verify", kiv::cli::run_verify},
    {"pack", kiv::cli::run_pack},
    {"unpack", kiv::cli::run_unpack},
    {"algorithms", kiv::cli::run_algorithms},
};

// "kiv --max-metadata SIZE COMMAND ..." means "kiv COMMAND --max-metadata
// SIZE ...": the option moves behind the command, whose own parser takes it
// (or, for a command that reads no container, refuses it).
std::vector<char*> option_moved_to_command(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    const std::string_view first = argc > 1 ? argv[1] : "";
    const size_t taken = first == "--max-metadata" ? 2 : first.starts_with("--max-metadata=") ? 1 : 0;
    if (taken == 0 || static_cast<size_t>(argc) <= 1 + taken) return args;
    std::rotate(args.begin() + 1, args.begin() + 1 + static_cast<ptrdiff_t>(taken),
                args.begin() + 2 + static_cast<ptrdiff_t>(taken));
    return args;
}

int dispatch(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(USAGE, stderr);
        return kiv::cli::EXIT_TROUBLE;
    }
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h" || first == "help") {
        std::fputs(USAGE, stdout);
        return kiv::cli::EXIT_OK;
    }
    if (first == "--version") {
        std::printf("kiv %s (container format %d)\n", KIV_VERSION, kiv::CONTAINER_VERSION);
        return kiv::cli::EXIT_OK;
    }
    for (const Command& command : COMMANDS)
        if (command.name == first) return command.run(argc - 1, argv + 1);
    kiv::cli::print_error(first, "unknown command (see 'kiv --help')");
    return kiv::cli::EXIT_TROUBLE;
}

// A descriptor 0, 1 or 2 left closed by the caller would be handed to the
// next file opened, and messages meant for standard error would land in it.
void keep_standard_descriptors_open() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF && ::open("/dev/null", O_RDWR) != fd) std::abort();
    }
}

}  // namespace

int main(int argc, char** argv) {
    keep_standard_descriptors_open();
    kiv::cli::install_signal_cleanup();
    std::vector<char*> args = option_moved_to_command(argc, argv);
    args.push_back(nullptr);
    int code = dispatch(argc, args.data());
    // Output that could not be written is an I/O error like any other.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        kiv::cli::print_error("standard output", std::strerror(errno != 0 ? errno : EIO));
        code = kiv::cli::EXIT_TROUBLE;
    }
    return code;
}
