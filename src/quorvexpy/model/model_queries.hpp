// What the model queries share: reading a handle argument, turning a library index back into the model's own
// handle, and the building of result lists from library arrays.
#pragma once

#include "model/model.hpp"
#include "py/ref.hpp"

#include <cstdint>

namespace qvx {

// The index of a handle argument that passed its type check; None fails as reading its `index` does, and a handle of
// another model is refused.
std::int32_t argument_index(const ModelCore& core, PyObject* value);

// Item `index` of a handle list: TypeError for a list that was never made, IndexError "list index out of
// range" for an index outside it, negative ones included.
py::Ref handle_at(PyObject* list, std::int32_t index);

// A new list of the handles of `list` at the n positions of `indices`.
py::Ref handles_at(PyObject* list, const int* indices, int n);

// A new list of n Python floats.
py::Ref float_list(const double* values, int n);

// The variable list that `getVars()` gives: the field itself for a Model, the method's answer for a subclass.
py::Ref variable_list(PyObject* model);

// The bodies of getQCRow, getSOS, getGenConstrIndicator and getObjective (the argument already type-checked).
py::Ref get_qcrow(PyObject* model, PyObject* qconstr);
py::Ref get_sos(PyObject* model, PyObject* sos);
py::Ref get_genconstr_indicator(PyObject* model, PyObject* genconstr);
py::Ref get_objective(PyObject* model);

// The body of Model.remove.
void remove_items(PyObject* model, PyObject* items);

}  // namespace qvx
