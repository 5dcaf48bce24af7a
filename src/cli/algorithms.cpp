// kiv algorithms [--json]: the registry, one line per algorithm in id order:
// id, short name, display name and, where the C face has one, its constant.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "algorithm/algorithm.hpp"
#include "bytes/hex.hpp"
#include "c_constants.hpp"
#include "commands.hpp"
#include "json_line.hpp"
#include "options.hpp"

namespace kiv::cli {
namespace {

// The code the option callback in run_algorithms receives for --json, which has no short letter.
enum Option : int { JSON = LONG_ONLY };

const CommandSpec SPEC{
    "algorithms",
    "Usage: kiv algorithms [--json]\n"
    "Lists the algorithms a container may name, in id order: the id, the\n"
    "short name, the display name and, where the C API has one, the name of\n"
    "its constant. 'kiv pack --algorithm' takes the id or either name.\n"
    "\n"
    "  --json      one JSON object per algorithm, one per line, with the keys\n"
    "              id, short_name, name and c_constant (null where there is\n"
    "              none)\n"
    "  -h, --help  this text\n",
    {{"json", 0, no_argument, JSON}},
    0, 0, "takes no operands",
};

// nullopt reaches the JSON line as a null value, while the text table leaves the column out.
std::optional<std::string> c_constant(Algorithm algorithm) {
    if (const auto constant = c_constant_name(id(algorithm))) return std::string(*constant);
    return std::nullopt;
}

std::string json_line(Algorithm algorithm) {
    return JsonLine()
        .number("id", id(algorithm))
        .text("short_name", std::string(short_name(algorithm)))
        .text("name", std::string(name(algorithm)))
        .text("c_constant", c_constant(algorithm))
        .finish();
}

// Columns two spaces apart, each as wide as its longest entry; no spaces
// after the last column of a line.
std::string text_lines() {
    // Widths are taken over the whole registry before any line is written. No entry is longer than
    // its width, so the unsigned subtractions below cannot wrap. With a widest short name of 10
    // characters, one of 7 gets 10 - 7 + 2 = 5 spaces after it.
    size_t short_width = 0, name_width = 0;
    for (const Algorithm a : all_algorithms()) {
        short_width = std::max(short_width, short_name(a).size());
        name_width = std::max(name_width, name(a).size());
    }
    std::string out;
    for (const Algorithm a : all_algorithms()) {
        // Four digits hold any 16-bit id, so this column needs no width of its own.
        out.append(hex_number(id(a), 4)).append("  ");
        out.append(short_name(a)).append(short_width - short_name(a).size() + 2, ' ');
        out.append(name(a));
        // The padding after the name is written together with the constant, so a line without one
        // ends right at the name.
        if (const auto constant = c_constant(a)) out.append(name_width - name(a).size() + 2, ' ').append(*constant);
        out += '\n';
    }
    return out;
}

}  // namespace

int run_algorithms(int argc, char** argv) {
    Status status;
    bool json = false;
    std::vector<std::string> operands;
    const auto stop = parse_options(SPEC, argc, argv, status, [&](int code, const char*) {
        if (code == JSON) json = true;
        return true;
    }, operands);
    // A value here is the exit status of a run that ends with option parsing. Otherwise parsing
    // went through and the listing follows.
    if (stop) return *stop;

    std::string out;
    if (json) {
        for (const Algorithm a : all_algorithms()) out += json_line(a);
    } else {
        out = text_lines();
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return status.exit_code();
}

}  // namespace kiv::cli
