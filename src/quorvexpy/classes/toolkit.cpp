/*
 * Runs the embedded decorators source once in a fresh namespace named "quorvexpy" and keeps five
 * of its names in a process-wide Toolkit that is never freed. `load_toolkit` must have succeeded
 * before `toolkit()` is called, because `toolkit()` dereferences the pointer unchecked.
 */
#include "classes/toolkit.hpp"

#include "py/error.hpp"

extern const char decorators_py_source[];

namespace qvx {

namespace {
// This is a function-local static, shared by `load_toolkit` and `toolkit`.
Toolkit*& instance() {
    static Toolkit* toolkit = nullptr;
    return toolkit;
}

py::Ref item(PyObject* globals, const char* name) {
    PyObject* value = PyDict_GetItemString(globals, name);
    // A name the source did not define is reported as a SystemError.
    if (!value) py::raise_format(PyExc_SystemError, "embedded helper '%s' is missing", name);
    return py::Ref::borrow(value);
}
}  // namespace

void run_source(const char* source, const char* filename, PyObject* globals) {
    py::Ref code = py::check(Py_CompileString(source, filename, Py_file_input));
    py::check(PyEval_EvalCode(code.get(), globals, globals));
}

const Toolkit& load_toolkit() {
    if (instance()) return *instance();
    py::Ref globals = py::check(PyDict_New());
    py::Ref name = py::check(PyUnicode_FromString("quorvexpy"));
    py::check_status(PyDict_SetItemString(globals.get(), "__name__", name.get()));
    // Without `__builtins__` in the namespace, the source could not use builtin names.
    py::check_status(PyDict_SetItemString(globals.get(), "__builtins__", PyEval_GetBuiltins()));
    run_source(decorators_py_source, "quorvexpy/decorators.py", globals.get());
    // The pointer is set only after all five names are found. If one is missing, it stays null,
    // and the next call runs the source again.
    instance() = new Toolkit{item(globals.get(), "constant"), item(globals.get(), "documented_constant"),
                             item(globals.get(), "signature"), item(globals.get(), "internal"),
                             item(globals.get(), "__getmetaclass__")};
    return *instance();
}

const Toolkit& toolkit() { return *instance(); }

}  // namespace qvx
