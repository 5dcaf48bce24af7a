// Timing helpers: medians of repeated runs, our operation and its limit
// interleaved so that frequency changes and noise from other processes hit
// both alike.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace bench {

inline double now_seconds() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Seconds per call of `fn`, timed over batches of `calls` calls.
template <class Fn>
double batch_time(Fn& fn, size_t calls) {
    const double start = now_seconds();
    for (size_t i = 0; i < calls; ++i) fn();
    return (now_seconds() - start) / static_cast<double>(calls);
}

struct Pair {
    double ours;
    double limit;
};

// Median seconds per call of `ours` and of `limit`, measured alternately
// over `rounds` batches after one warm-up batch each.
template <class Ours, class Limit>
Pair compare(Ours ours, Limit limit, size_t calls, size_t rounds) {
    batch_time(ours, calls);
    batch_time(limit, calls);
    std::vector<double> a, b;
    for (size_t r = 0; r < rounds; ++r) {
        a.push_back(batch_time(ours, calls));
        b.push_back(batch_time(limit, calls));
    }
    return {median(a), median(b)};
}

}  // namespace bench
