// kiv: inspect, verify, pack and unpack container files of any size in
// bounded memory, and list the algorithm registry. The program owns files,
// descriptors, temporary outputs and progress; everything about the
// container itself is the core's.
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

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
    "  kiv auth-data [--signature] [--external-aad FILE] [--hex] CONTAINER\n"
    "                                            the bytes its AEAD or signature covers\n"
    "\n"
    "'kiv COMMAND --help' describes a command; 'kiv --version' prints the version.\n"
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
    {"auth-data", kiv::cli::run_auth_data},
};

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
    int code = dispatch(argc, argv);
    // Output that could not be written is an I/O error like any other.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        kiv::cli::print_error("standard output", std::strerror(errno != 0 ? errno : EIO));
        code = kiv::cli::EXIT_TROUBLE;
    }
    return code;
}
