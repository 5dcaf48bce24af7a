// Where a command's output goes: OUT through files::OutputFile (a file
// replaced only once everything has been written and checked; a FIFO or a
// device written in place), or standard output for "-".
#pragma once

#include <optional>
#include <string>

#include "files/output_file.hpp"
#include "status.hpp"

namespace kiv::cli {

// OUT, or standard output when `out_path` is "-" (never a file of that
// name). On failure reports "kiv: OUT: error" and returns nullopt.
std::optional<files::OutputFile> open_output(const std::string& out_path, const files::OutputOptions& options,
                                             Status& status);

// How messages name OUT: "standard output" for "-".
std::string output_label(const std::string& out_path);

// Installs the handlers that remove a pending temporary file when a fatal
// signal arrives, and makes a file-size limit show as a write error (EFBIG)
// rather than killing the program. Call once, first thing.
void install_signal_cleanup();

}  // namespace kiv::cli
