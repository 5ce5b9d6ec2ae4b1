// The entry points of `@` with an array operand: they classify the other operand, choose the sparse or the dense
// product and wrap the product with `new` of MLinExpr or MQuadExpr.
#include "expr/dispatch.hpp"
#include "matrix/api.hpp"
#include "matrix/matmul_internal.hpp"

namespace qvx {

namespace {

[[noreturn]] void refuse(PyObject* left, PyObject* right) {
    raise_operands("unsupported operand type(s) for @", left, right);
}

Cells letter_of(PyObject* m) { return is_mvar(m) ? Cells::v : is_mlinexpr(m) ? Cells::l : Cells::q; }

py::Ref wrap(bool quadratic, const py::Ref& product) {
    py::Ref make = matrix_new(quadratic);
    return py::check(PyObject_CallOneArg(make.get(), product.get()));
}

// An array-like with an array operand: the class of the result follows the array operand.
py::Ref with_arraylike(PyObject* left, PyObject* right, bool array_on_left) {
    PyObject* m = array_on_left ? left : right;
    PyObject* other = array_on_left ? right : left;
    const Cells cells = letter_of(m);
    PyObject* elements = matrix_elements(m);
    PyObject* l = array_on_left ? elements : other;
    PyObject* r = array_on_left ? other : elements;
    if (is_sparse(other)) return wrap(cells == Cells::q, sparse_matmul(l, r, cells));
    return wrap(cells == Cells::q, dense_matmul(l, r, array_on_left ? cells : Cells::n, array_on_left ? Cells::n : cells));
}

// Two array operands of degree one each: always quadratic.
py::Ref between_arrays(PyObject* left, PyObject* right) {
    return wrap(true, dense_matmul(matrix_elements(left), matrix_elements(right), letter_of(left), letter_of(right)));
}

bool is_linear_array(PyObject* o) { return is_mvar(o) || is_mlinexpr(o); }

}  // namespace

py::Ref a_matmul_o(PyObject* a, PyObject* m) {
    if (is_mvar(m) || is_mlinexpr(m) || is_mquadexpr(m)) return with_arraylike(a, m, false);
    refuse(a, m);
}

py::Ref mv_matmul_o(PyObject* mv, PyObject* o) {
    if (is_arraylike(o, true)) return with_arraylike(mv, o, true);
    if (is_linear_array(o)) return between_arrays(mv, o);
    refuse(mv, o);
}

py::Ref ml_matmul_o(PyObject* ml, PyObject* o) { return mv_matmul_o(ml, o); }

py::Ref mq_matmul_o(PyObject* mq, PyObject* o) {
    if (is_arraylike(o, true)) return with_arraylike(mq, o, true);
    refuse(mq, o);
}

}  // namespace qvx
