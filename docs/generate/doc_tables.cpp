// Prints the core's own tables as one JSON object, for the generators of the
// documentation, the man page and the shell completion: the algorithm
// registry, the flag names `kiv pack --flag` takes, and the container's byte
// layout. The pages and scripts read these instead of typing them again.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "algorithm/algorithm.hpp"
#include "flag_names.hpp"
#include "format/binary_format.hpp"

namespace {

// A JSON string; the tables hold printable ASCII, but a quote or backslash
// must still come out right.
void print_string(std::string_view text) {
    std::putchar('"');
    for (const char c : text) {
        if (c == '"' || c == '\\') std::putchar('\\');
        std::putchar(c);
    }
    std::putchar('"');
}

void print_algorithms() {
    std::fputs("\"algorithms\":[", stdout);
    const char* separator = "";
    for (uint32_t value = 0; value <= 0xFFFF; ++value) {
        const auto algorithm = kiv::from_id(static_cast<uint16_t>(value));
        if (!algorithm) continue;
        std::printf("%s{\"id\":%u,\"short_name\":", separator, static_cast<unsigned>(value));
        print_string(kiv::short_name(*algorithm));
        std::fputs(",\"name\":", stdout);
        print_string(kiv::name(*algorithm));
        std::putchar('}');
        separator = ",";
    }
    std::putchar(']');
}

void print_flags() {
    std::fputs("\"flags\":[", stdout);
    const char* separator = "";
    for (const kiv::cli::FlagName& flag : kiv::cli::FLAG_NAMES) {
        std::printf("%s{\"name\":", separator);
        print_string(flag.name);
        std::printf(",\"bit\":%u}", static_cast<unsigned>(flag.bit));
        separator = ",";
    }
    std::putchar(']');
}

// Each field of a container, from the sizes the core reads and writes by. A
// field's offset counts from the container's start, or from the end of the
// metadata text (anchor "metadata": M bytes further), or from the end of the
// data (anchor "data": M + D bytes further). The metadata text is M bytes
// wide, the data D.
struct LayoutField {
    const char* name;
    const char* anchor;
    size_t offset;
    size_t width;           // 0 with a variable width
    const char* variable;   // "M" or "D", or nullptr
};

constexpr size_t MAGIC_END = kiv::CONTAINER_MAGIC.size();
constexpr size_t ALGORITHM_OFFSET = MAGIC_END + sizeof kiv::CONTAINER_VERSION;
constexpr size_t FLAGS_OFFSET = ALGORITHM_OFFSET + sizeof(uint16_t);
static_assert(FLAGS_OFFSET + 1 == kiv::METADATA_LENGTH_OFFSET);

constexpr LayoutField LAYOUT[] = {
    {"magic", "start", 0, MAGIC_END, nullptr},
    {"version", "start", MAGIC_END, sizeof kiv::CONTAINER_VERSION, nullptr},
    {"algorithm id", "start", ALGORITHM_OFFSET, sizeof(uint16_t), nullptr},
    {"flags", "start", FLAGS_OFFSET, 1, nullptr},
    {"metadata length M", "start", kiv::METADATA_LENGTH_OFFSET, kiv::HEADER_SIZE - kiv::METADATA_LENGTH_OFFSET, nullptr},
    {"metadata text", "start", kiv::HEADER_SIZE, 0, "M"},
    {"data length D", "metadata", kiv::HEADER_SIZE, kiv::DATA_LENGTH_SIZE, nullptr},
    {"data", "metadata", kiv::HEADER_SIZE + kiv::DATA_LENGTH_SIZE, 0, "D"},
    {"SHA-256 checksum", "data", kiv::HEADER_SIZE + kiv::DATA_LENGTH_SIZE, kiv::CHECKSUM_SIZE, nullptr},
};

void print_layout() {
    std::fputs("\"layout\":[", stdout);
    const char* separator = "";
    for (const LayoutField& field : LAYOUT) {
        std::printf("%s{\"name\":", separator);
        print_string(field.name);
        std::printf(",\"anchor\":\"%s\",\"offset\":%zu,\"width\":", field.anchor, field.offset);
        if (field.variable != nullptr) {
            print_string(field.variable);
        } else {
            std::printf("%zu", field.width);
        }
        std::putchar('}');
        separator = ",";
    }
    std::putchar(']');
}

}  // namespace

int main() {
    std::putchar('{');
    print_algorithms();
    std::putchar(',');
    print_flags();
    std::putchar(',');
    print_layout();
    std::puts("}");
    return std::ferror(stdout) ? 1 : 0;
}
