// The operand-kind dispatch family behind + and *: a dispatcher per kind of the owning operand classifies the other
// operand and calls the pair function of the two kinds, the higher kind first. Module-internal.
#pragma once

#include "expr/support.hpp"

namespace qvx {

// The summing engine over exactly two operands (the scalar sums). An operand whose multiplier is not 1.0 must be an
// exact Var or an initialised exact LinExpr; it is summed as `mult * operand` would be, without that product.
py::Ref sum_two(PyObject* first, PyObject* second, double first_mult = 1.0, double second_mult = 1.0);
// `mult * operand` (mult not 0.0, 1.0) for an exact Var or initialised exact LinExpr, through the same engine.
py::Ref scaled_linear(PyObject* operand, double mult);
// sum_two(first, second, first_mult, second_mult), or scaled_linear(first, first_mult) when `second` is null, written
// into `first` itself when its one reference is its caller's (a cell of an array only the operator can reach) and
// its terms are its own: the same terms in the same order, the same constant, `first` returned. Otherwise the new
// expression sum_two or scaled_linear makes. `second` is an exact float, Var or LinExpr.
py::Ref sum_into(PyObject* first, double first_mult, PyObject* second, double second_mult);

// `v_add_o`, `l_add_o`, `q_add_o` and the matrix dispatchers, chosen by the kind of `self`.
py::Ref add_dispatch(PyObject* self, Kind kind, PyObject* other);
// `v_mul_o`, `l_mul_o`, `q_mul_o` and the matrix dispatchers.
py::Ref mul_dispatch(PyObject* self, Kind kind, PyObject* other);

py::Ref v_mul_v(PyObject* self, PyObject* other);
py::Ref l_mul_l(PyObject* self, PyObject* other);

// The matrix half: `mv_add_o`, `ml_add_o`, `mq_add_o` (and `_mul_`) for a matrix `self` of kind mv, ml or mq.
py::Ref matrix_add(PyObject* self, Kind kind, PyObject* other);
py::Ref matrix_mul(PyObject* self, Kind kind, PyObject* other);
// A matrix operand `m` (kind mv, ml or mq) combined with a scalar expression `x` (Var, LinExpr, QuadExpr), cell by
// cell: the pairs `mv_add_v` .. `mq_add_q` and `mv_mul_v` .. `ml_mul_l`.
py::Ref matrix_add_scalar(PyObject* m, Kind kind, PyObject* x);
py::Ref matrix_mul_scalar(PyObject* m, PyObject* x);
// `new` of the class of a matrix result, MQuadExpr or MLinExpr, looked up on the class itself.
py::Ref matrix_new(bool quadratic);
// `self - other` for two linear matrix operands (MVar, MLinExpr) cell by cell, without the negated copy of `other`;
// null when add_cells makes nothing of them.
py::Ref matrix_difference(PyObject* self, Kind kind, PyObject* other);
// `-m` for a matrix operand: `new` of its linear or quadratic class over the array times -1.
py::Ref matrix_negate(PyObject* m, Kind kind);

// `value * self` for a number value and an operand of kind v, l or q, as the operand's own product gives it.
py::Ref number_product(PyObject* self, Kind kind, double value);

// One operand of a cell-wise sum: `cells`, an array (the object cells of a matrix, or float64 numbers where `numbers`
// is set), or `scalar`, one Var, LinExpr or float for every cell; `mult` times each Var or LinExpr it holds.
// With `reuse` (for `high` only), `cells` belongs to a temporary that only the operator reaches (is_temporary): its
// cells are overwritten with the results, and that same array is returned.
struct CellSide {
    PyObject* cells = nullptr;
    bool numbers = false;
    PyObject* scalar = nullptr;
    double mult = 1.0;
    bool reuse = false;
};
// `high + low` cell by cell with numpy's broadcasting, each cell as the dispatch adds the two, in one loop. Null
// (nothing made) unless `high` holds an object array and every cell of both sides is an exact Var or an initialised
// exact LinExpr; the caller then takes numpy's object loop.
py::Ref add_cells(const CellSide& high, const CellSide& low);
// `factor * cell` for every cell of the object array `cells`, or `number * cell` for the broadcast float64 array
// `numbers` when it is given, as each cell's own product with a number; null on the same terms as add_cells. With
// `reuse`, as CellSide's.
py::Ref scale_cells(PyObject* cells, PyObject* numbers, double factor, bool reuse = false);
// Whether an operation may write its result over `cells`, the element array of `m`: `m` an MLinExpr of many cells
// that only the interpreter's evaluation stack holds (the temporary of a longer expression, dropped as soon as the
// operation returns), whose array nothing else can see.
bool is_temporary(PyObject* m, PyObject* cells);
// The float64 form of a plain integer or real array (no subclass); null for any other operand.
py::Ref numeric_cells(PyObject* o);

// `npadd(a, b)` and `npmul(a, b)`: numpy.vectorize of cell + b or cell * b over the array-like `a`.
py::Ref npadd(PyObject* a, PyObject* b);
py::Ref npmul(PyObject* a, PyObject* b);
// Refuses an array-like that numpy would wrap as a 0-d object array of itself: its one cell is the operand again,
// and the cell's operator would come straight back here without end.
void refuse_self_wrapping(const char* head, PyObject* self, PyObject* arraylike);

}  // namespace qvx
