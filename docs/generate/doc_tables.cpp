// Prints the core's own tables as one JSON object, for the generators of the
// documentation, the man page and the shell completion: the flag names
// `kiv pack --flag` takes, the container's byte layout and the algorithm
// registry with what the pages add to `kiv algorithms` (family, NIST
// category). The pages and scripts read these instead of typing them again.
#include <cstdio>
#include <string_view>

#include "algorithm/family.hpp"
#include "c_constants.hpp"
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

// Each registered algorithm in id order; null where a row has no C constant
// or no category.
void print_algorithms() {
    std::fputs("\"algorithms\":[", stdout);
    const char* separator = "";
    for (const kiv::Algorithm algorithm : kiv::all_algorithms()) {
        std::printf("%s{\"id\":%u,\"short_name\":", separator, static_cast<unsigned>(kiv::id(algorithm)));
        print_string(kiv::short_name(algorithm));
        std::fputs(",\"name\":", stdout);
        print_string(kiv::name(algorithm));
        std::fputs(",\"family\":", stdout);
        print_string(kiv::family(algorithm));
        std::fputs(",\"c_constant\":", stdout);
        if (const auto constant = kiv::cli::c_constant_name(kiv::id(algorithm))) {
            print_string(*constant);
        } else {
            std::fputs("null", stdout);
        }
        if (const auto category = kiv::nist_category(algorithm)) {
            std::printf(",\"nist_category\":%d}", *category);
        } else {
            std::fputs(",\"nist_category\":null}", stdout);
        }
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
    std::putchar(',');
    print_algorithms();
    std::puts("}");
    return std::ferror(stdout) ? 1 : 0;
}
