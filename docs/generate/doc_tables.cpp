// Prints the core's own tables as one JSON object, for the generators of the
// documentation, the man page and the shell completion: the flag names
// `kiv pack --flag` takes and the container's byte layout. The pages and
// scripts read these instead of typing them again. (The algorithm registry
// they read from the program itself: `kiv algorithms --json`.)
#include <cstdio>
#include <string_view>

#include "format/binary_format.hpp"
#include "format/format_flags.hpp"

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

void print_flags() {
    std::fputs("\"flags\":[", stdout);
    const char* separator = "";
    for (const kiv::FlagName& flag : kiv::FLAG_NAMES) {
        std::printf("%s{\"name\":", separator);
        print_string(flag.name);
        std::printf(",\"bit\":%u}", static_cast<unsigned>(flag.bit));
        separator = ",";
    }
    std::putchar(']');
}

// Each field of a container, as the core describes it (container_layout.hpp).
// A field's offset counts from the container's start, or from the end of the
// metadata text (anchor "metadata": M bytes further), or from the end of the
// data (anchor "data": M + D bytes further). The metadata text is M bytes
// wide, the data D.
const char* anchor_name(kiv::layout::Anchor anchor) {
    switch (anchor) {
        case kiv::layout::Anchor::Start: return "start";
        case kiv::layout::Anchor::MetadataEnd: return "metadata";
        case kiv::layout::Anchor::DataEnd: return "data";
    }
    return "";
}

void print_layout() {
    std::fputs("\"layout\":[", stdout);
    const char* separator = "";
    for (const kiv::layout::Field& field : kiv::layout::FIELDS) {
        std::printf("%s{\"name\":", separator);
        print_string(field.name);
        std::fputs(",\"meaning\":", stdout);
        print_string(field.meaning);
        std::printf(",\"anchor\":\"%s\",\"offset\":%llu,\"width\":", anchor_name(field.anchor),
                    static_cast<unsigned long long>(kiv::layout::offset_of(field, 0, 0)));
        if (!field.length_field.empty()) {
            print_string(field.length_field);
        } else {
            std::printf("%llu", static_cast<unsigned long long>(field.width));
        }
        std::putchar('}');
        separator = ",";
    }
    std::putchar(']');
}

}  // namespace

int main() {
    std::putchar('{');
    print_flags();
    std::putchar(',');
    print_layout();
    std::puts("}");
    return std::ferror(stdout) ? 1 : 0;
}
