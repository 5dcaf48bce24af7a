/*
 * Counts finished bytes and redraws one status line in place on standard error. The constructor
 * settles whether the line may appear, advance() adds to the running total and calls draw() at
 * most about ten times a second, and the destructor wipes the line if one was drawn. Rate and time
 * left come from the same monotonic clock that stamped the start.
 */
#include "progress.hpp"

#include "shown_text.hpp"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "byte_sizes.hpp"

namespace kiv::cli {
namespace {

// Redrawing more often than this only costs time.
constexpr double REDRAW_SECONDS = 0.1;

// Rounds to the nearest second before choosing the form, so 3599.6 becomes 3600 and prints as
// "1:00:00", not "60:00".
std::string clock_time(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char text[32];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
    }
    return text;
}

int terminal_width() {
    winsize size{};
    // Asked again at each draw, so a resized window is followed.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
    return 80;
}

}  // namespace

Progress::Progress(std::string_view label, std::optional<uint64_t> total)
    : label_(shown_text(label)), total_(total), terminal_(::isatty(STDERR_FILENO) == 1), start_(seconds_now()) {
    if (total_ && *total_ < LARGE) terminal_ = false;
}

Progress::~Progress() {
    if (shown_) std::fputs("\r\x1b[K", stderr);
}

double Progress::seconds_now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void Progress::advance(uint64_t bytes) {
    done_ += bytes;
    if (!terminal_ || (!total_ && done_ < LARGE)) return;
    const double now = seconds_now();
    if (now - last_draw_ < REDRAW_SECONDS) return;
    last_draw_ = now;
    draw(now);
}

void Progress::draw(double now) {
    // The floor keeps the rate from dividing by zero when no time has passed.
    const double elapsed = std::max(now - start_, 1e-6);
    const double rate = static_cast<double>(done_) / elapsed;
    std::string tail = human_bytes(static_cast<double>(done_));
    if (total_) tail += " / " + human_bytes(static_cast<double>(*total_));
    tail += "  " + human_bytes(rate) + "/s";
    // If done_ passed total_, the unsigned subtraction would wrap to a huge time left.
    if (total_ && rate > 0 && *total_ >= done_)
        tail += "  " + clock_time(static_cast<double>(*total_ - done_) / rate) + " left";

    const int width = terminal_width() - 1;  // the last column would wrap on some terminals
    // A long path keeps its end, where the file name is.
    std::string line = label_.size() <= 30 ? label_ : "..." + label_.substr(label_.size() - 27);
    // Room for the longest usual tail, so the bar keeps its length as the figures change.
    const size_t tail_room = std::max<size_t>(tail.size(), 52);
    // With 80 columns, a 10-byte label and a tail within 52 bytes, bar is 79 - 62 - 5 = 12 cells,
    // of which half done fills 6. A label over 12 bytes leaves fewer than 10 there, and the bar is
    // dropped.
    const int bar = width - static_cast<int>(line.size() + tail_room) - 5;
    if (total_ && bar >= 10) {
        const double fraction = *total_ == 0 ? 1.0 : std::min(1.0, static_cast<double>(done_) / static_cast<double>(*total_));
        const int filled = static_cast<int>(fraction * bar);
        line += " [" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(bar - filled), '.') + "] ";
    } else {
        line += "  ";
    }
    line += tail;
    if (static_cast<int>(line.size()) > width) line.resize(static_cast<size_t>(std::max(width, 0)));
    // The escape sequence clears what a longer previous line left to the right.
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
    shown_ = true;
}

}  // namespace kiv::cli
