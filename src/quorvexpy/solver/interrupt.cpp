#include "solver/interrupt.hpp"
#include "py/compat.hpp"

#include <atomic>

#include "py/error.hpp"
#include "solver/call.hpp"
#include "solver/unlocked.hpp"

namespace qvx::solver {

namespace {

// The flag of the innermost solve that owns SIGINT; the handler may run on any thread, so it is atomic.
std::atomic<volatile int*> target{nullptr};

// The innermost solve on this thread that took SIGINT over: the one whose callback steps hand the signal back to
// Python. Only the main thread ever sets it.
thread_local InterruptStop* innermost = nullptr;

extern "C" void on_sigint(int) {
    if (volatile int* flag = target.load(std::memory_order_relaxed)) *flag = 1;
}

// Python turns SIGINT into its handler's call only when that handler is a Python callable. Asked of `_signal`, whose
// answer `signal` only wraps in an enum member where it is not callable: the wrapping ran Python code at every solve.
bool python_handles_sigint() {
    if (!py::is_main_thread()) return false;
    py::Ref signal_module = py::check(PyImport_ImportModule("_signal"));
    py::Ref handler = py::check(PyObject_CallMethod(signal_module.get(), "getsignal", "i", SIGINT));
    return PyCallable_Check(handler.get());
}

}  // namespace

InterruptStop::InterruptStop(QVXmodel* model) : model_(model) {
    if (!python_handles_sigint()) {
        // The flag outlives every model, so it stays registered after the solve.
        call(QVXsetterminate(model_, interpreter_end_stop()));
        return;
    }
    call(QVXsetterminate(model_, &flag_));
    struct sigaction action {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    outerFlag_ = target.exchange(&flag_);
    if (sigaction(SIGINT, &action, &previous_) != 0) {
        target.store(outerFlag_);
        QVXsetterminate(model_, nullptr);
        return;  // the solve goes on without Ctrl-C, as it would on another thread
    }
    installed_ = true;
    enclosing_ = innermost;
    innermost = this;
    // A SIGINT that reached Python's handler after python_handles_sigint's Python code last checked would otherwise
    // wait, unseen by the solve, until the solve ends: its handler runs now, before the solve begins.
    if (PyErr_CheckSignals() != 0) {
        restore();
        throw py::PythonError();
    }
}

InterruptStop::~InterruptStop() { restore(); }

void InterruptStop::restore() noexcept {
    if (!installed_) return;
    installed_ = false;
    innermost = enclosing_;
    sigaction(SIGINT, &previous_, nullptr);
    target.store(outerFlag_);
    QVXsetterminate(model_, nullptr);
}

void InterruptStop::finish() {
    const bool interrupted = installed_ && flag_ != 0;
    restore();
    if (!interrupted) return;
    // Inside a callback step of an outer solve, the exception ends that step and so stops the outer solve too.
    PyErr_SetInterruptEx(SIGINT);
    py::check_status(PyErr_CheckSignals());
}

PythonSigint::PythonSigint() noexcept {
    if (!innermost) return;
    swapped_ = sigaction(SIGINT, &innermost->previous_, &library_) == 0;
}

PythonSigint::~PythonSigint() {
    if (swapped_) sigaction(SIGINT, &library_, nullptr);
}

void PythonSigint::finish() {
    if (swapped_) py::check_status(PyErr_CheckSignals());
}

}  // namespace qvx::solver
