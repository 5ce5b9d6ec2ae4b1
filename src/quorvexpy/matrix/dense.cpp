// The dense product: numbers times variables, variables times numbers and variables times variables are built
// natively, one expression per result cell with its terms written straight into the expression's term storage; every
// other pairing is numpy's own product of the object arrays.
#include "base/numpy_api.hpp"
#include "base/real_numbers.hpp"
#include "expr/support.hpp"
#include "matrix/matmul_internal.hpp"
#include "terms/list.hpp"
#include "classes/classes.hpp"
#include "py/args.hpp"

#include <cstdint>
#include <limits>

namespace qvx {

namespace {

PyArrayObject* as_array(const py::Ref& r) { return reinterpret_cast<PyArrayObject*>(r.get()); }

// A 1-D or 2-D operand seen as a matrix: a 1-D left operand is one row, a 1-D right operand one column.
struct Matrix {
    char* data;
    npy_intp rows, cols;
    // Strides are in bytes and may be zero: the added axis of a 1-D operand has stride 0, so at()
    // ignores its index.
    npy_intp row_stride, col_stride;  // bytes

    Matrix(PyArrayObject* a, bool left) : data(static_cast<char*>(PyArray_DATA(a))) {
        if (PyArray_NDIM(a) == 2) {
            rows = PyArray_DIM(a, 0);
            cols = PyArray_DIM(a, 1);
            row_stride = PyArray_STRIDE(a, 0);
            col_stride = PyArray_STRIDE(a, 1);
        } else if (left) {
            // Example: a 1-D left operand of 3 doubles with stride 8 gives rows 1 and cols 3, and
            // at(0, 2) lands at data + 16.
            rows = 1, cols = PyArray_DIM(a, 0), row_stride = 0, col_stride = PyArray_STRIDE(a, 0);
        } else {
            rows = PyArray_DIM(a, 0), cols = 1, row_stride = PyArray_STRIDE(a, 0), col_stride = 0;
        }
    }
    char* at(npy_intp r, npy_intp c) const { return data + r * row_stride + c * col_stride; }
    // cell() and number() read the raw slot, so the caller must know whether the array holds
    // object references or doubles.
    PyObject* cell(npy_intp r, npy_intp c) const { return *reinterpret_cast<PyObject**>(at(r, c)); }
    double number(npy_intp r, npy_intp c) const { return *reinterpret_cast<const double*>(at(r, c)); }
};

// A variable operand must be an object array of Var cells: its cells are read as object references.
void require_var_cells(PyArrayObject* a) {
    if (PyArray_TYPE(a) != NPY_OBJECT) {
        // A non-object array is checked through its first element, turned into a Python scalar,
        // before any cell is read as an object reference.
        py::Ref first = py::check(PyArray_ToScalar(PyArray_DATA(a), a));
        py::check_cast(first.get(), &var_class.type);
    }
    // Ravel in C order gives contiguous cells whatever the strides; the Ref keeps any copy alive
    // while the loop reads it.
    py::Ref flat = py::check(PyArray_Ravel(a, NPY_CORDER));
    auto** cells = static_cast<PyObject**>(PyArray_DATA(as_array(flat)));
    for (npy_intp i = 0, n = PyArray_SIZE(a); i < n; ++i) {
        // A null cell is checked as None, so it is reported rather than dereferenced.
        PyObject* cell = cells[i] ? cells[i] : Py_None;
        if (!Py_IS_TYPE(cell, &var_class.type)) py::check_cast(cell, &var_class.type);
    }
}

// nv: numbers on the left; vn: numbers on the right; vv: variables on both sides.
enum class Kernel { nv, vn, vv };

// Row i of A times column j of B, for the three kinds that have a kernel.
py::Ref inner(Kernel kind, const Matrix& a, const Matrix& b, npy_intp i, npy_intp j) {
    const npy_intp k_end = a.cols;
    if (kind == Kernel::vv) {
        py::Ref e = quadexpr_new();
        QuadExprObject* q = as_quadexpr(e.get());
        // The same int object is pushed as the coefficient of every pair, and its own reference is
        // dropped once after the loop.
        PyObject* one = PyLong_FromLong(1);  // a cached small int: never fails
        for (npy_intp k = 0; k < k_end; ++k) {
            push(q->vars1_, a.cell(i, k));
            push(q->vars2_, b.cell(k, j));
            push(q->coeffs_, one);
        }
        Py_DECREF(one);
        // The lengths are set once, after the pushes. dense_matmul has already refused an inner
        // dimension above INT32_MAX, so the cast in finish keeps the count.
        finish(q->coeffs_, k_end), finish(q->vars1_, k_end), finish(q->vars2_, k_end);
        return e;
    }
    py::Ref e = linexpr_new();
    LinExprObject* l = as_linexpr(e.get());
    const bool numbers_left = kind == Kernel::nv;
    for (npy_intp k = 0; k < k_end; ++k) {
        push(l->vars_, numbers_left ? b.cell(k, j) : a.cell(i, k));
        // Each term gets its own float; the local reference ends with the iteration.
        py::Ref coeff = py::check(PyFloat_FromDouble(numbers_left ? a.number(i, k) : b.number(k, j)));
        push(l->coeffs_, coeff.get());
    }
    finish(l->coeffs_, k_end), finish(l->vars_, k_end);
    return e;
}

py::Ref product_cells(Kernel kind, const Matrix& a, const Matrix& b, int nd, const npy_intp* dims) {
    // Cells are written in C order, row i then column j, which matches the contiguous layout of
    // the new array; for 2x3 @ 3x4 the result has 8 cells.
    py::Ref result = py::check(PyArray_SimpleNew(nd, const_cast<npy_intp*>(dims), NPY_OBJECT));
    auto** out = static_cast<PyObject**>(PyArray_DATA(as_array(result)));
    for (npy_intp i = 0; i < a.rows; ++i)
        for (npy_intp j = 0; j < b.cols; ++j) put_cell(*out++, inner(kind, a, b, i, j));
    return result;
}

[[noreturn]] void shape_error(PyArrayObject* a, PyArrayObject* b) {
    py::Ref sa = py::check(PyObject_GetAttrString(reinterpret_cast<PyObject*>(a), "shape"));
    py::Ref sb = py::check(PyObject_GetAttrString(reinterpret_cast<PyObject*>(b), "shape"));
    PyErr_Format(PyExc_ValueError, "matmul: %S @ %S operation not support", sa.get(), sb.get());
    throw py::PythonError();
}

py::Ref as_ndarray(PyObject* o) {
    // An ndarray is used as given; anything else goes through the cached asarray callable.
    if (PyArray_Check(o)) return py::Ref::borrow(o);
    return py::check(PyObject_CallOneArg(cached().asarray, o));
}

py::Ref as_numbers(const py::Ref& o) {
    return float_array(o.get(), 0, 0, NPY_ARRAY_CARRAY);
}

}  // namespace

py::Ref dense_matmul(PyObject* a_in, PyObject* b_in, Cells ka, Cells kb) {
    // Only numbers with Var cells, Var cells with numbers, and Var cells with Var cells have a
    // kernel. Any LinExpr or QuadExpr operand, or numbers on both sides, goes to numpy's product.
    const bool kernel = (ka == Cells::n && kb == Cells::v) || (ka == Cells::v && kb == Cells::n) ||
                        (ka == Cells::v && kb == Cells::v);
    if (!kernel) return py::check(PyNumber_MatrixMultiply(a_in, b_in));
    py::Ref a = as_ndarray(a_in);
    py::Ref b = as_ndarray(b_in);
    // Emptiness is checked before any conversion, so a kernel pairing with a zero-size operand is
    // refused.
    if (PyArray_SIZE(as_array(a)) == 0 || PyArray_SIZE(as_array(b)) == 0)
        py::raise(PyExc_ValueError, "matmul operand is empty");
    // The unconverted arrays are kept so that a shape error reports the shapes as given.
    const py::Ref a_given = a, b_given = b;
    // Matrix::number reads doubles, so numeric operands are converted by float_array to
    // C-contiguous arrays first.
    if (ka == Cells::n) a = as_numbers(a);
    if (kb == Cells::n) b = as_numbers(b);
    const int nda = PyArray_NDIM(as_array(a)), ndb = PyArray_NDIM(as_array(b));
    // 0-D operands, and operands of more than 2 dimensions, fall back to numpy's product.
    if (nda < 1 || nda > 2 || ndb < 1 || ndb > 2) return py::check(PyNumber_MatrixMultiply(a.get(), b.get()));
    const Matrix left(as_array(a), true), right(as_array(b), false);
    // Example: (2, 3) @ (4,) gives left.cols 3 and right.rows 4, which is refused.
    if (left.cols != right.rows) shape_error(as_array(a_given), as_array(b_given));
    if (left.cols > std::numeric_limits<std::int32_t>::max())
        py::raise(PyExc_OverflowError, "matmul: the inner dimension exceeds 2147483647 terms");
    if (ka == Cells::v) require_var_cells(as_array(a));
    if (kb == Cells::v) require_var_cells(as_array(b));
    const Kernel kind = ka == Cells::n ? Kernel::nv : kb == Cells::n ? Kernel::vn : Kernel::vv;
    // Two 1-D operands give one expression, not an array.
    if (nda == 1 && ndb == 1) return inner(kind, left, right, 0, 0);
    npy_intp dims[2];
    int nd = 0;
    // A 1-D operand drops its axis as in numpy, so (3,) @ (3, 4) gives shape (4,); (3,) @ (3,)
    // never reaches here.
    if (nda == 2) dims[nd++] = left.rows;
    if (ndb == 2) dims[nd++] = right.cols;
    return product_cells(kind, left, right, nd, dims);
}

}  // namespace qvx
