// kiv pack: wraps a payload in a container. The payload streams through the
// core's StreamWriter from its file to OUT (files::OutputFile: a temporary
// file beside it, renamed to OUT at the end, or a FIFO, a device or standard
// output in place); a payload of unknown length (standard input, a pipe) is
// first spooled (files::Spool), so its length is known before the head is
// written and hashed.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "algorithm/algorithm.hpp"
#include "commands.hpp"
#include "container_scan.hpp"
#include "flag_names.hpp"
#include "format/stream_writer.hpp"
#include "files/spool.hpp"
#include "hex.hpp"
#include "no_sync.hpp"
#include "options.hpp"
#include "output_file.hpp"
#include "progress.hpp"
#include "same_file.hpp"
#include "strict_metadata.hpp"

namespace kiv::cli {
namespace {

// The short options are coded by their letters; IV and TAG become 256 and 257, clear of
// NO_SYNC_CODE (357).
enum Option : int { METADATA = 'm', ALGORITHM = 'a', FLAG = 'f', IV = LONG_ONLY, TAG };

const char* usage_text() {
    static const std::string text =
    "Usage: kiv pack --algorithm NAME [--flag FLAG]... --metadata META.json PAYLOAD OUT\n"
    "       kiv pack --algorithm NAME [--flag FLAG]... --iv HEX [--tag HEX] PAYLOAD OUT\n"
    "Wraps the bytes of PAYLOAD (\"-\" for standard input) in a container\n"
    "written to OUT (\"-\" for standard output, unless it is a terminal), which\n"
    "appears (replacing any file of that name) only once it is complete; a FIFO\n"
    "or a device at OUT is written in place. OUT may not be PAYLOAD or\n"
    "META.json itself. META.json \"-\" is standard input too.\n"
    "\n"
    "  -a, --algorithm NAME   the algorithm, by any name the registry accepts\n"
    "                         (ML-KEM-768, ml-kem-768, mlkem768, ...) or by\n"
    "                         its id (0x0701); 'kiv algorithms' lists them\n"
    "  -f, --flag FLAG        set a flag: compression, streaming,\n"
    "                         additional-auth or experimental (repeatable)\n"
    "  -m, --metadata FILE    the metadata, in the container's JSON form\n"
    "                         (written canonically)\n"
    "      --iv HEX           instead of --metadata: metadata holding only\n"
    "                         this IV (not empty) ...\n"
    "      --tag HEX          ... and this tag (empty when left out)\n" +
    no_sync_help() +
    "  -h, --help             this text\n"
    "\n"
    "pack is stricter than a reader: it refuses a metadata member that the\n"
    "format does not name (names inside params and custom are free), a\n"
    "member given twice, and a parameter record, params or custom that is not\n"
    "an object. A reader skips unknown members, keeps the last of a repeated\n"
    "one and takes such a record as absent, so that it can read what newer\n"
    "writers add; in a file being packed each is a mistake that nothing would\n"
    "show, such as a misspelt kem_params that leaves the container without\n"
    "its KEM ciphertext.\n";
    return text.c_str();
}

const CommandSpec SPEC{
    "pack",
    usage_text(),
    {{"algorithm", 'a', required_argument, ALGORITHM},
     {"flag", 'f', required_argument, FLAG},
     {"metadata", 'm', required_argument, METADATA},
     {"iv", 0, required_argument, IV},
     {"tag", 0, required_argument, TAG},
     NO_SYNC_OPTION},
    2, 2, "expected PAYLOAD and OUT",
};

// What the options asked for, filled in by take_option one option at a time. Nothing here is
// checked against anything else until run_pack has seen the whole command line, so the order of
// the options does not matter.
struct Request {
    std::optional<Algorithm> algorithm;
    FormatFlags flags;
    std::optional<std::string> metadata_path;
    std::optional<Bytes> iv;
    std::optional<Bytes> tag;
    files::OutputOptions output;
};

// "0x" and 1 to 4 hexadecimal digits (either case): an algorithm id.
std::optional<uint16_t> algorithm_id(std::string_view text) {
    // The length limits leave 1 to 4 digits, which is what keeps the 16-bit value from
    // overflowing. Only a lowercase "0x" is accepted as the prefix.
    if (text.size() < 3 || text.size() > 6 || text.substr(0, 2) != "0x") return std::nullopt;
    uint16_t value = 0;
    for (const char c : text.substr(2)) {
        const int digit = hex_digit_value(c);
        if (digit < 0) return std::nullopt;
        // Each digit moves the earlier ones up by four bits: "0x0701" goes through 0, 0x7, 0x70
        // and ends as 0x701.
        value = static_cast<uint16_t>(value << 4 | digit);
    }
    return value;
}

// An algorithm by its id or by any name the registry accepts.
std::optional<Algorithm> algorithm_by_id_or_name(std::string_view text) {
    // Text in the form of an id is settled by from_id alone; an id that is not registered is not
    // tried as a name.
    if (const auto id = algorithm_id(text)) return from_id(*id);
    return from_short_name(text);
}

// Stores one option in the request and returns false only after reporting why. Giving --algorithm,
// --metadata, --iv or --tag again replaces the earlier value, while --flag adds to what is set.
bool take_option(Request& r, Status& status, int code, const char* arg) {
    switch (code) {
        case NO_SYNC_CODE:
            r.output.durable = false;
            return true;
        case ALGORITHM:
            r.algorithm = algorithm_by_id_or_name(arg);
            if (!r.algorithm) usage_error(SPEC, status, std::string("unknown algorithm '") + arg + "'");
            return r.algorithm.has_value();
        case FLAG: {
            const auto bit = flag_bit(arg);
            if (!bit) {
                usage_error(SPEC, status, std::string("unknown flag '") + arg +
                                              "' (compression, streaming, additional-auth or experimental)");
                return false;
            }
            // The new bit is joined to those already set, so repeating the same flag changes
            // nothing.
            r.flags = FormatFlags::from_bits(r.flags.bits() | *bit);
            return true;
        }
        case METADATA:
            r.metadata_path = arg;
            return true;
        case IV:
        case TAG: {
            // Both options share the parsing, and the name is kept for the messages.
            const char* option = code == IV ? "--iv" : "--tag";
            auto bytes = parse_hex(arg);
            if (!bytes) {
                usage_error(SPEC, status, std::string(option) + ": '" + arg + "' is not a hexadecimal byte string");
                return false;
            }
            // No container may carry an empty IV.
            if (code == IV && bytes->empty()) {
                usage_error(SPEC, status, std::string(option) + ": the IV cannot be empty");
                return false;
            }
            (code == IV ? r.iv : r.tag) = std::move(bytes);
            return true;
        }
    }
    // Each code listed in SPEC returns from within the switch, so this is reached only by a code
    // that SPEC does not have.
    return false;
}

// The metadata file, read whole: the only part of a container held in memory.
std::optional<Bytes> read_whole(const std::string& path, ChunkBuffer& buffer, Status& status) {
    std::string error;
    // Any kind of file will do, since the text is read to its end and no size is needed
    // beforehand.
    auto file = InputFile::open(path, error, /*any_kind=*/true);
    if (!file) {
        status.trouble(input_label(path), error);
        return std::nullopt;
    }
    Bytes text;
    for (;;) {
        const ptrdiff_t n = file->read_full(buffer.all());
        if (n < 0) {
            status.trouble(input_label(path), std::strerror(errno));
            return std::nullopt;
        }
        // The end is taken only from a count of 0, not from a short one: a file of 100 bytes gives
        // 100 first and 0 on the next call.
        if (n == 0) return text;
        // The bytes are copied out of the shared buffer, which run_pack uses again for the
        // payload.
        text.insert(text.end(), buffer.all().begin(), buffer.all().begin() + n);
    }
}

// Writes one container: head, payload, checksum, then the commit. It keeps references to the
// request, metadata, buffer and status, so these must outlive it, and the request must have an
// algorithm, because start dereferences it. Each failure is reported through the status and ends
// the method before the commit.
class Packer {
public:
    Packer(const Request& request, const KivMetadata& metadata, std::string payload_name, std::string out_label,
           ChunkBuffer& buffer, Status& status)
        : request_(request), metadata_(metadata), payload_path_(std::move(payload_name)),
          out_label_(std::move(out_label)), buffer_(buffer), status_(status) {}

    // A payload whose length is known: one pass from the file to OUT.
    void from_regular_file(InputFile& payload, files::OutputFile& out) {
        // The head states the payload's length and is written first, so the size the file had when
        // opened is what the payload is held to.
        auto writer = start(payload.size());
        if (!writer) return;
        if (!written(out.write(writer->head()))) return;
        Progress progress(payload_path_, payload.size());
        // A payload of 2.5 MiB passes as two pieces of 1 MiB and one of half that; the next read
        // gives 0 and ends the loop.
        for (;;) {
            const ptrdiff_t n = payload.read_full(buffer_.all());
            if (n < 0) return status_.trouble(payload_path_, std::strerror(errno));
            if (n == 0) break;
            auto piece = writer->payload(buffer_.all().first(static_cast<size_t>(n)));
            // The file has grown since it was opened: the writer refuses bytes beyond the length
            // it was started with. A file that has shrunk shows up in finish instead.
            if (!piece) return status_.trouble(payload_path_, SIZE_CHANGED);
            if (!written(out.write(*piece))) return;
            progress.advance(static_cast<uint64_t>(n));
        }
        finish(*writer, out);
    }

    // A payload of unknown length: spooled, then hashed on its way to OUT
    // once its length is known.
    void from_stream(InputFile& payload, files::OutputFile& out) {
        // Started with length 0 just to learn how long the head will be, so the spool can leave
        // room for it. Its hash is of no use, as the real length was not known, and a second
        // writer takes over below.
        const auto provisional = start(0);
        if (!provisional) return;
        int error = 0;
        auto spool = files::Spool::begin(out, provisional->head().size(), error);
        // The spool may be used only once this has passed, since it is dereferenced without a
        // further check.
        if (!written(error)) return;
        {
            // The block ends this progress display before the one for the second pass begins. The
            // total is unknown, so only the bytes so far can be counted.
            Progress progress(payload_path_, std::nullopt);
            for (;;) {
                const ptrdiff_t n = payload.read_full(buffer_.all());
                if (n < 0) return status_.trouble(payload_path_, std::strerror(errno));
                if (n == 0) break;
                if (!written(spool->append(out, buffer_.all().first(static_cast<size_t>(n))))) return;
                progress.advance(static_cast<uint64_t>(n));
            }
        }
        // A fresh writer with the true length, so the head that goes to OUT and the hash both
        // carry it.
        auto writer = start(spool->length());
        if (!writer) return;
        // The data length field has a fixed width, so the head is as long as the room left for it.
        Progress progress(out_label_, spool->length());
        // Every spooled piece is already stored by now, so the same buffer can serve for reading
        // it back.
        error = spool->drain(out, writer->head(), buffer_.all(), [&](std::span<const uint8_t> piece) {
            (void)writer->payload(piece);  // exactly the spooled length in all: cannot overrun
            progress.advance(piece.size());
            return true;
        });
        if (!written(error)) return;
        finish(*writer, out);
    }

private:
    // Makes a writer for the given payload length, or reports why the container cannot be written.
    // That counts as a refused container rather than an I/O error, hence invalid and not trouble.
    // Callers only test the result and return.
    std::optional<StreamWriter> start(uint64_t data_length) {
        auto writer = StreamWriter::start(*request_.algorithm, request_.flags, metadata_, data_length);
        if (!writer) {
            status_.invalid(out_label_, writer.error().message());
            return std::nullopt;
        }
        return std::move(writer).value();
    }

    // The checksum can be written only after the last payload byte has been hashed. The commit
    // comes last because it is what makes a file appear under the name OUT, so an incomplete
    // container never takes that name.
    void finish(StreamWriter& writer, files::OutputFile& out) {
        auto checksum = writer.finish();
        // The writer was given fewer bytes than the length it was started with, as when the
        // payload file was cut short while being read.
        if (!checksum) return status_.trouble(payload_path_, SIZE_CHANGED);
        if (!written(out.write(std::span<const uint8_t>(*checksum)))) return;
        (void)written(out.commit());
    }

    // Whether an output step succeeded; reports the failure when not.
    bool written(int error) {
        // Takes the error number that the output calls return, where 0 means success.
        if (error != 0) status_.trouble(out_label_, std::strerror(error));
        return error == 0;
    }

    const Request& request_;
    const KivMetadata& metadata_;
    std::string payload_path_;  // as named in messages
    std::string out_label_;  // as named in messages
    ChunkBuffer& buffer_;
    Status& status_;
};

}  // namespace

int run_pack(int argc, char** argv) {
    Status status;
    Request request;
    std::vector<std::string> operands;
    const auto stop = parse_options(SPEC, argc, argv, status, [&](int code, const char* arg) {
        return take_option(request, status, code, arg);
    }, operands);
    if (stop) return *stop;
    // The checks form one chain, so a single mistake is reported even when several were made.
    if (!request.algorithm) {
        usage_error(SPEC, status, "--algorithm is required");
    } else if (request.metadata_path.has_value() == request.iv.has_value()) {
        usage_error(SPEC, status, "give either --metadata or --iv");
    } else if (request.tag && !request.iv) {
        usage_error(SPEC, status, "--tag goes with --iv");
    } else if (request.metadata_path == "-" && operands[0] == "-") {
        usage_error(SPEC, status, "PAYLOAD and META.json cannot both be standard input");
    }
    // Covers every branch of the chain above, each of which leaves a usage error in the status.
    if (status.exit_code() != EXIT_OK) return status.exit_code();
    const std::string& payload_path = operands[0];
    const std::string& out_path = operands[1];
    // Tested before any input is opened, so the user is not left typing a payload that would then
    // be refused.
    if (out_path == "-" && ::isatty(STDOUT_FILENO) == 1) {
        status.trouble("-", "refusing to write a container to a terminal");
        return status.exit_code();
    }
    std::vector<InputName> inputs{{payload_path, payload_path == "-"}};
    if (request.metadata_path) inputs.push_back({*request.metadata_path, *request.metadata_path == "-"});
    // Has to come before OUT is opened: a payload named as its own output would end up replaced by
    // the container. Standard output has no name to compare and skips the check.
    if (out_path != "-" && !output_is_distinct(out_path, inputs, status)) return status.exit_code();

    ChunkBuffer buffer;
    KivMetadata metadata;
    if (request.metadata_path) {
        const auto text = read_whole(*request.metadata_path, buffer, status);
        if (!text) return status.exit_code();
        // Runs on the raw text before it is parsed, because the parser skips unknown members and
        // keeps the last of a repeated one, after which the mistake could no longer be seen.
        if (const auto fault = strict_member_fault(*text)) {
            status.invalid(input_label(*request.metadata_path), *fault);
            return status.exit_code();
        }
        auto parsed_metadata = json_to_metadata(*text);
        if (!parsed_metadata) {
            status.invalid(input_label(*request.metadata_path), parsed_metadata.error().message());
            return status.exit_code();
        }
        metadata = std::move(parsed_metadata).value();
    } else {
        // The IV can be moved out because nothing reads it from the request after this; Packer
        // takes just the algorithm and the flags from there.
        metadata.enc_params.iv = std::move(*request.iv);
        metadata.enc_params.tag = request.tag.value_or(Bytes{});
    }
    // Refuse what cannot be written before touching any file.
    if (auto writer = StreamWriter::start(*request.algorithm, request.flags, metadata, 0); !writer) {
        status.invalid(output_label(out_path), writer.error().message());
        return status.exit_code();
    }

    std::string error;
    // Opened before OUT, so a payload that is missing or unreadable leaves the output untouched.
    auto payload = InputFile::open(payload_path, error, /*any_kind=*/true);
    if (!payload) {
        status.trouble(input_label(payload_path), error);
        return status.exit_code();
    }
    auto out = open_output(out_path, request.output, status);
    if (!out) return status.exit_code();
    Packer packer(request, metadata, input_label(payload_path), output_label(out_path), buffer, status);
    // Asks for a known size rather than a regular file: standard input redirected from a file may
    // already be partly read, so it is spooled like a pipe and its length counted.
    if (payload->known_size()) {
        packer.from_regular_file(*payload, *out);
    } else {
        packer.from_stream(*payload, *out);
    }
    // Packer's methods return nothing; whatever went wrong in them is in the status.
    return status.exit_code();
}

}  // namespace kiv::cli
