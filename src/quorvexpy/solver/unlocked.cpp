#include "solver/unlocked.hpp"

#include <chrono>
#include <thread>

namespace qvx::solver {

std::atomic<int> calls_unlocked{0};
std::atomic<int> calls_back{0};

namespace {

volatile int interpreter_ended = 0;

// Whether a thread that was called back leaves the library before the process ends: up to Python 3.12 the
// interpreter ends it (pthread_exit) when it asks for the lock, and it unwinds the library's frames then; later
// versions hold it at the lock for good, where it runs no library code.
constexpr bool kCalledBackUnwind = PY_VERSION_HEX < 0x030D0000;

bool library_left() { return calls_unlocked.load() == (kCalledBackUnwind ? 0 : calls_back.load()); }

}  // namespace

const volatile int* interpreter_end_stop() { return &interpreter_ended; }

void park_for_good() noexcept {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void finish_unlocked_calls() {
    interpreter_ended = 1;
    // A stopped solve returns within a second or two (a factorisation under way is not interrupted).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!library_left() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace qvx::solver
