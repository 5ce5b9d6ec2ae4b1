// The sparse product: a dense array of Var, LinExpr or QuadExpr cells times a scipy sparse matrix (read in compressed
// columns) or a sparse matrix (read in compressed rows) times such an array. Each result cell is a new expression
// that gets value times dense cell for every stored entry of its sparse column or row, through the expression's own
// term operations, so stored zeros add nothing.
#include "base/numpy_api.hpp"
#include "expr/support.hpp"
#include "matrix/compressed.hpp"
#include "matrix/matmul_internal.hpp"
#include "classes/classes.hpp"
#include "py/args.hpp"
#include "py/compat.hpp"

#include <algorithm>
#include <vector>

namespace qvx {

namespace {

PyArrayObject* as_array(const py::Ref& r) { return reinterpret_cast<PyArrayObject*>(r.get()); }

enum class Term { var, lin, quad };

PyTypeObject* cell_type(Cells cells) {
    return cells == Cells::v ? &var_class.type : cells == Cells::l ? &linexpr_class.type : &quadexpr_class.type;
}

// The kernel of the first dense cell; a first cell that fits none is refused under the class the operand stands for.
Term term_of(PyObject* first, Cells expected) {
    if (is_var(first)) return Term::var;
    if (is_linexpr(first)) return Term::lin;
    if (is_quadexpr(first)) return Term::quad;
    py::raise_format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(first)->tp_name,
                     cell_type(expected)->tp_name);
}

// The dense cells in C order, all of the class of the first one (None refused: it names no variable).
std::vector<PyObject*> dense_cells(const py::Ref& dense, Cells expected, Term* term, py::Ref* keep) {
    *keep = py::check(PyArray_FROMANY(dense.get(), NPY_OBJECT, 0, 0, NPY_ARRAY_CARRAY));
    auto** items = static_cast<PyObject**>(PyArray_DATA(as_array(*keep)));
    std::vector<PyObject*> cells(items, items + PyArray_SIZE(as_array(*keep)));
    for (PyObject*& cell : cells)
        if (!cell) cell = Py_None;
    *term = term_of(cells[0], expected);
    PyTypeObject* type = *term == Term::var ? &var_class.type : *term == Term::lin ? &linexpr_class.type
                                                                                     : &quadexpr_class.type;
    for (PyObject* cell : cells)
        if (!Py_IS_TYPE(cell, type)) py::check_cast(cell, type);
    return cells;
}

// A new result cell with room for `terms` terms of a variable operand.
py::Ref new_expression(Term term, std::int64_t terms) {
    if (term == Term::quad) return quadexpr_new();
    return linexpr_new(0.0, term == Term::var ? static_cast<std::int32_t>(std::min<std::int64_t>(terms, 1 << 20)) : 2);
}

// Value times a LinExpr or QuadExpr cell, through the expression's own term operation.
void add(Term term, PyObject* expr, double value, PyObject* cell) {
    if (term == Term::quad) return quadexpr_addexpr(expr, value, cell);
    linexpr_addexpr(expr, value, cell);
}

py::Ref shape_of(PyObject* o) { return py::check(PyObject_GetAttrString(o, "shape")); }

// A 1-D dense operand as one row (on the left of the sparse matrix) or one column (on its right).
py::Ref as_matrix(PyObject* dense, bool row) {
    PyArrayObject* arr = reinterpret_cast<PyArrayObject*>(dense);
    if (PyArray_NDIM(arr) != 1) return py::Ref::borrow(dense);
    npy_intp dims[2] = {row ? 1 : PyArray_SIZE(arr), row ? PyArray_SIZE(arr) : 1};
    PyArray_Dims shape{dims, 2};
    return py::check(PyArray_Newshape(arr, &shape, NPY_CORDER));
}

// dense (R x W) @ sparse (W x N), the sparse matrix read by columns, when `sparse_right`; otherwise sparse (M x W),
// read by rows, @ dense (W x P). Result cell (r, c) sums value times dense cell over the stored entries of sparse
// column c (row r); the entry's index picks the dense cell's column (row).
py::Ref oriented_product(PyObject* dense_in, PyObject* sparse_in, bool sparse_right, Cells expected) {
    const bool one_d = PyArray_NDIM(reinterpret_cast<PyArrayObject*>(dense_in)) == 1;
    const CompressedView s(sparse_in, sparse_right, "matmul: the sparse matrix has invalid index arrays");
    py::Ref dense_ref = as_matrix(dense_in, sparse_right);
    PyArrayObject* dense = as_array(dense_ref);
    const npy_intp joined = sparse_right ? s.rows() : s.cols();
    if (PyArray_NDIM(dense) != 2 || PyArray_DIM(dense, sparse_right ? 1 : 0) != joined) {
        py::Ref first = sparse_right ? shape_of(dense_ref.get()) : shape_of(s.matrix());
        py::Ref second = sparse_right ? shape_of(s.matrix()) : shape_of(dense_ref.get());
        PyErr_Format(PyExc_ValueError, "matmul: %S @ %S operation not support", first.get(), second.get());
        throw py::PythonError();
    }
    if (PyArray_SIZE(dense) == 0) py::raise(PyExc_ValueError, "ndarray is empty");
    Term term;
    py::Ref keep;
    const std::vector<PyObject*> cells = dense_cells(dense_ref, expected, &term, &keep);
    const npy_intp W = PyArray_DIM(dense, 1);
    const npy_intp rows = sparse_right ? PyArray_DIM(dense, 0) : s.rows();
    const npy_intp cols = sparse_right ? s.cols() : W;
    npy_intp dims[2] = {rows, cols};
    // A 1-D dense operand gives a 1-D product: the rows (or columns) of the other side.
    py::Ref result = py::check(one_d ? PyArray_SimpleNew(1, sparse_right ? &dims[1] : &dims[0], NPY_OBJECT)
                                     : PyArray_SimpleNew(2, dims, NPY_OBJECT));
    auto** out = static_cast<PyObject**>(PyArray_DATA(as_array(result)));
    for (npy_intp r = 0; r < rows; ++r)
        for (npy_intp c = 0; c < cols; ++c) {
            const npy_intp k = sparse_right ? c : r;
            const std::int64_t end = s.begin(k + 1);
            py::Ref e = new_expression(term, end - s.begin(k));
            if (term == Term::var) {
                // A fresh expression of the variables' own terms: written straight into its vectors.
                const LinExprObject* l = as_linexpr(e.get());
                std::int64_t count = 0;
                for (std::int64_t at = s.begin(k); at < end; ++at) {
                    const double value = s.value(at);
                    if (value == 0.0) continue;
                    const std::int64_t i = s.index(at);
                    py::Ref coeff = value == 1.0 ? py::Ref::borrow(cached().one) : py::check(PyFloat_FromDouble(value));
                    push(l->coeffs_, coeff.get());
                    push(l->vars_, cells[sparse_right ? r * W + i : i * W + c]);
                    ++count;
                }
                finish(l->coeffs_, count), finish(l->vars_, count);
            } else {
                for (std::int64_t at = s.begin(k); at < end; ++at) {
                    const std::int64_t i = s.index(at);
                    add(term, e.get(), s.value(at), cells[sparse_right ? r * W + i : i * W + c]);
                }
            }
            put_cell(*out++, std::move(e));
        }
    return result;
}

}  // namespace

py::Ref sparse_matmul(PyObject* a, PyObject* b, Cells cells) {
    if (PyArray_Check(a) && is_sparse(b)) return oriented_product(a, b, true, cells);
    if (is_sparse(a) && PyArray_Check(b)) return oriented_product(b, a, false, cells);
    py::raise_format(PyExc_TypeError, "matmul: `%s` @ `%s` operation not support", py::type_name(Py_TYPE(a)),
                     py::type_name(Py_TYPE(b)));
}

}  // namespace qvx
