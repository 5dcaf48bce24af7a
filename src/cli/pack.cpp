// kiv pack: wraps a payload in a container. The payload streams through the
// core's StreamWriter from its file to a temporary file beside OUT, renamed
// to OUT at the end; a payload of unknown length (standard input, a pipe) is
// first spooled into that same temporary file, after room for the head, so
// its length is known before the head is written and hashed.
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "algorithm/algorithm.hpp"
#include "commands.hpp"
#include "container_scan.hpp"
#include "format/format_flags.hpp"
#include "format/stream_writer.hpp"
#include "hex.hpp"
#include "options.hpp"
#include "output_file.hpp"
#include "progress.hpp"
#include "same_file.hpp"
#include "metadata/strict_members.hpp"

namespace kiv::cli {
namespace {

enum Option : int { METADATA = 'm', ALGORITHM = 'a', FLAG = 'f', IV = LONG_ONLY, TAG };

const CommandSpec SPEC{
    "pack",
    "Usage: kiv pack --algorithm NAME [--flag FLAG]... --metadata META.json PAYLOAD OUT\n"
    "       kiv pack --algorithm NAME [--flag FLAG]... --iv HEX [--tag HEX] PAYLOAD OUT\n"
    "Wraps the bytes of PAYLOAD (\"-\" for standard input) in a container\n"
    "written to OUT, which appears (replacing any file of that name) only once\n"
    "it is complete. OUT may not be PAYLOAD or META.json itself.\n"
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
    "      --tag HEX          ... and this tag (empty when left out)\n"
    "  -h, --help             this text\n"
    "\n"
    "pack is stricter than a reader: it refuses a metadata member that the\n"
    "format does not name (names inside params and custom are free), a\n"
    "member given twice, and a parameter record, params or custom that is not\n"
    "an object. A reader skips unknown members, keeps the last of a repeated\n"
    "one and takes such a record as absent, so that it can read what newer\n"
    "writers add; in a file being packed each is a mistake that nothing would\n"
    "show, such as a misspelt kem_params that leaves the container without\n"
    "its KEM ciphertext.\n",
    {{"algorithm", 'a', required_argument, ALGORITHM},
     {"flag", 'f', required_argument, FLAG},
     {"metadata", 'm', required_argument, METADATA},
     {"iv", 0, required_argument, IV},
     {"tag", 0, required_argument, TAG}},
    2, 2, "expected PAYLOAD and OUT",
};

struct Request {
    std::optional<Algorithm> algorithm;
    FormatFlags flags;
    std::optional<std::string> metadata_path;
    std::optional<Bytes> iv;
    std::optional<Bytes> tag;
};

// "0x" and 1 to 4 hexadecimal digits (either case): an algorithm id.
std::optional<uint16_t> algorithm_id(std::string_view text) {
    if (text.size() < 3 || text.size() > 6 || text.substr(0, 2) != "0x") return std::nullopt;
    uint16_t value = 0;
    for (const char c : text.substr(2)) {
        const int digit = hex_digit_value(c);
        if (digit < 0) return std::nullopt;
        value = static_cast<uint16_t>(value << 4 | digit);
    }
    return value;
}

// An algorithm by its id or by any name the registry accepts.
std::optional<Algorithm> algorithm_by_id_or_name(std::string_view text) {
    if (const auto id = algorithm_id(text)) return from_id(*id);
    return from_short_name(text);
}

// "compression, streaming, additional-auth or experimental".
std::string flag_choices() {
    std::string out;
    for (size_t i = 0; i < FLAG_NAMES.size(); ++i) {
        if (i > 0) out += i + 1 == FLAG_NAMES.size() ? " or " : ", ";
        out += FLAG_NAMES[i].name;
    }
    return out;
}

bool take_option(Request& r, Status& status, int code, const char* arg) {
    switch (code) {
        case ALGORITHM:
            r.algorithm = algorithm_by_id_or_name(arg);
            if (!r.algorithm) usage_error(SPEC, status, std::string("unknown algorithm '") + arg + "'");
            return r.algorithm.has_value();
        case FLAG: {
            const auto bit = flag_bit(arg);
            if (!bit) {
                usage_error(SPEC, status, std::string("unknown flag '") + arg + "' (" + flag_choices() + ")");
                return false;
            }
            r.flags = FormatFlags::from_bits(r.flags.bits() | *bit);
            return true;
        }
        case METADATA:
            r.metadata_path = arg;
            return true;
        case IV:
        case TAG: {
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
    return false;
}

// The metadata file, read whole: the only part of a container held in memory.
std::optional<Bytes> read_whole(const std::string& path, ChunkBuffer& buffer, Status& status) {
    std::string error;
    auto file = InputFile::open(path, error, /*any_kind=*/true);
    if (!file) {
        status.trouble(path, error);
        return std::nullopt;
    }
    Bytes text;
    for (;;) {
        const ptrdiff_t n = file->read_full(buffer.all());
        if (n < 0) {
            status.trouble(path, std::strerror(errno));
            return std::nullopt;
        }
        if (n == 0) return text;
        text.insert(text.end(), buffer.all().begin(), buffer.all().begin() + n);
    }
}

class Packer {
public:
    Packer(const Request& request, const KivMetadata& metadata, std::string payload_name, std::string out_path,
           ChunkBuffer& buffer, Status& status)
        : request_(request), metadata_(metadata), payload_path_(std::move(payload_name)), out_path_(std::move(out_path)),
          buffer_(buffer), status_(status) {}

    // A payload whose length is known: one pass from the file to OUT.
    void from_regular_file(InputFile& payload, TempOutput& out) {
        auto writer = start(payload.size());
        if (!writer) return;
        if (!out.write(writer->head())) return out_failed();
        Progress progress(payload_path_, payload.size());
        for (;;) {
            const ptrdiff_t n = payload.read_full(buffer_.all());
            if (n < 0) return status_.trouble(payload_path_, std::strerror(errno));
            if (n == 0) break;
            auto piece = writer->payload(buffer_.all().first(static_cast<size_t>(n)));
            if (!piece) return status_.trouble(payload_path_, SIZE_CHANGED);
            if (!out.write(*piece)) return out_failed();
            progress.advance(static_cast<uint64_t>(n));
        }
        finish(*writer, out, [&](std::span<const uint8_t> checksum) { return out.write(checksum); });
    }

    // A payload of unknown length: spooled into OUT's temporary file after
    // room for the head, then hashed from there once its length is known.
    void from_stream(InputFile& payload, TempOutput& out) {
        const auto provisional = start(0);
        if (!provisional) return;
        const uint64_t head_size = provisional->head().size();
        uint64_t length = 0;
        {
            Progress progress(payload_path_, std::nullopt);
            for (;;) {
                const ptrdiff_t n = payload.read_full(buffer_.all());
                if (n < 0) return status_.trouble(payload_path_, std::strerror(errno));
                if (n == 0) break;
                if (!out.write_at(buffer_.all().first(static_cast<size_t>(n)), head_size + length)) return out_failed();
                length += static_cast<uint64_t>(n);
                progress.advance(static_cast<uint64_t>(n));
            }
        }
        auto writer = start(length);
        if (!writer) return;
        // The data length field has a fixed width, so the head did not move.
        if (!out.write_at(writer->head(), 0)) return out_failed();
        Progress progress(out_path_, length);
        for (uint64_t done = 0; done < length;) {
            const auto piece = buffer_.all().first(static_cast<size_t>(std::min<uint64_t>(buffer_.all().size(), length - done)));
            if (!out.read_at(piece, head_size + done)) return out_failed();
            (void)writer->payload(piece);  // exactly `length` bytes in all: cannot overrun
            done += piece.size();
            progress.advance(piece.size());
        }
        finish(*writer, out,
               [&](std::span<const uint8_t> checksum) { return out.write_at(checksum, head_size + length); });
    }

private:
    std::optional<StreamWriter> start(uint64_t data_length) {
        auto writer = StreamWriter::start(*request_.algorithm, request_.flags, metadata_, data_length);
        if (!writer) {
            status_.invalid(out_path_, writer.error().message());
            return std::nullopt;
        }
        return std::move(writer).value();
    }

    template <class WriteChecksum>
    void finish(StreamWriter& writer, TempOutput& out, WriteChecksum write_checksum) {
        auto checksum = writer.finish();
        if (!checksum) return status_.trouble(payload_path_, SIZE_CHANGED);
        if (!write_checksum(std::span<const uint8_t>(*checksum))) return out_failed();
        if (!out.commit()) return out_failed();
    }

    void out_failed() { status_.trouble(out_path_, std::strerror(errno)); }

    const Request& request_;
    const KivMetadata& metadata_;
    std::string payload_path_;  // as named in messages
    std::string out_path_;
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
    if (!request.algorithm) {
        usage_error(SPEC, status, "--algorithm is required");
    } else if (request.metadata_path.has_value() == request.iv.has_value()) {
        usage_error(SPEC, status, "give either --metadata or --iv");
    } else if (request.tag && !request.iv) {
        usage_error(SPEC, status, "--tag goes with --iv");
    }
    if (status.exit_code() != EXIT_OK) return status.exit_code();
    const std::string& payload_path = operands[0];
    const std::string& out_path = operands[1];
    std::vector<InputName> inputs{{payload_path, payload_path == "-"}};
    if (request.metadata_path) inputs.push_back({*request.metadata_path});
    if (!output_is_distinct(out_path, inputs, status)) return status.exit_code();

    ChunkBuffer buffer;
    KivMetadata metadata;
    if (request.metadata_path) {
        const auto text = read_whole(*request.metadata_path, buffer, status);
        if (!text) return status.exit_code();
        if (const auto fault = read_metadata_strictly(*text, metadata)) {
            status.invalid(*request.metadata_path, *fault);
            return status.exit_code();
        }
    } else {
        metadata.enc_params.iv = std::move(*request.iv);
        metadata.enc_params.tag = request.tag.value_or(Bytes{});
    }
    // Refuse what cannot be written before touching any file.
    if (auto writer = StreamWriter::start(*request.algorithm, request.flags, metadata, 0); !writer) {
        status.invalid(out_path, writer.error().message());
        return status.exit_code();
    }

    std::string error;
    std::optional<InputFile> payload;
    if (payload_path == "-") {
        payload = InputFile::standard_input();
    } else {
        payload = InputFile::open(payload_path, error, /*any_kind=*/true);
        if (!payload) {
            status.trouble(payload_path, error);
            return status.exit_code();
        }
    }
    auto out = TempOutput::create(out_path, error);
    if (!out) {
        status.trouble(out_path, error);
        return status.exit_code();
    }
    Packer packer(request, metadata, payload_path == "-" ? "standard input" : payload_path, out_path, buffer, status);
    if (payload_path != "-" && payload->is_regular()) {
        packer.from_regular_file(*payload, *out);
    } else {
        packer.from_stream(*payload, *out);
    }
    return status.exit_code();
}

}  // namespace kiv::cli
