// Byte counts as people read them, in units of 1024.
#pragma once

#include <string>

namespace kiv::cli {

// "512 B", "1.0 KiB", "3.2 GiB": one decimal from KiB on.
std::string human_bytes(double bytes);

}  // namespace kiv::cli
