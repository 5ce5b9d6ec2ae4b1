#include "solver/unlocked.hpp"

#include <chrono>
#include <thread>

namespace qvx::solver {

std::atomic<int> calls_unlocked{0};
std::atomic<int> calls_back{0};

namespace {

volatile int interpreter_ended = 0;

using Clock = std::chrono::steady_clock;

template <class Done>
void wait_at_most(Clock::duration longest, Done&& done) {
    const Clock::time_point until = Clock::now() + longest;
    while (!done() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

const volatile int* interpreter_end_stop() { return &interpreter_ended; }

void finish_unlocked_calls() {
    interpreter_ended = 1;
    // A stopped solve returns within a second or two (a factorisation under way is not interrupted).
    wait_at_most(std::chrono::seconds(5), [] { return calls_unlocked.load() == calls_back.load(); });
    // A thread called back is ended within milliseconds, if it is ended rather than held.
    wait_at_most(std::chrono::milliseconds(100), [] { return calls_unlocked.load() == 0; });
}

}  // namespace qvx::solver
