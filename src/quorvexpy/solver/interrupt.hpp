// Ctrl-C during a solve. The solve runs with the interpreter lock released, so Python's own SIGINT handler only
// notes the signal for an interpreter loop that does not run until the solve returns. For the solve's span a C
// handler takes SIGINT's place that only sets the stop flag the library polls; afterwards the previous handler is
// put back and the signal handed to Python, so KeyboardInterrupt (or the user's Python handler) comes as usual.
// While a callback step runs Python code, Python's handler is back in place (see PythonSigint).
#pragma once

#include <csignal>

#include "solver/api.hpp"

namespace qvx::solver {

class InterruptStop {
public:
    // Registers the stop flag with `model` and takes over SIGINT, but only from the main thread while Python
    // handles SIGINT (elsewhere the signal is not Python's to turn into KeyboardInterrupt); elsewhere the solve
    // stops only when the interpreter ends (interpreter_end_stop). Interpreter lock held.
    explicit InterruptStop(QVXmodel* model);
    // Puts the previous handler back and unregisters the flag, if finish() has not.
    ~InterruptStop();
    InterruptStop(const InterruptStop&) = delete;
    InterruptStop& operator=(const InterruptStop&) = delete;

    // After the solve, interpreter lock held: restores SIGINT's handler and, when a SIGINT came meanwhile, runs
    // Python's handler for it. Throws the exception that handler raises (KeyboardInterrupt by default).
    void finish();

private:
    friend class PythonSigint;
    void restore() noexcept;

    QVXmodel* model_;
    volatile int flag_ = 0;
    bool installed_ = false;
    struct sigaction previous_ {};
    volatile int* outerFlag_ = nullptr;  // of a solve this one runs inside (from a callback step)
    InterruptStop* enclosing_ = nullptr;  // the solve on this thread that this one runs inside, if any
};

// For the span of a callback step, interpreter lock held: on the thread whose solve took SIGINT over, Python's own
// handler is put back, so the step's Python code gets KeyboardInterrupt as anywhere else (a callback that waits or
// blocks included) and the exception ends the solve as the callback's own would. The library's handler returns when
// the step ends. On other threads, and where no solve took SIGINT over, it does nothing.
class PythonSigint {
public:
    PythonSigint() noexcept;
    // Puts the library's handler back.
    ~PythonSigint();
    // At the step's end: a SIGINT that reached Python's handler after the step's last check is still the step's, and
    // is raised now (KeyboardInterrupt by default) rather than left for the library's handler to miss.
    void finish();
    PythonSigint(const PythonSigint&) = delete;
    PythonSigint& operator=(const PythonSigint&) = delete;

private:
    struct sigaction library_ {};
    bool swapped_ = false;
};

}  // namespace qvx::solver
