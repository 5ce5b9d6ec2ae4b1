// The dense and sparse products behind `@` of the array classes. Each returns the product's cells (an object
// ndarray, or a single expression for two 1-D operands under a dense kernel); the entry points wrap it.
#pragma once

#include "matrix/compressed.hpp"
#include "terms/list.hpp"
#include "py/ref.hpp"

#include <cstdint>

namespace qvx {

// Kind letters of the operands: numbers, Var cells, LinExpr cells, QuadExpr cells.
enum class Cells : char { n = 'n', v = 'v', l = 'l', q = 'q' };

py::Ref dense_matmul(PyObject* a, PyObject* b, Cells ka, Cells kb);
// `cells` names what the dense operand should hold (v, l or q), for the message when its first cell fits no kernel.
py::Ref sparse_matmul(PyObject* a, PyObject* b, Cells cells);

// Stores `value` into a cell of a new object array (None or empty until then).
inline void put_cell(PyObject*& slot, py::Ref value) { Py_XSETREF(slot, value.release()); }

// A new expression's List filled by a kernel: entries pushed straight into its private vector, the length set once
// at the end (the kernels' expressions are their own until returned).
inline void push(PyObject* list, PyObject* item) { objvec_push(as_list(list)->list_, item); }
inline void finish(PyObject* list, std::int64_t count) { as_list(list)->size_ = static_cast<std::int32_t>(count); }

}  // namespace qvx
