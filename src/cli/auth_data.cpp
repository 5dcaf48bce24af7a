// kiv auth-data [--signature] [--external-aad FILE] [--hex] CONTAINER: the
// bytes a container's AEAD or signature covers, made by the core from the
// verified container's head.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "bytes/hex.hpp"
#include "commands.hpp"
#include "container_scan.hpp"
#include "files/io.hpp"
#include "format/auth_structures.hpp"
#include "max_metadata.hpp"
#include "options.hpp"

namespace kiv::cli {
namespace {

// These codes must differ from one another and from MAX_METADATA_CODE, because one callback in
// run_auth_data tells them all apart.
enum Option : int { SIGNATURE = LONG_ONLY, EXTERNAL_AAD, HEX };

// The text is put together at run time because max_metadata_help() supplies part of it. The string
// is static so that the pointer kept in SPEC stays valid after the return.
const char* usage_text() {
    static const std::string text =
        "Usage: kiv auth-data [--signature] [--external-aad FILE] [--hex] [--max-metadata SIZE] CONTAINER\n"
        "Writes the container's enc_structure, the associated data of the AEAD that\n"
        "made its tag, to standard output; with --signature its sig_structure, what\n"
        "a signature over it covers (payload included). The container is verified\n"
        "whole first; one whose metadata text is not canonical has neither.\n"
        "CONTAINER \"-\" is standard input (not with --signature, which reads it\n"
        "twice).\n"
        "\n"
        "      --signature        sig_structure instead of enc_structure\n"
        "      --external-aad FILE  the context bound in, read from FILE (default:\n"
        "                         none)\n"
        "      --hex              lower-case hexadecimal and a newline, not raw\n"
        "                         bytes (raw bytes never go to a terminal)\n" +
        max_metadata_help() +
        "  -h, --help             this text\n";
    return text.c_str();
}

// The operand limits of 1 and 1 are what lets run_auth_data read operands[0] without looking at
// the count.
const CommandSpec SPEC{
    "auth-data",
    usage_text(),
    {{"signature", 0, no_argument, SIGNATURE},
     {"external-aad", 0, required_argument, EXTERNAL_AAD},
     {"hex", 0, no_argument, HEX},
     MAX_METADATA_OPTION},
    1, 1, "expected one CONTAINER",
};

// Writes to standard output, raw or as hexadecimal digits; false with errno
// set when the write fails.
class Output {
public:
    explicit Output(bool hex) : hex_(hex) {}

    // May be called many times for one output, as the payload arrives in pieces, so it adds no
    // separator or newline. In hexadecimal each byte gives its high half first: 0xAF has the
    // halves 10 and 15 and is written as "af".
    bool put(std::span<const uint8_t> bytes) {
        if (!hex_) return written(files::write_all(STDOUT_FILENO, bytes));
        std::string digits;
        digits.reserve(2 * bytes.size());
        for (const uint8_t b : bytes) {
            digits.push_back(HEX_DIGITS[b >> 4]);
            digits.push_back(HEX_DIGITS[b & 0xF]);
        }
        return written(files::write_all(STDOUT_FILENO, as_bytes(digits)));
    }
    // Called once after the last put(). Raw output gets nothing added, since one extra byte would
    // change the structure.
    bool end() { return !hex_ || written(files::write_all(STDOUT_FILENO, as_bytes("\n"))); }

private:
    // write_all returns 0 or an error number. Storing that number in errno lets the caller word
    // the message with strerror, provided it does so before another call overwrites errno.
    static bool written(int error) {
        if (error != 0) errno = error;
        return error == 0;
    }
    bool hex_;
};

// The whole of a small file (or of any other kind of input), or nullopt
// with `error` set.
std::optional<Bytes> read_whole(const std::string& path, std::string& error) {
    auto file = InputFile::open(path, error, true);
    if (!file) return std::nullopt;
    Bytes out;
    uint8_t piece[4096];
    // A read may give fewer bytes than the piece holds, so only a count of 0 ends the loop. An
    // empty input returns an empty Bytes, which is not the same as nullopt.
    for (;;) {
        const ptrdiff_t n = file->read(piece);
        if (n < 0) {
            error = std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) return out;
        out.insert(out.end(), piece, piece + n);
    }
}

// Reads `path` through to the end: the verified container, or nullopt with
// the fault or I/O error reported. `twice`: it will be read again, so it must
// be a regular file. `on_payload` as for scan_container.
std::optional<StreamedContainer> verified(const std::string& path, bool twice, uint64_t max_metadata,
                                          ChunkBuffer& buffer, Status& status, std::optional<bool>& canonical,
                                          const std::function<bool(std::span<const uint8_t>)>& on_payload = {}) {
    std::string error;
    auto file = InputFile::open(path, error);
    if (!file) {
        status.trouble(input_label(path), error);
        return std::nullopt;
    }
    // The second pass opens the path afresh, which cannot bring back bytes already taken from a
    // pipe. An input without a known size is therefore turned away before anything is read from
    // it.
    if (twice && !file->known_size()) {
        status.trouble(input_label(path), "--signature reads the container twice: give a regular file");
        return std::nullopt;
    }
    StreamReader reader(file->known_size());
    // Set before the scan feeds the first byte, so that the limit is in place when the head
    // arrives.
    reader.set_max_metadata_length(max_metadata);
    Scan scan = scan_container(*file, reader, buffer, input_label(path), on_payload);
    switch (scan.end) {
        case Scan::End::Verified:
            // The reader is local and the container does not carry this answer, so it is handed
            // out here. On any other end `canonical` keeps the value the caller gave it.
            canonical = reader.canonical();
            return std::move(scan.container);
        // invalid() reports a container that was read and found bad; trouble() reports one that
        // could not be judged.
        case Scan::End::Faulty: status.invalid(input_label(path), scan.fault->message()); break;
        case Scan::End::ReadFailed: status.trouble(input_label(path), scan.io_error); break;
        case Scan::End::OutputFailed: break;  // reported by the sink
    }
    return std::nullopt;
}

}  // namespace

// The first pass verifies the container without a payload sink, so nothing reaches standard output
// before the verdict. Then the structure is made and written. For a signature a second pass
// appends the payload, which is streamed and never held whole in memory.
int run_auth_data(int argc, char** argv) {
    Status status;
    bool signature = false;
    bool hex = false;
    std::optional<std::string> aad_path;
    uint64_t max_metadata = DEFAULT_MAX_METADATA_LENGTH;
    std::vector<std::string> operands;
    const auto stop = parse_options(SPEC, argc, argv, status, [&](int code, const char* arg) {
        if (code == MAX_METADATA_CODE) return take_max_metadata(SPEC, status, arg, max_metadata);
        if (code == SIGNATURE) signature = true;
        if (code == HEX) hex = true;
        if (code == EXTERNAL_AAD) aad_path = arg;
        return true;
    }, operands);
    if (stop) return *stop;
    const std::string& path = operands[0];
    // Checked before any file is opened, so the refusal costs no reading, however large the
    // container is.
    if (!hex && ::isatty(STDOUT_FILENO)) {
        status.trouble("standard output", "refusing to write raw bytes to a terminal (add --hex to see them)");
        return status.exit_code();
    }
    // Stays empty without --external-aad, so leaving the option out and naming an empty file give
    // the same structure.
    Bytes external_aad;
    if (aad_path) {
        std::string error;
        auto read = read_whole(*aad_path, error);
        if (!read) {
            status.trouble(*aad_path, error);
            return status.exit_code();
        }
        external_aad = std::move(*read);
    }

    // Both passes use this one buffer, which is possible because the first has ended before the
    // second starts.
    ChunkBuffer buffer;
    std::optional<bool> canonical;
    const auto container = verified(path, signature, max_metadata, buffer, status, canonical);
    if (!container) return status.exit_code();
    // No answer from the reader counts as not canonical. Such a head is refused when the structure
    // is made, and the error is reported below.
    const AuthenticatedHead head{container->header, container->metadata, canonical.value_or(false)};
    const auto structure = signature
                               ? make_sig_structure_prefix(head, external_aad, container->data_length, 0)
                               : make_enc_structure(head, external_aad);
    if (!structure) {
        status.invalid(input_label(path), structure.error().message());
        return status.exit_code();
    }
    Output out(hex);
    // Returns false so that it can end the payload sink's expression: a failed put() falls through
    // to it, the message is printed, and the false stops the scan. It must run straight after the
    // failed write, while errno still holds the cause.
    const auto output_failed = [&] {
        status.trouble("standard output", std::strerror(errno));
        return false;
    };
    if (!out.put(*structure)) {
        output_failed();
        return status.exit_code();
    }
    if (signature) {
        // The payload follows, read a second time and checked again: the
        // digest must be the one just verified, or the file changed between.
        std::optional<bool> again;
        // `again` only fills the parameter, since the head was already built from the first pass.
        // Payload pieces go out as they are read, before this pass has its verdict, so whoever
        // takes the output must wait for the exit status before relying on it.
        const auto second = verified(path, true, max_metadata, buffer, status, again,
                                     [&](std::span<const uint8_t> piece) {
            return out.put(piece) || output_failed();
        });
        if (!second) return status.exit_code();
        // A file replaced by another valid container would pass the second scan as well. Comparing
        // the two checksums is what notices it.
        if (second->checksum != container->checksum) {
            status.trouble(input_label(path), "file changed while being read");
            return status.exit_code();
        }
    }
    // Reached only when everything before it was written, so the closing newline of --hex also
    // marks complete output.
    if (!out.end()) output_failed();
    return status.exit_code();
}

}  // namespace kiv::cli
