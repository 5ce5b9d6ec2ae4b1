// The twelve module functions. Their names, parameters and defaults are fixed
// here; each subsystem supplies the implementation and documentation of its own by a registration at namespace scope
// in its file:
//
//     const qvx::ModuleFunctionRegistration models_registration{"models", models, models_doc};
//
// Start-up binds the registered functions in the fixed order; a function whose subsystem has not landed is absent.
#pragma once

#include "py/function.hpp"

namespace qvx {

struct ModuleFunctionRegistration {
    ModuleFunctionRegistration(const char* name, py::Implementation implementation, const char* doc);
};

// Binds the registered module functions, after the module state exists.
void bind_module_functions(PyObject* globals);

}  // namespace qvx
