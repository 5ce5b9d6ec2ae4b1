// The one owning reference type of the module. Raw PyObject* appears only for borrowed values in a narrow scope.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace qvx::py {

// Whether this thread holds the interpreter. It does not while the interpreter, as it ends, unwinds a daemon thread
// that asked for the lock back (pthread_exit, which runs the destructors of the frames it leaves): objects released
// then would be freed without a thread state, a crash from Python 3.12 on. Defined beside the other interpreter
// internals (compat.cpp).
bool holds_interpreter() noexcept;

class Ref {
public:
    Ref() noexcept = default;
    Ref(const Ref& other) noexcept : p_(other.p_) { Py_XINCREF(p_); }
    Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    // The last reference of an object is let go only by a thread that holds the interpreter (see holds_interpreter);
    // otherwise the object is left to the ending process. Asked only then: it costs a call on the hottest path.
    ~Ref() {
        if (p_ && (Py_REFCNT(p_) > 1 || holds_interpreter())) Py_DECREF(p_);
    }

    Ref& operator=(Ref other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    // Takes over a new reference (the result of most API calls); null stays null.
    static Ref steal(PyObject* p) noexcept { return Ref(p); }
    // Adds a reference to a borrowed pointer.
    static Ref borrow(PyObject* p) noexcept {
        Py_XINCREF(p);
        return Ref(p);
    }

    // Gives up ownership: the caller now holds the reference (returning to the interpreter).
    [[nodiscard]] PyObject* release() noexcept { return std::exchange(p_, nullptr); }
    void reset() noexcept { Py_CLEAR(p_); }

    PyObject* get() const noexcept { return p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }

private:
    explicit Ref(PyObject* p) noexcept : p_(p) {}
    PyObject* p_ = nullptr;
};

}  // namespace qvx::py
