/*
 * Builds each error line with both parts escaped, writes it to standard error and then records how
 * bad it was. raise() keeps the larger code, so an invalid container after an I/O error still
 * leaves 2.
 */
#include "status.hpp"

#include <cstdio>

#include "shown_text.hpp"

namespace kiv::cli {

void print_error(std::string_view subject, std::string_view message) {
    std::string line = "kiv: ";
    line.append(shown_text(subject)).append(": ").append(shown_text(message)).push_back('\n');
    // One write, so lines of concurrent runs do not interleave mid-line.
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void Status::trouble(std::string_view subject, std::string_view message) {
    print_error(subject, message);
    raise(EXIT_TROUBLE);
}

void Status::invalid(std::string_view subject, std::string_view message) {
    print_error(subject, message);
    raise(EXIT_INVALID);
}

}  // namespace kiv::cli
