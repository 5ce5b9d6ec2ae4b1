// The named members of Model, bound in the class's member order by the groups below (each in its own file).
#pragma once

#include "model/model.hpp"
#include "classes/class_def.hpp"

namespace qvx {

py::Ref none();

// Model.ctypes
void bind_raw_pointer_view(ClassBinder& binder);
// addVar ... addRange
void bind_building(ClassBinder& binder);
// setObjective
void bind_objective(ClassBinder& binder);
// getVars ... getPsdConstrs
void bind_handle_lists(ClassBinder& binder);
// getCol ... remove
void bind_queries(ClassBinder& binder);
// getObjective
void bind_objective_query(ClassBinder& binder);
// setAttr, getAttr
void bind_attribute_access(ClassBinder& binder);
// setParam, resetParams, getParamInfo
void bind_parameters(ClassBinder& binder);
// optimize, computeIIS, cleanupMilp
void bind_solving(ClassBinder& binder);
// reset, message, read, write
void bind_model_files(ClassBinder& binder);

// Model.reload: the Python side rebuilt from the library model in mdl_, which the model then owns.
void reload(PyObject* model);

}  // namespace qvx
