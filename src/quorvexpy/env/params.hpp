// Solver parameters by name: exact look-up, wildcard matching over the parameter table, setting with the printed
// messages, defaults, and ParamClass, the attribute-style accessor behind Model.Params.
#pragma once

#include "solver/api.hpp"
#include "py/ref.hpp"

namespace qvx {

struct ParamMatch {
    py::Ref name;  // canonical name (str); null when no single parameter matched
    PyObject* type = nullptr;  // int, float or str (borrowed from the parameter table)
};

// The row's canonical name for a name in any case with "/" or "_", or None.
py::Ref normParamName(PyObject* name);
// The exactly named parameter, else the one parameter matching the wildcard pattern. Several matches print
// "Matching parameters: " with their names and give no match.
ParamMatch _matchParam(PyObject* name);
// The library's default of a parameter, as an int, float or str.
py::Ref _getDefault(QVXenv* env, PyObject* name, PyObject* type);
// Sets a parameter, printing "Set parameter {} to value {}"; the value "default" (any case) restores the default.
// False, after printing "No parameters matching '{}' found", when no single parameter matched.
bool _setParam(QVXenv* env, PyObject* name, PyObject* value);

// The documentation of Env.setParam and of the module function setParam up to their examples.
#define QVX_SET_PARAM_DOC_HEAD                                                             \
    "\n"                                                                                  \
    "        SIGNATURE:\n"                                                                \
    "            setParam(paramname, paramvalue)\n"                                       \
    "        \n"                                                                          \
    "        PURPOSE:\n"                                                                  \
    "            Set the value of a parameter\n"                                          \
    "        \n"                                                                          \
    "        ARGUMENTS:\n"                                                                \
    "            paramname: name of the parameter; it may hold \"*\" and \"?\" wildcards\n" \
    "            paramvalue: new value; 'default' restores the parameter's default\n"     \
    "        "

struct ModelCore;

// ParamClass.new: an accessor of the parameters of `core`'s model (its own environment, QVXgetenv), keeping a
// reference to the core. Every access after the model is disposed, and every access through a ParamClass made by
// calling the class, raises QuorvexError.
py::Ref new_paramclass(ModelCore* core);

// The core a ParamClass refers to; null for any other object, and for an accessor made by calling the class.
ModelCore* paramclass_core(PyObject* object);

}  // namespace qvx
