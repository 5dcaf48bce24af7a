// The commands. Each takes its own argv (argv[0] is the command name)
// and returns the program's exit status.
#pragma once

namespace kiv::cli {

int run_inspect(int argc, char** argv);
int run_verify(int argc, char** argv);
int run_pack(int argc, char** argv);
int run_unpack(int argc, char** argv);
int run_algorithms(int argc, char** argv);
int run_auth_data(int argc, char** argv);

}  // namespace kiv::cli
