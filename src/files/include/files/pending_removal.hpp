// Temporary files that a fatal signal must not leave behind. Output files
// register their temporary file here while it is pending; a program that
// wants them removed when it is killed by SIGINT, SIGTERM, SIGHUP, SIGQUIT
// or SIGPIPE installs the handlers once, first thing. A library loaded into
// someone else's process (the Python module) leaves the handlers to its host:
// registering then costs a copy of the name and nothing else.
#pragma once

#include <string>

namespace kiv::files {

// Registers `path`: the slot to pass to disarm_removal(), or -1 when every
// slot is taken (the file is then simply not removed by a signal). Call with
// signals blocked in the calling thread, together with the creation of the
// file, so that no signal falls between the two.
int arm_removal(const std::string& path) noexcept;
// Forgets a slot from arm_removal() (nothing for -1).
void disarm_removal(int slot) noexcept;

// Installs the handlers: each removes every registered file and then dies of
// its signal as it would have without the handler.
void remove_pending_on_fatal_signals() noexcept;

}  // namespace kiv::files
