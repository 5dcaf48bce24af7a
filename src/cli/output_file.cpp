/*
 * Chooses between standard output and a named file for a command's output, reports a failure to
 * open it, and sets up the process's signal handling.
 */
#include "output_file.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "files/pending_removal.hpp"

namespace kiv::cli {

std::optional<files::OutputFile> open_output(const std::string& out_path, const files::OutputOptions& options,
                                             Status& status) {
    int error = 0;
    auto out = out_path == "-" ? files::OutputFile::of_descriptor(STDOUT_FILENO, options, error)
                               : files::OutputFile::open(out_path, options, error);
    // The failure is reported here, so a caller that gets nullopt only has to return its exit
    // status.
    if (!out) status.trouble(output_label(out_path), std::strerror(error));
    return out;
}

std::string output_label(const std::string& out_path) { return out_path == "-" ? "standard output" : out_path; }

void install_signal_cleanup() {
    files::remove_pending_on_fatal_signals();
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace kiv::cli
