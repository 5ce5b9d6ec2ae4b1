// The dense and sparse products behind `@` of the array classes. Each returns the product's cells (an object
// ndarray, or a single expression for two 1-D operands under a dense kernel); the entry points wrap it.
#pragma once

#include "matrix/compressed.hpp"
#include "py/ref.hpp"

namespace qvx {

// Kind letters of the operands: numbers, Var cells, LinExpr cells, QuadExpr cells.
enum class Cells : char { n = 'n', v = 'v', l = 'l', q = 'q' };

py::Ref dense_matmul(PyObject* a, PyObject* b, Cells ka, Cells kb);
// `cells` names what the dense operand should hold (v, l or q), for the message when its first cell fits no kernel.
py::Ref sparse_matmul(PyObject* a, PyObject* b, Cells cells);

// Stores `value` into a cell of a new object array (None or empty until then).
inline void put_cell(PyObject*& slot, py::Ref value) { Py_XSETREF(slot, value.release()); }

}  // namespace qvx
