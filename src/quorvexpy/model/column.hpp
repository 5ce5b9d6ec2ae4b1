// Column: the coefficients of one variable in existing constraints, term by term. Model building reads the two lists
// directly.
#pragma once

#include "py/ref.hpp"

namespace qvx {

struct ColumnObject {
    PyObject_HEAD
    PyObject* coeffs_;   // list of float, or None before initialisation
    PyObject* constrs_;  // list of Constr, in step with coeffs_
};

inline ColumnObject* as_column(PyObject* object) { return reinterpret_cast<ColumnObject*>(object); }

}  // namespace qvx
