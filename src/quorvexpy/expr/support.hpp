// What the expression files share: the operand kinds of the dispatch family, the interpreter objects they read at
// every operation (cached once per process), calls of an object's own methods by name with an exact-type shortcut,
// and the module's message-only QuorvexError.
#pragma once

#include "expr/api.hpp"
#include "core/handle.hpp"
#include "py/error.hpp"

namespace qvx {

// Operand kinds in rank order (Part "sum dispatch"): number, array-like, Var, LinExpr, QuadExpr, MVar, MLinExpr,
// MQuadExpr; `none` for anything the family does not know.
enum class Kind { none, n, a, v, l, q, mv, ml, mq };

// The kind of an Operand that owns an operation (v .. mq, or none).
Kind own_kind(PyObject* self);
// The kind of the other operand: n, a (is_arraylike with `sparse` false), then the classes.
Kind other_kind(PyObject* other);

bool is_var(PyObject* o);
bool is_linexpr(PyObject* o);
bool is_quadexpr(PyObject* o);
bool is_psdexpr(PyObject* o);
bool is_psdvar(PyObject* o);
bool is_tempconstr(PyObject* o);
bool is_operand(PyObject* o);
bool is_spmatrix(PyObject* o);
// numpy.isscalar.
bool is_scalar(PyObject* o);

// The float value of a number operand, by the interpreter's float conversion; inline for the exact float every
// term coefficient is.
double number_to_float(PyObject* number);
inline double to_float(PyObject* number) {
    return PyFloat_CheckExact(number) ? PyFloat_AS_DOUBLE(number) : number_to_float(number);
}
// `o == 0` as the interpreter compares (exact int and float answered directly).
bool equals_zero(PyObject* o);

// Objects the expressions read at every operation; made once, never released (they outlive the interpreter's
// teardown, like the module state).
struct Cached {
    PyObject* one;        // the float 1.0 shared by every (1.0, var) term
    PyObject* minus_one_float;  // the float -1.0 shared by the terms of negated variables
    PyObject* zero_int;   // the int 0 of the comparison forms
    PyObject* minus_one;  // the int -1 of unary minus
    PyObject* two;        // the int 2 of the power test
    PyObject* number;     // numbers.Number
    PyObject* isscalar;   // numpy.isscalar
    PyObject* vectorize;  // numpy.vectorize
    PyObject* np_array;   // numpy.array
    PyObject* asarray;    // numpy.asarray
    PyObject* np_sum;     // numpy.sum
    PyObject* spmatrix;   // scipy.sparse.spmatrix
    PyObject* coo_matrix;
    // interned names of the methods called by name
    PyObject* s_size, *s_getConstant, *s_addConstant, *s_addTerms, *s_getAttr, *s_sameAs, *s_index, *s_str,
        *s_add, *s_mul, *s_iadd, *s_new, *s_clear, *s_getCoeff, *s_getVar, *s_vtype, *s_dim, *s_shape,
        *s_multiply, *s_VarName, *s_PsdVarName;
};
const Cached& cached();

// The value of the module's QVX.Attr.<name>, read at each use.
py::Ref qvx_attr_name(const char* name);

// Calls `self.<name>(args...)` by attribute (so a subclass override is honoured).
template <class... Args>
py::Ref call_method(PyObject* self, PyObject* name, Args... args) {
    PyObject* stack[] = {self, args...};
    return py::check(PyObject_VectorcallMethod(name, stack, 1 + sizeof...(Args), nullptr));
}

// `mult * c` for a term coefficient `c` as the interpreter computes it (the shared 1.0 and -1.0 for float products of
// those values).
py::Ref scaled_coefficient(double mult, PyObject* c);

// `lin += other` for the operands every expression adds to its linear part: a number to the constant, a Var as the
// term (1.0, var), a LinExpr as its terms. False (nothing changed) for any other operand.
bool add_to_linear_part(PyObject* lin, PyObject* other);

// `-other` for the right operand of a subtraction, by value (real_value): numpy refuses to negate its bools, which
// are the numbers 1 and 0 in every other operator, and negates its integers in their own type, where an unsigned one
// and the lowest signed one wrap.
py::Ref negated_operand(PyObject* other);

// `self -= other` as `self.__iadd__(-other)`: the class's own in-place add directly, an override by name.
PyObject* subtract_in_place(PyObject* self, PyObject* other, binaryfunc own_inplace_add);

// `__radd__` and `__rmul__` of the expression classes: `self.__add__(other)` and `self.__mul__(other)` by name.
PyObject* reflected_add_method(PyObject* self, PyObject* other);
PyObject* reflected_mul_method(PyObject* self, PyObject* other);

// QuorvexError made from a message alone (code -1).
[[noreturn]] void raise_quorvex_message(const char* message);
// The same with the message as a str, which need not be encodable as UTF-8 (it may quote the user's text).
[[noreturn]] void raise_quorvex_message(PyObject* message);
// TypeError "<head>: `{}` and `{}`" with the two class names.
[[noreturn]] void raise_operands(const char* head, PyObject* left, PyObject* right);

// A borrowed reference for a List item read by position, checked against the List's own length.
PyObject* list_at(PyObject* list, Py_ssize_t i);

// `expr.size()` by name (exact expression classes read their List directly).
Py_ssize_t term_count(PyObject* expr);
// `handle.index` by name (exact handle classes read the field).
long handle_index(PyObject* handle);

// The constructors' sequence of (coefficient, variable) pairs: `add_terms(self, pair[0], pair[1])` for each element,
// which must be a list or tuple (or, where `arrays_too`, a numpy array) of at least two items.
void add_pairs(PyObject* self, PyObject* pairs, bool arrays_too, void (*add_terms)(PyObject*, PyObject*, PyObject*));

// Whether `addTerms` takes the sequence form: a list, tuple, List or numpy array of coefficients.
bool is_term_sequence(PyObject* coeffs);
// Whether two handles are the same object of the same model: exact Var and PsdVar directly, others by `sameAs`.
bool same_handle(PyObject* handle, PyObject* other);
// The ascending positions of a List of handles that are the same as `item` (a list of ints).
py::Ref matching_positions(PyObject* handles, PyObject* item);

}  // namespace qvx
