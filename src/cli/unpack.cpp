// kiv unpack [--unverified] FILE OUT: the payload of a container, written to
// OUT only once the whole container has verified.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "commands.hpp"
#include "container_scan.hpp"
#include "files/spool.hpp"
#include "max_metadata.hpp"
#include "no_sync.hpp"
#include "options.hpp"
#include "output_file.hpp"
#include "same_file.hpp"

namespace kiv::cli {
namespace {

enum Option : int { UNVERIFIED = LONG_ONLY };

const char* usage_text() {
    // Static, so the returned pointer stays valid after the call.
    static const std::string text =
        "Usage: kiv unpack [--unverified] [--no-sync] [--max-metadata SIZE] FILE OUT\n"
        "Writes the payload of the container FILE (\"-\" for standard input) to\n"
        "OUT. OUT appears (replacing any file of that name) only when the whole\n"
        "container has verified; on any failure nothing is left behind and an\n"
        "existing OUT is untouched. A FIFO or a device at OUT is written in place,\n"
        "also only once the container has verified. OUT may not be FILE itself.\n"
        "\n"
        "      --unverified       allow OUT \"-\": the payload goes to standard\n"
        "                         output as it is read, before the checksum at its\n"
        "                         end can be checked; the exit status says whether\n"
        "                         it verified (a FIFO or a device at OUT is then\n"
        "                         written as it is read, too)\n" +
        no_sync_help() + max_metadata_help() +
        "  -h, --help             this text\n";
    return text.c_str();
}

// Both operand bounds are 2, and run_unpack() relies on that when it indexes operands[0] and
// operands[1] without a check of its own.
const CommandSpec SPEC{
    "unpack",
    usage_text(),
    {{"unverified", 0, no_argument, UNVERIFIED}, NO_SYNC_OPTION, MAX_METADATA_OPTION},
    2, 2, "expected FILE and OUT",
};

}  // namespace

// Settles the options and names first, then opens FILE, then OUT, and only then reads. The payload
// goes either straight into the output object or into a spool that is drained once the scan ends
// as Verified. After parsing, every return hands back the code gathered in status.
int run_unpack(int argc, char** argv) {
    Status status;
    bool unverified = false;
    files::OutputOptions output_options;
    uint64_t max_metadata = DEFAULT_MAX_METADATA_LENGTH;
    std::vector<std::string> operands;
    const auto stop = parse_options(SPEC, argc, argv, status, [&](int code, const char* arg) {
        if (code == MAX_METADATA_CODE) return take_max_metadata(SPEC, status, arg, max_metadata);
        if (code == NO_SYNC_CODE) output_options.durable = false;
        if (code == UNVERIFIED) unverified = true;
        return true;
    }, operands);
    if (stop) return *stop;
    const std::string& path = operands[0];
    const std::string& out_path = operands[1];
    const std::string out_label = output_label(out_path);
    if (out_path == "-" && !unverified) {
        status.trouble("-", "refusing to write a payload to standard output before it is verified "
                            "(add --unverified to allow it)");
        return status.exit_code();
    }

    // "-" is marked as standard input so that descriptor 0 is compared: with X redirected to
    // standard input, `kiv unpack - X` is caught although FILE does not name X.
    const InputName inputs[] = {{path, path == "-"}};
    // An OUT of "-" skips the check, being standard output and not a file name.
    if (out_path != "-" && !output_is_distinct(out_path, inputs, status)) return status.exit_code();

    std::string error;
    auto file = InputFile::open(path, error);
    if (!file) {
        status.trouble(input_label(path), error);
        return status.exit_code();
    }
    // Opened after FILE, so a FILE that cannot be opened ends the run before OUT is touched.
    auto out = open_output(out_path, output_options, status);
    if (!out) return status.exit_code();
    // What is written in place cannot be taken back: a verified payload is
    // spooled until the checksum has been checked.
    std::optional<files::Spool> spool;
    // A FIFO at OUT gets a spool by default and none with --unverified. An output that replaces a
    // file needs none, since it takes its name only at commit().
    if (!out->replaces() && !unverified) {
        int spool_error = 0;
        spool = files::Spool::begin(*out, 0, spool_error);
        if (!spool) {
            status.trouble(out_label, std::strerror(spool_error));
            return status.exit_code();
        }
    }

    ChunkBuffer buffer;
    StreamReader reader(file->known_size());
    reader.set_max_metadata_length(max_metadata);
    // Each piece goes to the spool or the output as it is read. Returning false ends the scan as
    // OutputFailed, so a write error is reported here and not again below.
    const Scan scan = scan_container(*file, reader, buffer, input_label(path), [&](std::span<const uint8_t> piece) {
        const int write_error = spool ? spool->append(*out, piece) : out->write(piece);
        if (write_error == 0) return true;
        status.trouble(out_label, std::strerror(write_error));
        return false;
    });
    switch (scan.end) {
        case Scan::End::Verified: {
            const auto pass = [](std::span<const uint8_t>) { return true; };
            // The scan is over, so its buffer can be lent to the drain.
            int write_error = spool ? spool->drain(*out, {}, buffer.all(), pass) : 0;
            // Only this branch commits, and only if draining succeeded. In the others the output
            // object is destroyed uncommitted, which leaves an existing regular OUT as it was.
            if (write_error == 0) write_error = out->commit();
            if (write_error != 0) status.trouble(out_label, std::strerror(write_error));
            break;
        }
        case Scan::End::Faulty:
            // A faulty container sets 1, while the read failure below sets 2.
            status.invalid(input_label(path), scan.fault->message());
            break;
        case Scan::End::ReadFailed:
            status.trouble(input_label(path), scan.io_error);
            break;
        case Scan::End::OutputFailed:
            break;  // reported by the sink
    }
    return status.exit_code();
}

}  // namespace kiv::cli
