/*
 * Installs every module function record into the module's globals as a function object, in the
 * order of the array. A record with `none_default` also gets a defaults tuple, and an existing
 * name in `globals` is overwritten.
 */
#include "classes/functions.hpp"

namespace qvx {

void bind_module_functions(PyObject* globals) {
    static const ModuleFunction* const functions[] = {
        &models_module_function,       &dispose_default_env_module_function, &multidict_module_function,
        &param_help_module_function,   &quicksum_module_function,            &read_module_function,
        &version_module_function,      &read_params_module_function,         &reset_params_module_function,
        &set_param_module_function,    &system_module_function,              &write_params_module_function,
    };
    for (const ModuleFunction* function : functions) {
        py::Ref object =
            py::make_function({function->name, function->parameters, function->implementation, function->doc});
        // A one-element defaults tuple applies to the last parameter only: with parameters "a, b",
        // `b` defaults to None.
        if (function->none_default) {
            py::Ref defaults = py::check(PyTuple_Pack(1, Py_None));
            py::set_defaults(object.get(), defaults.get(), nullptr);
        }
        py::check_status(PyDict_SetItemString(globals, function->name, object.get()));
    }
}

}  // namespace qvx
