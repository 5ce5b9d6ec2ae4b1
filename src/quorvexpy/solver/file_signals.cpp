#include "solver/file_signals.hpp"

#include "py/error.hpp"
#include "solver/call.hpp"
#include "solver/unlocked.hpp"

namespace qvx::solver {

namespace {

// Called by the library on the thread whose read or write a signal interrupted, with or without the lock.
int check_signals(void*) {
    // Once the interpreter has ended no handler runs: the read or write ends.
    if (*interpreter_end_stop() != 0) return 1;
    CallBack back;
    const PyGILState_STATE gil = PyGILState_Ensure();
    // Only the main thread runs handlers; elsewhere this finds nothing to do and the call goes on.
    const int stop = PyErr_Occurred() != nullptr || PyErr_CheckSignals() != 0;
    PyGILState_Release(gil);
    return stop;
}

}  // namespace

void register_signal_check() { call(QVXsetsignalcheck(check_signals, nullptr)); }

void file_call(int code) {
    if (code != 0 && PyErr_Occurred()) throw py::PythonError();
    call(code);
}

}  // namespace qvx::solver
