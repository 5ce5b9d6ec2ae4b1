// Ctrl-C during a solve. The solve runs with the interpreter lock released, so Python's own SIGINT handler only
// notes the signal for an interpreter loop that does not run until the solve returns. For the solve's span a C
// handler takes SIGINT's place that only sets the stop flag the library polls; afterwards the previous handler is
// put back and the signal handed to Python, so KeyboardInterrupt (or the user's Python handler) comes as usual.
#pragma once

#include <csignal>

#include "solver/api.hpp"

namespace qvx::solver {

class InterruptStop {
public:
    // Registers the stop flag with `model` and takes over SIGINT, but only from the main thread while Python
    // handles SIGINT (elsewhere the signal is not Python's to turn into KeyboardInterrupt). Interpreter lock held.
    explicit InterruptStop(QVXmodel* model);
    // Puts the previous handler back and unregisters the flag, if finish() has not.
    ~InterruptStop();
    InterruptStop(const InterruptStop&) = delete;
    InterruptStop& operator=(const InterruptStop&) = delete;

    // After the solve, interpreter lock held: restores SIGINT's handler and, when a SIGINT came meanwhile, runs
    // Python's handler for it. Throws the exception that handler raises (KeyboardInterrupt by default).
    void finish();

private:
    void restore() noexcept;

    QVXmodel* model_;
    volatile int flag_ = 0;
    bool installed_ = false;
    struct sigaction previous_ {};
    volatile int* outerFlag_ = nullptr;  // of a solve this one runs inside (from a callback step)
};

}  // namespace qvx::solver
