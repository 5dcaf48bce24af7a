// Peak resident memory of this process, read from /proc. The peak can be
// reset (Linux >= 4.0) so that set-up work before a measurement does not
// count.
#pragma once

#include <cstdio>
#include <cstring>

namespace bench {

// The value of a "Name:   123 kB" line of /proc/self/status, in bytes.
inline long long status_bytes(const char* name) {
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr) return -1;
    char line[256];
    long long kib = -1;
    const size_t n = std::strlen(name);
    while (std::fgets(line, sizeof line, f) != nullptr) {
        if (std::strncmp(line, name, n) == 0 && line[n] == ':') {
            std::sscanf(line + n + 1, "%lld", &kib);
            break;
        }
    }
    std::fclose(f);
    return kib < 0 ? -1 : kib * 1024;
}

inline long long resident_bytes() { return status_bytes("VmRSS"); }
inline long long peak_resident_bytes() { return status_bytes("VmHWM"); }

// Sets the peak to the current resident size; false when unsupported.
inline bool reset_peak() {
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f == nullptr) return false;
    const bool ok = std::fputs("5", f) >= 0;
    return std::fclose(f) == 0 && ok;
}

}  // namespace bench
