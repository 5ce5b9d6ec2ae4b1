// The twelve module functions. Each subsystem defines the record of its own in its file, at namespace scope:
//
//     const qvx::ModuleFunction models_module_function{"models", "", models, models_doc};
//
// Start-up binds them in the order of the list below. The records are declared with hidden visibility, so a record
// whose file is missing from the build fails the link instead of leaving the function out.
#pragma once

#include "py/function.hpp"

namespace qvx {

struct ModuleFunction {
    const char* name;
    const char* parameters;
    py::Implementation implementation;
    const char* doc;
    bool none_default = false;  // the last parameter defaults to None
};

#pragma GCC visibility push(hidden)
extern const ModuleFunction models_module_function;
extern const ModuleFunction dispose_default_env_module_function;
extern const ModuleFunction multidict_module_function;
extern const ModuleFunction param_help_module_function;
extern const ModuleFunction quicksum_module_function;
extern const ModuleFunction read_module_function;
extern const ModuleFunction version_module_function;
extern const ModuleFunction read_params_module_function;
extern const ModuleFunction reset_params_module_function;
extern const ModuleFunction set_param_module_function;
extern const ModuleFunction system_module_function;
extern const ModuleFunction write_params_module_function;
#pragma GCC visibility pop

// Binds the module functions, after the module state exists.
void bind_module_functions(PyObject* globals);

}  // namespace qvx
