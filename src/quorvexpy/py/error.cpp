#include "py/error.hpp"

#include <cstdarg>

namespace qvx::py {

PythonError::PythonError() noexcept {
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    type_ = Ref::steal(type);
    value_ = Ref::steal(value);
    traceback_ = Ref::steal(traceback);
}

void PythonError::restore() noexcept {
    PyErr_Restore(type_.release(), value_.release(), traceback_.release());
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
