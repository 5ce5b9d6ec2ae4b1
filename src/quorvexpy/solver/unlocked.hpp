// Library calls that take no Python object run with the interpreter lock released, so that the program's other
// threads run meanwhile (one that feeds the pipe the call reads from, say).
//
// When the interpreter ends, a daemon thread may still be inside such a call, and the process's exit then runs the
// engines' static destructors under it. So the interpreter's last step asks the solves of other threads to stop and
// waits until no thread is in the library. Such a thread never runs Python again: the interpreter ends it
// (pthread_exit, whose unwinding is stopped here, see park_for_good) or holds it for good when it asks for the lock
// back.
#pragma once

#include "py/ref.hpp"

#include <atomic>

namespace qvx::solver {

// Threads inside a library call without the interpreter lock, or about to enter one.
extern std::atomic<int> calls_unlocked;
// Those of them that the library called back: they wait for the interpreter lock or run Python.
extern std::atomic<int> calls_back;

// For the span of a callback step. Once the interpreter has ended, such a thread is ended when it takes the lock
// (pthread_exit, unwinding the library's frames) or, on later Python versions, held there for good.
class CallBack {
public:
    CallBack() { calls_back.fetch_add(1); }
    ~CallBack() { calls_back.fetch_sub(1); }
    CallBack(const CallBack&) = delete;
    CallBack& operator=(const CallBack&) = delete;
};

// Holds a thread that the interpreter is ending for good, in place of the unwinding it started: the frames above it
// hold objects of an interpreter that is gone, whose release would run without a thread state (and from 3.12 on,
// crash). The process's exit ends the thread. Its callers catch everything: the unwinding carries no object, and a
// handler that names its type binds a reference to none.
[[noreturn]] void park_for_good() noexcept;

namespace detail {
template <class Call>
auto run_counted(Call&& call) {
    try {
        auto result = call();
        calls_unlocked.fetch_sub(1);
        return result;
    } catch (...) {  // the call throws nothing else: a callback of it came back as the interpreter ended
        calls_unlocked.fetch_sub(1);
        park_for_good();
    }
}
}  // namespace detail

// Runs `call`, which must not throw (a library call returns a code), with the lock released and returns its result.
// The caller keeps every object the call uses from other threads: a model is leased (SolveScope), so that their
// calls to it are refused meanwhile.
template <class Call>
auto unlocked(Call&& call) {
    // Counted while the lock is held: once the interpreter has ended, no thread can start a call uncounted.
    calls_unlocked.fetch_add(1);
    PyThreadState* saved = PyEval_SaveThread();
    auto result = detail::run_counted(call);
    try {
        PyEval_RestoreThread(saved);
    } catch (...) {  // nothing else comes out of it: the interpreter ended while the call ran
        park_for_good();
    }
    return result;
}

// The stop request that solves on threads other than the main one register: set when the interpreter has ended.
const volatile int* interpreter_end_stop();

// Registered with Py_AtExit: sets that stop and waits until no thread runs library code, for at most a few seconds
// (a file that a call reads or writes cannot be stopped).
void finish_unlocked_calls();

}  // namespace qvx::solver
