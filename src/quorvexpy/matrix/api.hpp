// What the other subsystems use of the five array classes (MVar, MConstr, MQConstr, MLinExpr, MQuadExpr): making one
// over a numpy array, testing for one, and reading its element array. All five share the C layout MatrixObject of
// expr/api.hpp (the element array first after the object header). Everything runs with the interpreter lock held and
// reports failures by throwing py::PythonError.
#pragma once

#include "expr/api.hpp"

namespace qvx {

// `new` of each class: an instance of exactly that class holding `arr` itself when it is a numpy ndarray (no copy,
// no check of dtype or cells), else numpy.array(arr).
py::Ref mvar_new(PyObject* arr);
py::Ref mconstr_new(PyObject* arr);
py::Ref mqconstr_new(PyObject* arr);
py::Ref mlinexpr_new(PyObject* arr);
py::Ref mquadexpr_new(PyObject* arr);

// Instance tests; subclasses count.
bool is_mvar(PyObject* o);
bool is_mconstr(PyObject* o);
bool is_mqconstr(PyObject* o);
bool is_mlinexpr(PyObject* o);
bool is_mquadexpr(PyObject* o);

// The element array of an instance of any of the five classes (a borrowed reference). Raises TypeError when the
// object was made by calling its class and has no numpy array (None, or anything pickle put there).
PyObject* matrix_elements(PyObject* m);

}  // namespace qvx
