/*
 * Holds the module's functions in a fixed table of names, parameter strings and how many trailing
 * parameters default to None. Registrations made during static initialisation fill in each entry's
 * implementation and doc by name. Start-up then binds every filled entry into the module's globals
 * in table order, so all registrations must run first, and entries never registered are skipped.
 */
#include "support/functions.hpp"

#include <array>
#include <cstring>

namespace qvx {

namespace {

struct ModuleFunction {
    const char* name;
    const char* parameters;
    int none_defaults;  // trailing parameters that default to None
    py::Implementation implementation = nullptr;
    const char* doc = nullptr;
};

using FunctionTable = std::array<ModuleFunction, 12>;

// Filled by the registrations during the library's static initialisation, read-only once Python runs.
FunctionTable& table() {
    // Kept as a function-local static so that registrations in other files' static initialisers
    // find the table constructed whatever their initialisation order.
    static FunctionTable functions = {{
        {"models", "", 0},
        {"disposeDefaultEnv", "", 0},
        {"multidict", "d", 0},
        {"paramHelp", "name", 1},
        {"quicksum", "li", 0},
        {"read", "filename, env", 1},
        {"version", "", 0},
        {"readParams", "filename", 0},
        {"resetParams", "", 0},
        {"setParam", "name, value", 0},
        {"system", "*args, **kwargs", 0},
        {"writeParams", "filename", 0},
    }};
    return functions;
}

}  // namespace

ModuleFunctionRegistration::ModuleFunctionRegistration(const char* name, py::Implementation implementation,
                                                       const char* doc) {
    for (ModuleFunction& function : table()) {
        // A name not in the table is ignored; a name registered twice keeps the later
        // registration.
        if (std::strcmp(function.name, name) != 0) continue;
        function.implementation = implementation;
        function.doc = doc;
    }
}

void bind_module_functions(PyObject* globals) {
    for (const ModuleFunction& function : table()) {
        if (!function.implementation) continue;
        py::Ref object = py::make_function({function.name, function.parameters, function.implementation, function.doc});
        // For example, "filename, env" with 1 gets the defaults tuple (None,), so env may be
        // omitted; any nonzero count gets that same single-None tuple.
        if (function.none_defaults) {
            py::Ref defaults = py::check(PyTuple_Pack(1, Py_None));
            py::set_defaults(object.get(), defaults.get(), nullptr);
        }
        py::check_status(PyDict_SetItemString(globals, function.name, object.get()));
    }
}

}  // namespace qvx
