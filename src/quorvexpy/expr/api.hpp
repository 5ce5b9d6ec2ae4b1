// What the other subsystems use of the expressions: the C layouts of LinExpr, QuadExpr, PsdExpr and TempConstr, the
// internal operations that build expressions term by term, the summing engine and the comparison result. Everything
// here runs with the interpreter lock held and reports failures by throwing py::PythonError.
#pragma once

#include "py/ref.hpp"

#include <cstdint>

namespace qvx {

// Term i of a LinExpr is (item i of coeffs_, item i of vars_); both are List objects (model/list.hpp) of the same
// length. Before __init__ ran the List fields are null.
struct LinExprObject {
    PyObject_HEAD
    PyObject* coeffs_;  // List of Python floats
    PyObject* vars_;    // List of Var
    double constant_;
    bool in_block_;     // made by linexpr_new with its first Lists in its own allocation (a ListBlock after it)
};

// Quadratic term i is (coeffs_[i], vars1_[i], vars2_[i]); lin_ holds the linear terms and the constant.
struct QuadExprObject {
    PyObject_HEAD
    PyObject* coeffs_;
    PyObject* vars1_;
    PyObject* vars2_;
    PyObject* lin_;  // LinExpr
};

// Semidefinite term i is (coeffs_[i], vars_[i]): a square ndarray or scipy sparse matrix times a PsdVar.
struct PsdExprObject {
    PyObject_HEAD
    PyObject* coeffs_;
    PyObject* vars_;
    PyObject* lin_;  // LinExpr
};

// The result of a comparison. lhs_ None: expr_ <= rhs_; rhs_ None: expr_ >= lhs_; both numbers: a range; lhs_ and
// rhs_ both TempConstr with expr_ None: an indicator (condition >> body).
// `truth` answers bool(): only `==` between two variable handles has one (whether they are the same object), so that
// membership, index and dict lookups of handles work; every other comparison refuses a truth value.
struct TempConstrObject {
    PyObject_HEAD
    PyObject* lhs_;
    PyObject* rhs_;
    PyObject* expr_;
    enum class Truth : signed char { none, no, yes } truth;
};

// The matrix classes (MVar, MLinExpr, MQuadExpr) keep their element array (`vararr_`, `linexprarr_`,
// `quadexprarr_`: a numpy object ndarray) as the first field after the object header; the operators read it there.
struct MatrixObject {
    PyObject_HEAD
    PyObject* array_;
};

PyTypeObject* linexpr_type();
PyTypeObject* quadexpr_type();
PyTypeObject* psdexpr_type();
PyTypeObject* tempconstr_type();

inline LinExprObject* as_linexpr(PyObject* o) { return reinterpret_cast<LinExprObject*>(o); }
inline QuadExprObject* as_quadexpr(PyObject* o) { return reinterpret_cast<QuadExprObject*>(o); }
inline PsdExprObject* as_psdexpr(PyObject* o) { return reinterpret_cast<PsdExprObject*>(o); }
inline TempConstrObject* as_tempconstr(PyObject* o) { return reinterpret_cast<TempConstrObject*>(o); }

// Raises TypeError when an expression's List fields are missing (an object whose __init__ never ran).
void require_initialised(PyObject* expr);

// `LinExpr()`: no terms, constant `constant`, each List over its own fresh vector with room for `reserve` terms
// (the operators' results mostly hold one or two). Builders may push coefficient floats and variables straight into
// both vectors (in step) and then set both Lists' size_ to the vectors' count.
py::Ref linexpr_new(double constant = 0.0, std::int32_t reserve = 2);
// A new LinExpr, constant 0, whose Lists share the vectors of `source`'s (an initialised exact LinExpr) and see as
// many entries: builders may append to the vectors in step when `source`'s Lists see all of them.
py::Ref linexpr_sharing(PyObject* source);
// `LinExpr._addterm`: appends (coeff, var) unless coeff == 0.0; `var` is not type-checked.
void linexpr_addterm(PyObject* expr, double coeff, PyObject* var);
// `LinExpr._addexpr`: appends mult times `other` (a LinExpr, possibly `expr` itself); nothing when mult == 0.0.
void linexpr_addexpr(PyObject* expr, double mult, PyObject* other);

// `QuadExpr()`: no quadratic terms, lin_ a new `LinExpr()`.
py::Ref quadexpr_new();
// `QuadExpr._addterm`: appends (coeff, var1, var2) with the lower index first, unless coeff == 0.0.
void quadexpr_addterm(PyObject* expr, double coeff, PyObject* var1, PyObject* var2);
// `QuadExpr._addexpr`: appends mult times `other` (a QuadExpr); nothing when mult == 0.0.
void quadexpr_addexpr(PyObject* expr, double mult, PyObject* other);

// `_quicksum`: the sum of an iterable of numbers, Var, LinExpr and QuadExpr in one pass; a new QuadExpr when a
// quadratic term was collected, else a new LinExpr. TypeError "bad type for quicksum: {}" for another item.
py::Ref quicksum(PyObject* iterable);

// `TempConstr.new(expr, lhs, rhs)`.
py::Ref tempconstr_new(PyObject* expr, PyObject* lhs, PyObject* rhs);
// `self == other` between two variable handles: the range form of their difference, true exactly when they are the
// same object.
py::Ref handle_equality(PyObject* self, PyObject* other);
// bool() of a comparison result: TypeError unless it has a truth value.
bool tempconstr_truth(PyObject* tconstr);
// `TempConstr.parseIndicator()`: the 5-tuple (binary Var, its value, body expr_, body lhs_, body rhs_), or ValueError /
// TypeError with the fixed messages. `tc` must be a TempConstr.
py::Ref parse_indicator(PyObject* tc);

// The matrix dispatchers `mv_add_o`, `ml_add_o`, `mq_add_o` and `mv_mul_o`, `ml_mul_o`, `mq_mul_o`, chosen by the
// class of `self` (an MVar, MLinExpr or MQuadExpr): a new MLinExpr or MQuadExpr, or TypeError with the operator's
// message. The in-place operators of MLinExpr and MQuadExpr call them.
py::Ref matrix_add_o(PyObject* self, PyObject* other);
py::Ref matrix_mul_o(PyObject* self, PyObject* other);

// The matrix products of the matrix classes: an array-like (numpy array, list, scipy sparse matrix) times a matrix
// operand, and an MVar, MLinExpr or MQuadExpr left factor times anything. `@` reaches them through Operand. The
// matrix subsystem defines them in place of expr/matmul_pending.cpp, which refuses every product meanwhile.
py::Ref a_matmul_o(PyObject* a, PyObject* m);
py::Ref mv_matmul_o(PyObject* mv, PyObject* o);
py::Ref ml_matmul_o(PyObject* ml, PyObject* o);
py::Ref mq_matmul_o(PyObject* mq, PyObject* o);

// Whether `o` is an instance of numbers.Number (exact int and float answered without the ABC).
bool is_number(PyObject* o);
// `is_arraylike(obj, sparse)` of the dispatch family.
bool is_arraylike(PyObject* o, bool sparse = false);

}  // namespace qvx
