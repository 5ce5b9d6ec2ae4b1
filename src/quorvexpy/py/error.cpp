/*
 * PythonError takes the pending exception out of the interpreter when built and restore() hands it
 * back; raise and raise_format set an exception first, then throw it captured.
 */
#include "py/error.hpp"
#include "py/compat.hpp"

#include <cstdarg>

namespace qvx::py {

PythonError::PythonError() noexcept {
    exception_ = Ref::steal(take_error());
}

void PythonError::restore() noexcept {
    set_error(exception_.release());
}

void raise(PyObject* type, const char* message) {
    PyErr_SetString(type, message);
    throw PythonError();
}

void raise_format(PyObject* type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PyErr_FormatV(type, format, args);
    va_end(args);
    throw PythonError();
}

}  // namespace qvx::py
