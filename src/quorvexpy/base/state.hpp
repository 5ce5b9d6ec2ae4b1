// Module-level state. It is process-wide (the module loads into one interpreter per process) and deliberately never
// destroyed: the references outlive the interpreter's own teardown.
#pragma once

#include "py/ref.hpp"

namespace qvx {

// The ten module-level variables: internal to the module, not attributes of the module object.
struct ModuleState {
    py::Ref default_env;    // Env or None
    py::Ref model_list;     // list of weak references to Model
    py::Ref env_list;       // list of Env
    py::Ref callback_lock;  // threading.Lock
    py::Ref attr_table;     // normalised name -> [canonical name, type word, description]
    py::Ref param_table;    // normalised name -> [canonical name, int/float/str, description]
    py::Ref where_table;    // where name -> [code, description]
    py::Ref what_table;     // what code -> [name, getter, kind, exposed, description]
    py::Ref error_table;    // error name -> [code]
    py::Ref status_table;   // status name -> [code]
};

ModuleState& state();

// The message texts that the index containers and the module function `models` read.
inline constexpr const char* kMixedTuplelistMessage = "Cannot mix scalar and tuple values in a tuplelist";
inline constexpr const char* kTupleLengthMessage = "All tuples in a tuplelist must be the same length";
inline constexpr const char* kLoadedModelsMessage = "Currently loaded models:";
inline constexpr const char* kNoModelsMessage = "No models currently loaded";

// The module object of the running or finished start-up (null before it and after a failed one). Module-level
// names such as `QVX` are read from its namespace at each use.
PyObject* module_object();
void record_module(PyObject* module);
void forget_module();

}  // namespace qvx
