/*
 * Formats text with PyUnicode_FromFormatV and passes it to the builtins' print. A failure to
 * format, a missing print or a failing print throws py::PythonError.
 */
#include "env/output.hpp"

#include "py/error.hpp"

#include <cstdarg>

namespace qvx {

void print_object(PyObject* text) {
    PyObject* print = PyDict_GetItemString(PyEval_GetBuiltins(), "print");
    if (!print) py::raise(PyExc_RuntimeError, "lost builtins.print");
    py::check(PyObject_CallOneArg(print, text));
}

void print_format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    py::Ref text = py::Ref::steal(PyUnicode_FromFormatV(format, args));
    va_end(args);
    if (!text) throw py::PythonError();
    print_object(text.get());
}

}  // namespace qvx
