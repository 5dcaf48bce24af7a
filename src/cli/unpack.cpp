// kiv unpack [--unverified] FILE OUT: the payload of a container, written to
// OUT only once the whole container has verified.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "commands.hpp"
#include "container_scan.hpp"
#include "options.hpp"
#include "output_file.hpp"
#include "same_file.hpp"

namespace kiv::cli {
namespace {

// The code parse_options hands to the callback. The option has no short letter, so its SPEC entry
// holds 0 there.
enum Option : int { UNVERIFIED = LONG_ONLY };

const CommandSpec SPEC{
    "unpack",
    "Usage: kiv unpack [--unverified] FILE OUT\n"
    "Writes the payload of the container FILE to OUT. OUT appears (replacing\n"
    "any file of that name) only when the whole container has verified; on\n"
    "any failure nothing is left behind and an existing OUT is untouched.\n"
    "OUT may not be FILE itself.\n"
    "\n"
    "  --unverified  allow OUT \"-\": the payload goes to standard output as it\n"
    "                is read, before the checksum at its end can be checked;\n"
    "                the exit status says whether it verified\n"
    "  -h, --help    this text\n",
    {{"unverified", 0, no_argument, UNVERIFIED}},
    2, 2, "expected FILE and OUT",
};

}  // namespace

// Everything that can be refused without reading the container is refused first; then the payload
// streams from the scan into a sink. Each failure goes through status, whose exit code is the
// result on every path after parsing.
int run_unpack(int argc, char** argv) {
    Status status;
    bool unverified = false;
    std::vector<std::string> operands;
    const auto stop = parse_options(SPEC, argc, argv, status, [&](int code, const char*) {
        if (code == UNVERIFIED) unverified = true;
        return true;
    }, operands);
    if (stop) return *stop;
    // Indexing both operands relies on SPEC asking for at least 2 and at most 2.
    const std::string& path = operands[0];
    const std::string& out_path = operands[1];
    const bool to_stdout = out_path == "-";
    if (to_stdout && !unverified) {
        status.trouble("-", "refusing to write a payload to standard output before it is verified "
                            "(add --unverified to allow it)");
        return status.exit_code();
    }

    // Checked before the input is opened or a temporary output is created. Standard output names
    // no file to compare, so "-" skips it.
    const InputName inputs[] = {{path}};
    if (!to_stdout && !output_is_distinct(out_path, inputs, status)) return status.exit_code();

    std::string error;
    auto file = InputFile::open(path, error);
    if (!file) {
        status.trouble(path, error);
        return status.exit_code();
    }
    // Stays empty when the payload goes to standard output. The sink and the commit below both
    // depend on that.
    std::optional<TempOutput> out;
    if (!to_stdout) {
        out = TempOutput::create(out_path, error);
        if (!out) {
            status.trouble(out_path, error);
            return status.exit_code();
        }
    }

    ChunkBuffer buffer;
    StreamReader reader(file->size());
    // Pieces arrive here before the checksum at the container's end is known to match, so they go
    // to the temporary output, or to standard output when the user accepted that. A failed write
    // is reported at once, while errno still belongs to it, and returning false ends the scan.
    const Scan scan = scan_container(*file, reader, buffer, path, [&](std::span<const uint8_t> piece) {
        if (to_stdout ? write_all(STDOUT_FILENO, piece) : out->write(piece)) return true;
        status.trouble(to_stdout ? "standard output" : out_path, std::strerror(errno));
        return false;
    });
    switch (scan.end) {
        case Scan::End::Verified:
            // The only commit: every other end leaves the temporary output uncommitted. A failed
            // commit still counts as trouble although the container verified.
            if (out && !out->commit()) status.trouble(out_path, std::strerror(errno));
            break;
        case Scan::End::Faulty:
            status.invalid(path, scan.fault->message());
            break;
        case Scan::End::ReadFailed:
            status.trouble(path, scan.io_error);
            break;
        case Scan::End::OutputFailed:
            break;  // reported by the sink
    }
    return status.exit_code();
}

}  // namespace kiv::cli
