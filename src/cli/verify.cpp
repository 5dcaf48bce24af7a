// kiv verify [-q] FILE...: "FILE: OK" or "FILE: " and the error text, one
// line per file on standard output.
#include <cstdint>
#include <cstdio>
#include <string>

#include "commands.hpp"
#include "container_scan.hpp"
#include "max_metadata.hpp"
#include "options.hpp"
#include "shown_text.hpp"

namespace kiv::cli {
namespace {

// The option's letter doubles as its code, so -q and --quiet reach the same test in run_verify().
enum Option : int { QUIET = 'q' };

const char* usage_text() {
    static const std::string text =
        "Usage: kiv verify [-q] [--max-metadata SIZE] FILE...\n"
        "Checks each container whole (framing, metadata, checksum) and prints\n"
        "\"FILE: OK\" or \"FILE: \" followed by the error, one line per file.\n"
        "FILE \"-\" is standard input.\n"
        "\n"
        "  -q, --quiet            print only the files that fail\n" +
        max_metadata_help() +
        "  -h, --help             this text\n";
    return text.c_str();
}

const CommandSpec SPEC{
    "verify",
    usage_text(),
    {{"quiet", 'q', no_argument, QUIET}, MAX_METADATA_OPTION},
    1, SIZE_MAX, "no FILE given",
};

// Escapes both parts, so a file name holding a line feed shows \x0a and still takes one line.
// Flushing after each line keeps the output in step with messages on standard error.
void print_line(const std::string& file, const std::string& verdict) {
    const std::string line = shown_text(file) + ": " + shown_text(verdict) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

// Checks the files in the order given and goes on after a failure. The exit code is the worst
// result: a faulty first file sets 1, a missing second one raises it to 2, and a good third leaves
// it at 2.
int run_verify(int argc, char** argv) {
    Status status;
    bool quiet = false;
    uint64_t max_metadata = DEFAULT_MAX_METADATA_LENGTH;
    std::vector<std::string> files;
    const auto stop = parse_options(SPEC, argc, argv, status, [&](int code, const char* arg) {
        if (code == MAX_METADATA_CODE) return take_max_metadata(SPEC, status, arg, max_metadata);
        if (code == QUIET) quiet = true;
        return true;
    }, files);
    if (stop) return *stop;

    // One buffer serves all the files, while each gets a fresh StreamReader, so no parsing state
    // passes from one to the next.
    ChunkBuffer buffer;
    for (const std::string& path : files) {
        std::string error;
        auto file = InputFile::open(path, error);
        if (!file) {
            status.trouble(input_label(path), error);
            continue;
        }
        StreamReader reader(file->known_size());
        reader.set_max_metadata_length(max_metadata);
        const Scan scan = scan_container(*file, reader, buffer, input_label(path));
        switch (scan.end) {
            case Scan::End::Verified:
                // -q silences this line alone; faults are still printed.
                if (!quiet) print_line(path, "OK");
                break;
            case Scan::End::Faulty:
                print_line(path, scan.fault->message());
                // The form without text, since print_line() has already shown the fault on
                // standard output.
                status.invalid();
                break;
            case Scan::End::ReadFailed:
            case Scan::End::OutputFailed:
                status.trouble(input_label(path), scan.io_error);
                break;
        }
    }
    return status.exit_code();
}

}  // namespace kiv::cli
