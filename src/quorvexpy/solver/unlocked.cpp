#include "solver/unlocked.hpp"

#include <chrono>
#include <thread>

namespace qvx::solver {

std::atomic<int> calls_unlocked{0};

namespace {

volatile int interpreter_ended = 0;

}  // namespace

const volatile int* interpreter_end_stop() { return &interpreter_ended; }

void finish_unlocked_calls() {
    using Clock = std::chrono::steady_clock;
    // A stopped solve returns within a second or two (a factorisation under way is not interrupted).
    constexpr auto kLongest = std::chrono::seconds(5);
    interpreter_ended = 1;
    const Clock::time_point until = Clock::now() + kLongest;
    while (calls_unlocked.load() > 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace qvx::solver
