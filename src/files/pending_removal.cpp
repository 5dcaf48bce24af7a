#include "files/pending_removal.hpp"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace kiv::files {
namespace {

// A handler may use only what is async-signal-safe: fixed buffers, lock-free
// atomics and unlink(). A few slots are plenty: kiv has one temporary file
// at a time, and a Python program one per writer open at once.
constexpr int SLOTS = 16;
enum State : int { FREE, FILLING, ARMED };
struct Slot {
    std::atomic<int> state{FREE};
    char path[PATH_MAX + 1];
};
Slot slots[SLOTS];
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void remove_pending_and_die(int sig) {
    for (Slot& slot : slots)
        if (slot.state.load() == ARMED) ::unlink(slot.path);
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

}  // namespace

int arm_removal(const std::string& path) noexcept {
    if (path.size() >= PATH_MAX) return -1;
    for (int i = 0; i < SLOTS; ++i) {
        int expected = FREE;
        if (!slots[i].state.compare_exchange_strong(expected, FILLING)) continue;
        std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
        slots[i].state.store(ARMED);
        return i;
    }
    return -1;
}

void disarm_removal(int slot) noexcept {
    if (slot >= 0) slots[slot].state.store(FREE);
}

void remove_pending_on_fatal_signals() noexcept {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        struct sigaction action {};
        action.sa_handler = remove_pending_and_die;
        sigemptyset(&action.sa_mask);
        ::sigaction(sig, &action, nullptr);
    }
}

}  // namespace kiv::files
