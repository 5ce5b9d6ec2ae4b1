// PsdExpr: semidefinite terms (coefficient matrix, PsdVar) over a linear part. Not an Operand: it has operators of
// its own, each a copy followed by the in-place operator.
#include "expr/support.hpp"
#include "expr/text.hpp"
#include "base/numpy_api.hpp"
#include "base/real_numbers.hpp"
#include "classes/doc_text.hpp"
#include "terms/list.hpp"
#include "classes/classes.hpp"
#include "py/args.hpp"

#include <map>
#include <utility>
#include <vector>

namespace qvx {

namespace {

PsdExprObject* psd(PyObject* self) {
    require_initialised(self);
    return as_psdexpr(self);
}

// True only for the exact PsdExpr class and not for subclasses. repr and call_add_terms use it to
// skip Python-level dispatch when no override can exist.
bool exact(PyObject* self) { return Py_IS_TYPE(self, &psdexpr_class.type); }

PyObject* psdexpr_class_object() { return reinterpret_cast<PyObject*>(&psdexpr_class.type); }

// Calls the class with e, which runs psdexpr_init's PsdExpr branch. That gives fresh lists and a
// new linear part, so in-place operators run on the copy leave e as it was.
py::Ref copy_of(PyObject* e) { return py::check(PyObject_CallOneArg(psdexpr_class_object(), e)); }

py::Ref linexpr_copy(PyObject* lin) {
    // LinExpr(lin) yields a separate linear part. Each copy path needs it because the in-place
    // operators later mutate lin_.
    return py::check(PyObject_CallOneArg(reinterpret_cast<PyObject*>(linexpr_type()), lin));
}

void add_psd_term(PyObject* self, PyObject* mat, PyObject* psdvar) {
    // Both checks run before either list is touched, so coeffs_ and vars_ keep equal lengths. A
    // 3x3 matrix with a PsdVar of dim 3 is appended. A 2x3 matrix fails the square test, and a 2x2
    // one against dim 3 fails the second test. The matrix is stored as given, not symmetrised.
    PsdExprObject* e = psd(self);
    py::Ref shape = py::check(PyObject_GetAttr(mat, cached().s_shape));
    py::Ref rows = py::check(PySequence_GetItem(shape.get(), 0));
    py::Ref cols = py::check(PySequence_GetItem(shape.get(), 1));
    if (py::check_status(PyObject_RichCompareBool(rows.get(), cols.get(), Py_NE)))
        py::raise(PyExc_ValueError, "expect a square matrix");
    py::Ref dim = py::check(PyObject_GetAttr(psdvar, cached().s_dim));
    if (py::check_status(PyObject_RichCompareBool(rows.get(), dim.get(), Py_NE)))
        py::raise(PyExc_ValueError, "coefficient has different dim from psd variable");
    list_add(e->coeffs_, mat);
    list_add(e->vars_, psdvar);
}

// Accepts a numpy ndarray or a scipy sparse matrix. Only the list form of addTerms uses it, to
// validate coefficients.
bool is_matrix(PyObject* o) { return PyArray_Check(o) || is_spmatrix(o); }

void add_linear_term(PyObject* self, PyObject* coeff, PyObject* var) {
    // Linear terms go into lin_ with the coefficient made a float, so coeffs_ and vars_ only ever
    // hold matrix terms.
    linexpr_addterm(psd(self)->lin_, to_float(coeff), var);
}

void add_terms(PyObject* self, PyObject* coeffs, PyObject* vars) {
    psd(self);
    // Sequence form: coefficient and variable are matched by position and dispatched one pair at a
    // time. Each pair is checked just before it is added, so terms ahead of a rejected pair stay
    // in the expression.
    if (is_term_sequence(vars)) {
        // The count comes from coeffs. vars is indexed at the same positions, so a shorter vars
        // raises from PyObject_GetItem part way through.
        const Py_ssize_t n = PyObject_Length(coeffs);
        if (n < 0) throw py::PythonError();
        for (Py_ssize_t i = 0; i < n; ++i) {
            py::Ref index = py::check(PyLong_FromSsize_t(i));
            py::Ref v = py::check(PyObject_GetItem(vars, index.get()));
            py::Ref c = py::check(PyObject_GetItem(coeffs, index.get()));
            if (is_var(v.get())) {
                if (!is_number(c.get())) raise_quorvex_message("Expect a list of float value as coefficients");
                add_linear_term(self, c.get(), v.get());
            } else if (is_psdvar(v.get())) {
                if (!is_matrix(c.get())) raise_quorvex_message("Expect a list of numpy ndarray or scipy sparse matrix");
                add_psd_term(self, c.get(), v.get());
            } else {
                raise_quorvex_message("Invalid arguments");
            }
        }
        return;
    }
    if (is_var(vars)) {
        // A zero coefficient on a Var adds nothing. A PsdVar term is added whatever its matrix
        // holds.
        if (!equals_zero(coeffs)) add_linear_term(self, coeffs, vars);
    } else if (is_psdvar(vars)) {
        add_psd_term(self, coeffs, vars);
    } else {
        raise_quorvex_message("Expect a var");
    }
}

void call_add_terms(PyObject* self, PyObject* coeffs, PyObject* vars) {
    // For a subclass, its Python-level addTerms is called, so an override also sees the terms that
    // __init__ adds.
    if (exact(self)) return add_terms(self, coeffs, vars);
    call_method(self, cached().s_addTerms, coeffs, vars);
}

void add_expr(PyObject* self, double mult, PyObject* other) {
    // Every field of other is copied before self changes, so adding an expression to itself reads
    // the old terms and ends with them twice. With mult 1.0 the copies are joined unscaled.
    // Otherwise each matrix and the linear part take the factor, so mult 2.0 turns a coefficient A
    // into 2.0*A.
    PsdExprObject* e = psd(self);
    PsdExprObject* source = psd(other);
    py::Ref coeffs = list_copy(source->coeffs_);
    py::Ref vars = list_copy(source->vars_);
    py::Ref lin = linexpr_copy(source->lin_);
    if (mult != 1.0) {
        list_imul(coeffs.get(), mult);
        py::Ref factor = py::check(PyFloat_FromDouble(mult));
        lin = py::check(PyNumber_InPlaceMultiply(lin.get(), factor.get()));
    }
    // list_join builds a new list that replaces the field, rather than appending into the current
    // one.
    py::Ref joined = list_join(e->coeffs_, coeffs.get());
    Py_SETREF(e->coeffs_, joined.release());
    joined = list_join(e->vars_, vars.get());
    Py_SETREF(e->vars_, joined.release());
    py::Ref sum = py::check(PyNumber_InPlaceAdd(e->lin_, lin.get()));
    Py_SETREF(e->lin_, sum.release());
}

void reset(PyObject* self) {
    // Fields may still be null on the first __init__, hence Py_XSETREF. A repeated __init__ call
    // also lands here and drops every earlier term.
    PsdExprObject* e = as_psdexpr(self);
    py::Ref coeffs = list_new();
    py::Ref vars = list_new();
    py::Ref lin = linexpr_new();
    Py_XSETREF(e->coeffs_, coeffs.release());
    Py_XSETREF(e->vars_, vars.release());
    Py_XSETREF(e->lin_, lin.release());
}

int psdexpr_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    // Arguments default to (0, None). Cases are tried in this order: arg2 given → addTerms(arg1,
    // arg2); a Var → one term with coefficient one; a PsdExpr → a copy; a LinExpr → a copy as the
    // linear part; a list, tuple or ndarray → (coefficient, variable) pairs. Anything else becomes
    // a float constant, so PsdExpr() holds the constant 0.0.
    return py::entry_status([&] {
        // The signature and the defaults tuple are built on the first call and kept for the life
        // of the process.
        static const py::Signature* signature = new py::Signature("arg1, arg2");
        static PyObject* defaults = py::check(Py_BuildValue("(iO)", 0, Py_None)).release();
        PyObject* arg[2];
        signature->bind_call("__init__", args, kwargs, defaults, nullptr, arg);
        // reset runs first so all three fields exist even when a later branch raises.
        reset(self);
        PsdExprObject* e = as_psdexpr(self);
        if (arg[1] != Py_None) return call_add_terms(self, arg[0], arg[1]);
        if (is_var(arg[0])) return call_add_terms(self, cached().one, arg[0]);
        if (is_psdexpr(arg[0])) {
            PsdExprObject* source = psd(arg[0]);
            py::Ref coeffs = list_copy(source->coeffs_);
            py::Ref vars = list_copy(source->vars_);
            py::Ref lin = linexpr_copy(source->lin_);
            Py_SETREF(e->coeffs_, coeffs.release());
            Py_SETREF(e->vars_, vars.release());
            Py_SETREF(e->lin_, lin.release());
            return;
        }
        if (is_linexpr(arg[0])) {
            Py_SETREF(e->lin_, linexpr_copy(arg[0]).release());
            return;
        }
        if (PyList_Check(arg[0]) || PyTuple_Check(arg[0]) || PyArray_Check(arg[0]))
            return add_pairs(self, arg[0], true, call_add_terms);
        py::Ref value = py::check(PyNumber_Float(arg[0]));
        call_method(e->lin_, cached().s_addConstant, value.get());
    });
}

int psdexpr_traverse(PyObject* self, visitproc visit, void* arg) {
    // Reports all three owned fields to the collector, so cycles running through variables or
    // coefficient objects can be found.
    PsdExprObject* e = as_psdexpr(self);
    Py_VISIT(e->coeffs_);
    Py_VISIT(e->vars_);
    Py_VISIT(e->lin_);
    return 0;
}

int psdexpr_clear(PyObject* self) {
    PsdExprObject* e = as_psdexpr(self);
    Py_CLEAR(e->coeffs_);
    Py_CLEAR(e->vars_);
    Py_CLEAR(e->lin_);
    return 0;
}

void psdexpr_dealloc(PyObject* self) {
    // Untracking comes before clearing so the collector never visits a half-cleared object.
    PyObject_GC_UnTrack(self);
    psdexpr_clear(self);
    Py_TYPE(self)->tp_free(self);
}

// The symmetric matrix a coefficient stands for: every stored entry mirrored, a later entry winning at a position.
py::Ref restore_symmat(PyObject* mat) {
    // COO form gives row, col and data arrays for dense and sparse input alike. Both index arrays
    // are forced to int64 and data to float, so the raw pointers read below have those element
    // types.
    py::Ref m = py::check(PyObject_CallOneArg(cached().coo_matrix, mat));
    py::Ref row_attr = py::check(PyObject_GetAttrString(m.get(), "row"));
    py::Ref col_attr = py::check(PyObject_GetAttrString(m.get(), "col"));
    py::Ref data_attr = py::check(PyObject_GetAttrString(m.get(), "data"));
    py::Ref rows = py::check(PyArray_FROM_OTF(row_attr.get(), NPY_INT64, NPY_ARRAY_IN_ARRAY));
    py::Ref cols = py::check(PyArray_FROM_OTF(col_attr.get(), NPY_INT64, NPY_ARRAY_IN_ARRAY));
    py::Ref data = float_array(data_attr.get(), 0, 0, NPY_ARRAY_IN_ARRAY);
    const npy_intp n = PyArray_SIZE(reinterpret_cast<PyArrayObject*>(data.get()));
    const auto* r = static_cast<const std::int64_t*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(rows.get())));
    const auto* c = static_cast<const std::int64_t*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(cols.get())));
    const auto* x = static_cast<const double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(data.get())));
    // slot maps each position to its index in the output vectors, so a position written twice
    // keeps one entry. Entries (0,1)=5 then (1,0)=7 first set both (0,1) and (1,0) to 5, then
    // overwrite both with 7. A diagonal (2,2)=3 is written twice into a single slot.
    std::map<std::pair<std::int64_t, std::int64_t>, std::size_t> slot;
    std::vector<std::int64_t> out_rows, out_cols;
    std::vector<double> out_values;
    auto set = [&](std::int64_t i, std::int64_t j, double value) {
        auto [it, fresh] = slot.emplace(std::make_pair(i, j), out_values.size());
        if (!fresh) {
            out_values[it->second] = value;
            return;
        }
        out_rows.push_back(i);
        out_cols.push_back(j);
        out_values.push_back(value);
    };
    for (npy_intp k = 0; k < n; ++k) {
        set(r[k], c[k], x[k]);
        set(c[k], r[k], x[k]);
    }
    // Positions keep their first-seen order. The shape is taken from the COO matrix so empty
    // trailing rows and columns are kept.
    npy_intp size = static_cast<npy_intp>(out_values.size());
    py::Ref new_rows = py::check(PyArray_SimpleNew(1, &size, NPY_INT64));
    py::Ref new_cols = py::check(PyArray_SimpleNew(1, &size, NPY_INT64));
    py::Ref new_values = py::check(PyArray_SimpleNew(1, &size, NPY_DOUBLE));
    std::copy(out_rows.begin(), out_rows.end(),
              static_cast<std::int64_t*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(new_rows.get()))));
    std::copy(out_cols.begin(), out_cols.end(),
              static_cast<std::int64_t*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(new_cols.get()))));
    std::copy(out_values.begin(), out_values.end(),
              static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(new_values.get()))));
    py::Ref shape = py::check(PyObject_GetAttr(m.get(), cached().s_shape));
    // Argument layout is coo_matrix((data, (row, col)), shape=shape).
    py::Ref args = py::check(Py_BuildValue("((O(OO)))", new_values.get(), new_rows.get(), new_cols.get()));
    py::Ref kwargs = py::check(Py_BuildValue("{sO}", "shape", shape.get()));
    return py::check(PyObject_Call(cached().coo_matrix, args.get(), kwargs.get()));
}

PyObject* psdexpr_str(PyObject* self) {
    // Terms print in stored order, each PsdVar by its PsdVarName attribute, then the linear part,
    // all framed under the PsdExpr label.
    return py::entry([&] {
        PsdExprObject* e = psd(self);
        std::string s;
        const Py_ssize_t n = term_count(self);
        for (Py_ssize_t i = 0; i < n; ++i) {
            py::Ref coeff = py::Ref::borrow(list_at(e->coeffs_, i));
            py::Ref var = py::Ref::borrow(list_at(e->vars_, i));
            py::Ref name = handle_name(var.get(), cached().s_PsdVarName);
            term_to_str(s, coeff.get(), name.get());
        }
        append_linear_part(s, linear_body(e->lin_));
        return frame_terms("PsdExpr", s);
    });
}

PyObject* psdexpr_repr(PyObject* self) {
    // A subclass is printed through its Python __str__, so an override also changes repr.
    if (exact(self)) return psdexpr_str(self);
    return py::entry([&] { return call_method(self, cached().s_str); });
}

PyObject* psdexpr_iadd(PyObject* self, PyObject* other) {
    // A PsdExpr operand is merged whole. Anything else is offered to the linear part, and a false
    // return from add_to_linear_part means the operand type is not supported. self is returned
    // with a new reference, as the in-place protocol expects.
    return py::entry([&] {
        PsdExprObject* e = psd(self);
        if (is_psdexpr(other)) {
            add_expr(self, 1.0, other);
        } else if (!add_to_linear_part(e->lin_, other)) {
            raise_operands("unsupport operation +=", self, other);
        }
        return py::Ref::borrow(self);
    });
}

// subtract_in_place receives psdexpr_iadd as its adding step.
PyObject* psdexpr_isub(PyObject* self, PyObject* other) { return subtract_in_place(self, other, psdexpr_iadd); }

PyObject* psdexpr_imul(PyObject* self, PyObject* other) {
    return py::entry([&] {
        PsdExprObject* e = psd(self);
        // Only numbers scale the expression; matrices and variables are refused before anything
        // changes.
        if (!is_number(other)) raise_operands("unsupport operation *=", self, other);
        // As for QuadExpr: nothing changes unless both parts take the factor.
        py::Ref coeffs = list_copy(e->coeffs_);
        // The matrices take the factor as a float, while the linear part receives the original
        // number object.
        list_imul(coeffs.get(), to_float(other));
        py::Ref lin = py::check(PyNumber_InPlaceMultiply(e->lin_, other));
        Py_SETREF(e->coeffs_, coeffs.release());
        Py_SETREF(e->lin_, lin.release());
        return py::Ref::borrow(self);
    });
}

// The binary operators: a copy of the PsdExpr operand, then the in-place operator with the other one.
template <binaryfunc InPlace>
PyObject* copy_then(PyObject* left, PyObject* right) {
    // Whichever side is a PsdExpr is copied, the left one first. If neither is, NotImplemented
    // lets Python try the other operand. 2 * P copies P and runs copy *= 2; P + x copies P and
    // runs copy += x.
    PyObject* owner = is_psdexpr(left) ? left : is_psdexpr(right) ? right : nullptr;
    if (!owner) Py_RETURN_NOTIMPLEMENTED;
    return py::entry([&] {
        py::Ref copy = copy_of(owner);
        return py::check(InPlace(copy.get(), owner == left ? right : left));
    });
}

// Plain functions with the binaryfunc signature, so they can serve as template arguments of
// copy_then.
PyObject* in_place_add(PyObject* a, PyObject* b) { return PyNumber_InPlaceAdd(a, b); }
PyObject* in_place_multiply(PyObject* a, PyObject* b) { return PyNumber_InPlaceMultiply(a, b); }

PyObject* psdexpr_subtract(PyObject* left, PyObject* right) {
    // left - right runs on a copy of left through the in-place subtraction.
    if (is_psdexpr(left)) {
        return py::entry([&] {
            py::Ref copy = copy_of(left);
            return py::check(PyNumber_InPlaceSubtract(copy.get(), right));
        });
    }
    if (!is_psdexpr(right)) Py_RETURN_NOTIMPLEMENTED;
    return py::entry([&] {
        // Only right is a PsdExpr, so c - P is built as (P * -1) + c. Both steps go through
        // copy_then, which leaves P unchanged.
        py::Ref negated = py::check(PyNumber_Multiply(right, cached().minus_one));
        return py::check(PyNumber_Add(negated.get(), left));
    });
}

PyObject* psdexpr_negative(PyObject* self) {
    return py::entry([&] {
        py::Ref copy = copy_of(self);
        // The copy owns separate lists, so mapping operator.neg over its coeffs_ leaves self's
        // coefficients alone.
        PsdExprObject* e = as_psdexpr(copy.get());
        // The operator.neg function is looked up on the first call and kept.
        static PyObject* neg =
            py::check(PyObject_GetAttrString(py::check(PyImport_ImportModule("operator")).get(), "neg")).release();
        list_map(e->coeffs_, neg);
        py::Ref lin = py::check(PyNumber_Negative(e->lin_));
        Py_SETREF(e->lin_, lin.release());
        return copy;
    });
}

PyObject* psdexpr_richcompare(PyObject* self, PyObject* other, int op) {
    // < and <= both give an upper bound, tempconstr(self, None, other). > and >= give a lower
    // bound, tempconstr(self, other, None). == with a scalar c gives self - c bounded by 0 on both
    // sides. == with a two-element sequence [lo, hi] bounds self by lo and hi; any other length
    // raises ValueError.
    return py::entry([&]() -> py::Ref {
        switch (op) {
            case Py_LE:
            case Py_LT:
                return tempconstr_new(self, Py_None, other);
            case Py_GE:
            case Py_GT:
                return tempconstr_new(self, other, Py_None);
            default:
                break;
        }
        py::Ref result;
        if (is_scalar(other)) {
            py::Ref difference = py::check(PyNumber_Subtract(self, other));
            result = tempconstr_new(difference.get(), cached().zero_int, cached().zero_int);
        } else {
            const Py_ssize_t n = PyObject_Length(other);
            if (n < 0) throw py::PythonError();
            if (n != 2) py::raise(PyExc_ValueError, "`=` expect an array with 2 elements: [ LHS, RHS ]");
            py::Ref lower = py::check(PySequence_GetItem(other, 0));
            py::Ref upper = py::check(PySequence_GetItem(other, 1));
            result = tempconstr_new(self, lower.get(), upper.get());
        }
        if (op == Py_EQ) return result;
        // != builds the same constraint as ==, then returns the negation of its truth value as a
        // plain bool.
        const bool truth = py::check_status(PyObject_IsTrue(result.get())) == 1;
        return py::Ref::borrow(truth ? Py_False : Py_True);
    });
}

PyObject* rsub(PyObject* self, PyObject* other) {
    return py::entry([&] {
        // Reflected subtraction other - self, computed as (self * -1) + other.
        py::Ref negated = py::check(PyNumber_Multiply(self, cached().minus_one));
        return py::check(PyNumber_Add(negated.get(), other));
    });
}

// Only the reflected operators are methods; the forward ones are number slots on the type.
PyMethodDef psdexpr_methods[] = {
    {"__radd__", reflected_add_method, METH_O, nullptr},
    {"__rsub__", rsub, METH_O, nullptr},
    {"__rmul__", reflected_mul_method, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

// Members --------------------------------------------------------------------------------------------------------

py::Ref m_add_terms(const py::Call& call) {
    // Calls add_terms directly, without the subclass dispatch that __init__ uses.
    add_terms(call[0], call[1], call[2]);
    return py::Ref::borrow(Py_None);
}

py::Ref m_add(const py::Call& call) {
    py::check_argument(call[1], &psdexpr_class.type, "expr");
    const double mult = py::to_double(call[2]);
    if (call[1] == Py_None) py::raise(PyExc_TypeError, "Argument `expr` cannot be None");
    // mult defaults to 1.0 through the tuple bound in bind.
    add_expr(call[0], mult, call[1]);
    return py::Ref::borrow(Py_None);
}

template <std::size_t Field>
py::Ref m_item(const py::Call& call) {
    // Field counts PyObject* members from coeffs_: 0 reads coeffs_ and 1 reads the member laid out
    // right after it. The index goes to list_at unchanged.
    PyObject* const* lists = &psd(call[0])->coeffs_;
    return py::Ref::borrow(list_at(lists[Field], py::to_int(call[1])));
}

// Returns the live linear part, so changes made through it change this expression.
py::Ref m_get_lin_expr(const py::Call& call) { return py::Ref::borrow(psd(call[0])->lin_); }

py::Ref m_get_value(const py::Call& call) {
    // Result is the linear value plus, per term, sum(S ∘ X), where S is the symmetrised
    // coefficient and X is the variable's PsdX value. For a symmetric S that sum equals
    // trace(S·X). S = 2x2 identity with X = [[1,2],[2,3]] adds 4.
    PyObject* self = call[0];
    PsdExprObject* e = psd(self);
    static PyObject* get_value = py::check(PyUnicode_InternFromString("getValue")).release();
    py::Ref value = call_method(e->lin_, get_value);
    const Py_ssize_t n = term_count(self);
    // With no psd terms the linear value is returned as is, and no PsdX attribute is read.
    if (n == 0) return value;
    py::Ref x_name = qvx_attr_name("PsdX");
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::Ref coeff = py::Ref::borrow(list_at(e->coeffs_, i));
        py::Ref var = py::Ref::borrow(list_at(e->vars_, i));
        py::Ref s = restore_symmat(coeff.get());
        py::Ref x = call_method(var.get(), cached().s_getAttr, x_name.get());
        // Elementwise multiply is called on X when X is sparse, otherwise on S.
        py::Ref product = is_spmatrix(x.get()) ? call_method(x.get(), cached().s_multiply, s.get())
                                               : call_method(s.get(), cached().s_multiply, x.get());
        py::Ref total = py::check(PyObject_CallOneArg(cached().np_sum, product.get()));
        value = py::check(PyNumber_Add(value.get(), total.get()));
    }
    return value;
}

py::Ref m_add_constant(const py::Call& call) {
    call_method(psd(call[0])->lin_, cached().s_addConstant, call[1]);
    return py::Ref::borrow(Py_None);
}

py::Ref m_get_constant(const py::Call& call) { return call_method(psd(call[0])->lin_, cached().s_getConstant); }

// Counts psd terms only; terms in the linear part are not included.
py::Ref m_size(const py::Call& call) { return py::check(PyLong_FromLong(list_size(psd(call[0])->coeffs_))); }

py::Ref m_clear(const py::Call& call) {
    PsdExprObject* e = psd(call[0]);
    list_clear(e->coeffs_);
    list_clear(e->vars_);
    call_method(e->lin_, cached().s_clear);
    return py::Ref::borrow(Py_None);
}

py::Ref m_remove(const py::Call& call) {
    // An integer is a position removed from both lists. A PsdVar removes every term using it and
    // does nothing if none do. A Var is passed to the linear part's remove.
    PsdExprObject* e = psd(call[0]);
    PyObject* item = call[1];
    if (PyLong_Check(item)) {
        list_remove(e->coeffs_, item);
        list_remove(e->vars_, item);
    } else if (is_psdvar(item)) {
        py::Ref positions = matching_positions(e->vars_, item);
        if (PyList_GET_SIZE(positions.get()) > 0) {
            list_remove(e->coeffs_, positions.get());
            list_remove(e->vars_, positions.get());
        }
    } else if (is_var(item)) {
        static PyObject* remove_name = py::check(PyUnicode_InternFromString("remove")).release();
        call_method(e->lin_, remove_name, item);
    } else {
        py::raise(PyExc_TypeError, "Argument `item` should be an integer or Var");
    }
    return py::Ref::borrow(Py_None);
}

PyNumberMethods psdexpr_number = [] {
    // +, - and * build a copy and then apply the in-place operator. Unary minus negates every
    // coefficient of a copy.
    PyNumberMethods m{};
    m.nb_add = copy_then<in_place_add>;
    m.nb_subtract = psdexpr_subtract;
    m.nb_multiply = copy_then<in_place_multiply>;
    m.nb_negative = psdexpr_negative;
    m.nb_inplace_add = psdexpr_iadd;
    m.nb_inplace_subtract = psdexpr_isub;
    m.nb_inplace_multiply = psdexpr_imul;
    return m;
}();

void configure(PyTypeObject& t) {
    t.tp_basicsize = sizeof(PsdExprObject);
    t.tp_flags |= Py_TPFLAGS_HAVE_GC;
    t.tp_init = psdexpr_init;
    t.tp_traverse = psdexpr_traverse;
    t.tp_clear = psdexpr_clear;
    t.tp_dealloc = psdexpr_dealloc;
    t.tp_str = psdexpr_str;
    t.tp_repr = psdexpr_repr;
    t.tp_richcompare = psdexpr_richcompare;
    // hash() raises TypeError, so instances can't be set members or dict keys. Comparisons build
    // constraints instead of comparing.
    t.tp_hash = PyObject_HashNotImplemented;
    t.tp_as_number = &psdexpr_number;
    t.tp_methods = psdexpr_methods;
    t.tp_doc = "Semidefinite expression: a sum of coefficient matrix times psd variable terms over a linear part.";
}

void bind(ClassBinder& b) {
    b.undocument_slots();
    // Defaults tuple supplying mult = 1.0 to add.
    py::Ref one = py::check(Py_BuildValue("(d)", 1.0));
    set_doc(b.method({"addTerms", "self, coeffs, vars", m_add_terms}),
            {"addTerms(coeffs, vars)", "Add linear or semidefinite terms to the expression.",
             "coeffs: a number or matrix, or a list of them.\nvars: a Var or PsdVar, or a list of them.",
             "psdexpr.addTerms([numpy.eye(2), 2.0], [X, x])"});
    set_doc(b.method({"add", "self, expr, mult", m_add}, one.get()),
            {"add(expr, mult=1.0)", "Add a semidefinite expression times a multiplier.",
             "expr: the semidefinite expression to add.\nmult: the multiplier, 1.0 by default."});
    set_doc(b.method({"getCoeff", "self, index", m_item<0>}),
            {"getCoeff(index)", "Obtain the coefficient matrix of a semidefinite term.", "index: the term position."});
    set_doc(b.method({"getVar", "self, index", m_item<1>}),
            {"getVar(index)", "Obtain the psd variable of a semidefinite term.", "index: the term position."});
    set_doc(b.method({"getLinExpr", "self", m_get_lin_expr}),
            {"getLinExpr()", "Obtain the linear part of the expression (not a copy)."});
    set_doc(b.method({"getValue", "self", m_get_value}),
            {"getValue()", "Obtain the value of the expression at the current solution."});
    set_doc(b.method({"addConstant", "self, c", m_add_constant}),
            {"addConstant(c)", "Add a constant to the expression.", "c: the constant."});
    set_doc(b.method({"getConstant", "self", m_get_constant}),
            {"getConstant()", "Obtain the constant of the expression."});
    set_doc(b.method({"size", "self", m_size}), {"size()", "Obtain the number of semidefinite terms."});
    set_doc(b.method({"clear", "self", m_clear}), {"clear()", "Remove every term and set the constant to 0."});
    set_doc(b.method({"remove", "self, item", m_remove}),
            {"remove(item)", "Remove the term at a position, every term of a psd variable, or the linear terms of a "
                             "variable.",
             "item: a term position, a PsdVar or a Var."});
}

}  // namespace

// No base type is passed here, unlike QuadExpr, which names operand_class.
ClassDef psdexpr_class{"quorvexpy.PsdExpr", Listing::documented, nullptr, configure, bind,
                       "PsdExpr(arg1=0, arg2=None): a semidefinite expression from a constant, a variable, a matrix "
                       "and a psd variable, a list of (coefficient, variable) pairs, or a linear or semidefinite "
                       "expression."};

}  // namespace qvx
