// Messages on standard error and the exit status they add up to: 2 when any
// usage or I/O error happened, else 1 when any container failed to verify
// (or, for pack, was refused), else 0.
#pragma once

#include <string>
#include <string_view>

namespace kiv::cli {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_INVALID = 1;
inline constexpr int EXIT_TROUBLE = 2;

class Status {
public:
    // "kiv: SUBJECT: message" for a usage or I/O error; SUBJECT is a file
    // name, or the command for a usage error.
    void trouble(std::string_view subject, std::string_view message);
    // "kiv: SUBJECT: message" for a container that failed to verify or was refused.
    void invalid(std::string_view subject, std::string_view message);
    // A container that failed where the failure is printed elsewhere (verify's own line).
    void invalid() { raise(EXIT_INVALID); }

    int exit_code() const noexcept { return code_; }

private:
    void raise(int code) { if (code > code_) code_ = code; }
    int code_ = EXIT_OK;
};

// "kiv: SUBJECT: message" on standard error, no status change; SUBJECT
// and message as shown_text() shows them.
void print_error(std::string_view subject, std::string_view message);

}  // namespace kiv::cli
