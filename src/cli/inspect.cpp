// kiv inspect [--json] FILE...: what a container holds, read to the end so
// the checksum is verified too; a damaged container is described as far as
// it could be read.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "commands.hpp"
#include "container_scan.hpp"
#include "bytes/hex.hpp"
#include "describe.hpp"
#include "json_line.hpp"
#include "max_metadata.hpp"
#include "options.hpp"
#include "shown_text.hpp"

namespace kiv::cli {
namespace {

// 256, which leaves it below MAX_METADATA_CODE (356), so the handler in run_inspect can tell the
// two apart.
enum Option : int { JSON = LONG_ONLY };

// SPEC keeps the bare pointer, so the string is static and lives as long as the program.
// max_metadata_help() builds its own text on first call, so it can be used here while SPEC is
// being initialized.
const char* usage_text() {
    static const std::string text =
        "Usage: kiv inspect [--json] [--max-metadata SIZE] FILE...\n"
        "Shows each container's version, algorithm, flags, metadata fields, payload\n"
        "length and file size, and whether it verifies. Byte strings over 48 bytes\n"
        "are shown by their first and last 24 bytes and their length. FILE \"-\" is\n"
        "standard input.\n"
        "\n"
        "      --json             one JSON object per file, one per line, with the\n"
        "                         keys file, valid, error, version, algorithm_id,\n"
        "                         algorithm, flags, metadata, data_length and\n"
        "                         total_size (null for a field the reader did not\n"
        "                         get to); byte strings whole\n" +
        max_metadata_help() +
        "  -h, --help             this text\n";
    return text.c_str();
}

const CommandSpec SPEC{
    "inspect",
    usage_text(),
    {{"json", 0, no_argument, JSON}, MAX_METADATA_OPTION},
    1, SIZE_MAX, "no FILE given",
};

// How much of the stored header the reader accepted. It checks magic, then
// version, then the algorithm id, and a field counts as read once the checks
// before it passed: a bad magic leaves none, a bad version the version, an
// unknown algorithm the version and the id. The flags, which lie after the
// id and have no check of their own, count once the id has passed.
enum class HeaderRead : uint8_t { Nothing, Version, AlgorithmId, Whole };

// Works back from the outcome: a known algorithm means every header check passed, and otherwise
// the kind of fault tells which check stopped the reader. A stored header without a fault, as
// after a read error, counts as nothing read, because no check is known to have passed.
HeaderRead header_read(const StreamReader& reader, const std::optional<CryptoError>& fault) {
    if (reader.algorithm()) return HeaderRead::Whole;
    if (reader.header() == nullptr || !fault) return HeaderRead::Nothing;
    switch (fault->kind()) {
        case ErrorKind::UnsupportedVersion: return HeaderRead::Version;
        case ErrorKind::UnknownAlgorithm: return HeaderRead::AlgorithmId;
        default: return HeaderRead::Nothing;
    }
}

// What one file turned out to be, however far it could be read.
struct Finding {
    std::string file;
    std::optional<uint64_t> file_size;
    std::optional<std::string> io_error;
    std::optional<CryptoError> fault;
    // Set when the scan verified the container or found its fault at the end; human_text uses it
    // to tell "verified" from "not reached".
    bool checksum_reached = false;
    std::optional<ContainerHeader> header;  // as stored; `header_read` says how much counts
    HeaderRead header_read = HeaderRead::Nothing;
    std::optional<Algorithm> algorithm;
    std::optional<KivMetadata> metadata;
    std::optional<uint64_t> data_length;

    bool valid() const { return !io_error && !fault; }
    std::optional<std::string> error_text() const {
        // An I/O error comes first; examine sets at most one of the two.
        if (io_error) return io_error;
        if (fault) return fault->message();
        return std::nullopt;
    }
    std::optional<uint64_t> version() const {
        // The comparison relies on the order of the enumerators in HeaderRead, from least to most
        // read. It also guards the dereference below, since a file that failed to open has no
        // header at all.
        if (header_read < HeaderRead::Version) return std::nullopt;
        return header->version;
    }
    std::optional<uint64_t> algorithm_id() const {
        if (header_read < HeaderRead::AlgorithmId) return std::nullopt;
        return header->algorithm_id;
    }
    std::optional<uint64_t> flags() const {
        if (header_read < HeaderRead::Whole) return std::nullopt;
        return header->flags.bits();
    }
};

// Gathers everything into a Finding and prints nothing, so both output forms draw on the same
// facts. A file that cannot be opened returns early with only its name and error set, and every
// other field then reads as absent.
Finding examine(const std::string& path, uint64_t max_metadata, ChunkBuffer& buffer) {
    Finding f;
    f.file = path;
    std::string error;
    auto file = InputFile::open(path, error);
    if (!file) {
        f.io_error = error;
        return f;
    }
    StreamReader reader(file->known_size());
    // The limit has to be set before the scan, which is what feeds the reader.
    reader.set_max_metadata_length(max_metadata);
    Scan scan = scan_container(*file, reader, buffer, input_label(path));
    // Standard input's size is what it held: all the reader was fed.
    f.file_size = file->known_size() ? file->size() : reader.position();
    if (reader.header() != nullptr) f.header = *reader.header();
    // Needs the fault as well as the reader: for a version or algorithm error the reader alone
    // does not say how far the header counts.
    f.header_read = header_read(reader, scan.fault);
    f.algorithm = reader.algorithm();
    f.data_length = reader.data_length();
    switch (scan.end) {
        case Scan::End::Verified:
            // Moved, not copied: the scan's container is not used again.
            f.metadata = std::move(scan.container->metadata);
            f.checksum_reached = true;
            break;
        case Scan::End::Faulty:
            // Metadata that was parsed before the fault turned up is still shown.
            if (reader.metadata()) f.metadata = *reader.metadata();
            f.fault = scan.fault;
            f.checksum_reached = scan.fault_at_end;
            break;
        case Scan::End::ReadFailed:
        case Scan::End::OutputFailed:
            // Only the error is added here; header fields already taken from the reader stay, and
            // the metadata stays absent.
            f.io_error = scan.io_error;
            break;
    }
    return f;
}

// Every key is written for every file, with an empty optional standing for null, so a consumer can
// count on the same ten members in the same order.
std::string json_line(const Finding& f) {
    return JsonLine()
        .text("file", f.file)
        .boolean("valid", f.valid())
        .text("error", f.error_text())
        .number("version", f.version())
        .number("algorithm_id", f.algorithm_id())
        .text("algorithm", f.algorithm ? std::optional(std::string(name(*f.algorithm))) : std::nullopt)
        .number("flags", f.flags())
        .raw("metadata", f.metadata ? std::optional(metadata_to_json(*f.metadata)) : std::nullopt)
        .number("data_length", f.data_length)
        .number("total_size", f.file_size)
        .finish();
}

std::string human_text(const Finding& f) {
    std::string out = shown_text(f.file) + "\n";
    auto row = [&out](const std::string& label, const std::string& value) {
        // Values start in one column: "version" has 7 letters and gets 7 spaces to reach 14. A
        // label of 14 or more still gets one space, and the test keeps the unsigned subtraction
        // from wrapping.
        out += "  " + label + std::string(label.size() < 14 ? 14 - label.size() : 1, ' ') + value + "\n";
    };
    if (const auto version = f.version()) row("version", std::to_string(*version));
    if (f.algorithm) {
        row("algorithm", describe_algorithm(*f.algorithm));
    } else if (const auto id = f.algorithm_id()) {
        row("algorithm", "unknown (id " + hex_number(*id, 4) + ")");
    }
    if (const auto flags = f.flags()) row("flags", describe_flags(static_cast<uint8_t>(*flags)));
    if (f.metadata) {
        // The length comes from the stored header, which the reader must have parsed before it
        // could have any metadata.
        row("metadata", describe_size(f.header->metadata_length) + " of JSON");
        size_t width = 0;
        const auto fields = metadata_fields(*f.metadata);
        // The first pass finds the longest name, the second pads to it plus two: with names of 2
        // and 9 letters, the shorter gets 9 spaces and the longer 2.
        for (const auto& field : fields) width = std::max(width, field.name.size());
        for (const auto& field : fields)
            out += "    " + field.name + std::string(width + 2 - field.name.size(), ' ') + field.value + "\n";
    }
    if (f.data_length) row("payload", describe_size(*f.data_length));
    if (f.file_size) row("file size", describe_size(*f.file_size));
    if (!f.io_error) {
        // The mismatch is tested first because a fault found at the end sets checksum_reached too,
        // and would otherwise show as "verified". After an I/O error neither row is written, as
        // nothing was decided about the container.
        const bool mismatch = f.fault && f.fault->kind() == ErrorKind::ChecksumMismatch;
        row("checksum", mismatch ? "does not match" : f.checksum_reached ? "verified" : "not reached");
        row("verdict", f.fault ? shown_text(f.fault->message()) : "OK");
    }
    return out;
}

}  // namespace

int run_inspect(int argc, char** argv) {
    Status status;
    bool json = false;
    uint64_t max_metadata = DEFAULT_MAX_METADATA_LENGTH;
    std::vector<std::string> files;
    // Returning false makes parse_options stop; take_max_metadata has by then reported the bad
    // size.
    const auto stop = parse_options(SPEC, argc, argv, status, [&](int code, const char* arg) {
        if (code == MAX_METADATA_CODE) return take_max_metadata(SPEC, status, arg, max_metadata);
        if (code == JSON) json = true;
        return true;
    }, files);
    if (stop) return *stop;

    // One buffer serves all files in turn, so memory does not grow with their number.
    ChunkBuffer buffer;
    bool first = true;
    for (const std::string& path : files) {
        const Finding f = examine(path, max_metadata, buffer);
        // An unreadable file and a bad container are recorded differently, and neither ends the
        // loop: the remaining files are still examined.
        if (f.io_error) {
            status.trouble(input_label(path), *f.io_error);
        } else if (f.fault) {
            status.invalid();
        }
        if (json) {
            const std::string line = json_line(f);
            // Write errors are not checked here, because main tests the state of standard output
            // once at the end.
            std::fwrite(line.data(), 1, line.size(), stdout);
        } else if (!f.io_error) {
            // A blank line separates the descriptions; a file that gave an I/O error prints none
            // and so leaves `first` as it was.
            std::string text = first ? "" : "\n";
            text.append(human_text(f));
            std::fwrite(text.data(), 1, text.size(), stdout);
            first = false;
        }
        // Each result goes out before the next file, which may be large, is read.
        std::fflush(stdout);
    }
    return status.exit_code();
}

}  // namespace kiv::cli
