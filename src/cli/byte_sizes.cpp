/*
 * Scales a byte count down by 1024 per unit and formats the result.
 */
#include "byte_sizes.hpp"

#include <cstdio>

namespace kiv::cli {

std::string human_bytes(double bytes) {
    static const char* const units[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    constexpr int last = sizeof units / sizeof units[0] - 1;
    int unit = 0;
    // 1536 becomes 1.5 at unit 1, "1.5 KiB"; EiB is the last unit, however large the count.
    while (bytes >= 1024 && unit < last) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

}  // namespace kiv::cli
