// A one-line progress bar on standard error: bytes done, rate and time left.
// It appears only when standard error is a terminal and the work is large
// (at least LARGE bytes, known up front or, for input of unknown size, once
// that much has been done), and it erases itself when the work ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::cli {

class Progress {
public:
    static constexpr uint64_t LARGE = uint64_t{64} << 20;

    // `total`: the bytes the work will take, or nullopt when unknown.
    Progress(std::string_view label, std::optional<uint64_t> total);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    ~Progress();

    void advance(uint64_t bytes);

private:
    void draw(double now);
    static double seconds_now();

    std::string label_;
    std::optional<uint64_t> total_;
    bool terminal_;
    bool shown_ = false;
    uint64_t done_ = 0;
    double start_;
    double last_draw_ = 0;
};

}  // namespace kiv::cli
