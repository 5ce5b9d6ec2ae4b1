// Lets C++ helpers unwind past a Python exception: the pending exception is captured in PythonError and each C entry
// point puts it back before it returns to the interpreter.
#pragma once

#include "py/ref.hpp"

#include <cxxabi.h>

#include <new>

namespace qvx::py {

class PythonError {
public:
    // Captures the exception that is set now (an error path must have set one).
    PythonError() noexcept;
    PythonError(PythonError&&) noexcept = default;
    PythonError& operator=(PythonError&&) noexcept = default;

    // Hands the exception back to the interpreter; the object is empty afterwards.
    void restore() noexcept;

private:
    Ref exception_;
};

// Sets `type` with a message and throws, so helpers can fail in one line.
[[noreturn]] void raise(PyObject* type, const char* message);
[[noreturn]] void raise_format(PyObject* type, const char* format, ...);

// Checks the result of an API call that returns a new reference.
inline Ref check(PyObject* result) {
    if (!result) throw PythonError();
    return Ref::steal(result);
}

// Checks the result of an API call that returns -1 on failure.
inline int check_status(int status) {
    if (status < 0) throw PythonError();
    return status;
}

// Runs `body` as a C entry point: a PythonError is restored, running out of memory becomes MemoryError, and the
// failure is reported as `failed` (nullptr or -1).
// Not noexcept: a thread that takes the interpreter lock back while the interpreter shuts down is ended by the
// interpreter with pthread_exit, whose unwinding must pass through every frame up to the thread's start; stopping it
// here would abort the process.
template <class Result, class Body>
Result entry_point(Result failed, Body&& body) {
    try {
        return body();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (PythonError& e) {
        e.restore();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    }
    return failed;
}

template <class Body>
PyObject* entry(Body&& body) {
    return entry_point<PyObject*>(nullptr, [&]() -> PyObject* { return body().release(); });
}

template <class Body>
int entry_status(Body&& body) {
    return entry_point<int>(-1, [&]() -> int {
        body();
        return 0;
    });
}

}  // namespace qvx::py
