/*
 * Wraps four typed callback readers as Python callables. Each one checks that its first argument
 * is a model and converts the what-code, and for the `at` forms the index, to C ints. It then
 * calls the matching cb_* reader and returns the result as a Python int or float.
 * add_callback_readers binds the four into a globals dict by name.
 */
#include "module/callback_readers.hpp"

#include "model/callback_data.hpp"
#include "classes/classes.hpp"
#include "py/function.hpp"

namespace qvx {

namespace {

PyObject* checked_model(const py::Call& call) {
    // Raises unless argument 0 is an instance of the model class, so the cb_* readers only ever
    // receive a model.
    py::check_argument(call[0], &model_class.type, "model", false);
    return call[0];
}

py::Ref cbint(const py::Call& call) {
    return py::check(PyLong_FromLong(cb_int(checked_model(call), py::to_int(call[1]))));
}

py::Ref cbdbl(const py::Call& call) {
    return py::check(PyFloat_FromDouble(cb_dbl(checked_model(call), py::to_int(call[1]))));
}

py::Ref cbintat(const py::Call& call) {
    return py::check(PyLong_FromLong(cb_int_at(checked_model(call), py::to_int(call[1]), py::to_int(call[2]))));
}

py::Ref cbdblat(const py::Call& call) {
    return py::check(PyFloat_FromDouble(cb_dbl_at(checked_model(call), py::to_int(call[1]), py::to_int(call[2]))));
}

}  // namespace

void add_callback_readers(PyObject* globals) {
    const py::FunctionSpec readers[] = {
        {"cbint", "model, what", cbint},
        {"cbdbl", "model, what", cbdbl},
        {"cbintat", "model, what, i", cbintat},
        {"cbdblat", "model, what, i", cbdblat},
    };
    // PyDict_SetItemString takes its own reference, so the temporary function object from
    // make_function is released once it is inserted.
    for (const py::FunctionSpec& spec : readers)
        py::check_status(PyDict_SetItemString(globals, spec.name, py::make_function(spec).get()));
}

}  // namespace qvx
