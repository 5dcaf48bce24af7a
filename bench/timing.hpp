// Timing helpers: medians of repeated runs, our operation and its limit
// interleaved so that frequency changes and noise from other processes hit
// both alike.
#pragma once

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <vector>

namespace bench {

inline double now_seconds() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// CPU time of the calling thread. Per-call timings use it rather than the
// wall clock: on a machine shared with other work, time spent waiting for a
// core is not time spent in the call.
inline double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// CPU seconds per call of `fn`, timed over batches of `calls` calls.
template <class Fn>
double batch_time(Fn& fn, size_t calls) {
    const double start = thread_cpu_seconds();
    for (size_t i = 0; i < calls; ++i) fn();
    return (thread_cpu_seconds() - start) / static_cast<double>(calls);
}

struct Pair {
    double ours;
    double limit;
    double ratio;
};

// Median seconds per call of `ours` and of `limit`, measured alternately
// over `rounds` batches after one warm-up batch each. The ratio is the median
// of the rounds' own ratios: each compares two batches run one right after
// the other, so a slow spell of the machine (a virtual one is often lent
// out) moves both sides of a round alike instead of one side's median.
template <class Ours, class Limit>
Pair compare(Ours ours, Limit limit, size_t calls, size_t rounds) {
    batch_time(ours, calls);
    batch_time(limit, calls);
    std::vector<double> a, b, ratios;
    for (size_t r = 0; r < rounds; ++r) {
        a.push_back(batch_time(ours, calls));
        b.push_back(batch_time(limit, calls));
        ratios.push_back(a.back() / b.back());
    }
    return {median(a), median(b), median(ratios)};
}

}  // namespace bench
