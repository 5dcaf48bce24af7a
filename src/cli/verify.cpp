// kiv verify [-q] FILE...: "FILE: OK" or "FILE: " and the error text, one
// line per file on standard output.
#include <cstdint>
#include <cstdio>
#include <string>

#include "commands.hpp"
#include "container_scan.hpp"
#include "options.hpp"

namespace kiv::cli {
namespace {

// The short letter doubles as the code, so -q and --quiet reach the callback alike.
enum Option : int { QUIET = 'q' };

const CommandSpec SPEC{
    "verify",
    "Usage: kiv verify [-q] FILE...\n"
    "Checks each container whole (framing, metadata, checksum) and prints\n"
    "\"FILE: OK\" or \"FILE: \" followed by the error, one line per file.\n"
    "\n"
    "  -q, --quiet  print only the files that fail\n"
    "  -h, --help   this text\n",
    {{"quiet", 'q', no_argument, QUIET}},
    1, SIZE_MAX, "no FILE given",
};

// The flush makes each verdict appear before the next file is scanned, even when standard output
// is a pipe or a file and would be buffered in full.
void print_line(const std::string& file, const std::string& verdict) {
    const std::string line = file + ": " + verdict + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

// Files are checked independently: one that is faulty or cannot be opened does not stop the rest.
// One status gathers the outcome of all of them for the exit code.
int run_verify(int argc, char** argv) {
    Status status;
    bool quiet = false;
    std::vector<std::string> files;
    const auto stop = parse_options(SPEC, argc, argv, status, [&](int code, const char*) {
        if (code == QUIET) quiet = true;
        return true;
    }, files);
    if (stop) return *stop;

    // Shared by all files, whereas each file needs a StreamReader of its own, built from that
    // file's size.
    ChunkBuffer buffer;
    for (const std::string& path : files) {
        std::string error;
        auto file = InputFile::open(path, error);
        if (!file) {
            status.trouble(path, error);
            continue;
        }
        StreamReader reader(file->size());
        const Scan scan = scan_container(*file, reader, buffer, path);
        switch (scan.end) {
            case Scan::End::Verified:
                if (!quiet) print_line(path, "OK");
                break;
            case Scan::End::Faulty:
                // Printed even with --quiet. The verdict belongs on standard output here, so
                // status.invalid() is called without the path and message that unpack passes.
                print_line(path, scan.fault->message());
                status.invalid();
                break;
            case Scan::End::ReadFailed:
            // No verdict line for these: the container was not judged. No sink is given to the
            // scan here.
            case Scan::End::OutputFailed:
                status.trouble(path, scan.io_error);
                break;
        }
    }
    return status.exit_code();
}

}  // namespace kiv::cli
