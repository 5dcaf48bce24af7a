// Prints the core's own tables as one JSON object, for the generators of the
// documentation, the man page and the shell completion: the algorithm
// registry and the flag names `kiv pack --flag` takes. The pages and scripts
// read these instead of typing the tables again.
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "algorithm/algorithm.hpp"
#include "flag_names.hpp"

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

}  // namespace

int main() {
    std::putchar('{');
    print_algorithms();
    std::putchar(',');
    print_flags();
    std::puts("}");
    return std::ferror(stdout) ? 1 : 0;
}
