// Operand: the field-less base of Var, LinExpr, QuadExpr and the matrix classes, holding their whole operator
// protocol. Each slot classifies the operand that owns the operation and hands over to its kind's dispatcher.
#include "expr/dispatch.hpp"
#include "classes/classes.hpp"
#include "py/compat.hpp"

namespace qvx {

namespace {

constexpr const char* kSubHead = "unsupported operand type(s) for -";
constexpr const char* kMatmulHead = "unsupported operand type(s) for @";

bool exact_scalar(PyObject* o) {
    PyTypeObject* t = Py_TYPE(o);
    return t == &var_class.type || t == &linexpr_class.type || t == &quadexpr_class.type;
}

Kind kind_or_raise(PyObject* self, PyObject* other, const char* head) {
    const Kind kind = own_kind(self);
    if (kind == Kind::none) raise_operands(head, self, other);
    return kind;
}

py::Ref forward_add(PyObject* self, PyObject* other) {
    return add_dispatch(self, kind_or_raise(self, other, "unsupported operand type(s) for +"), other);
}

py::Ref forward_mul(PyObject* self, PyObject* other) {
    return mul_dispatch(self, kind_or_raise(self, other, "unsupported operand type(s) for *"), other);
}

py::Ref negate(PyObject* self) {
    switch (own_kind(self)) {
        case Kind::v: {
            py::Ref e = linexpr_new();
            linexpr_addterm(e.get(), -1.0, self);
            return e;
        }
        case Kind::l:
        case Kind::q:
            return py::check(PyNumber_Multiply(self, cached().minus_one));
        case Kind::mv:
        case Kind::ml:
        case Kind::mq:
            return matrix_negate(self, own_kind(self));
        default:
            py::raise_format(PyExc_TypeError, "bad operand type for unary -: `%s`", py::type_name(Py_TYPE(self)));
    }
}

// A linear operand whose negation the summing engine can take in place of `-other`: an exact Var, or an exact
// LinExpr that holds its Lists.
bool negatable_in_sum(PyObject* o) {
    return Py_IS_TYPE(o, &var_class.type) || (Py_IS_TYPE(o, &linexpr_class.type) && as_linexpr(o)->coeffs_);
}

// `self + (-other)` between exact linear operands, with no negated copy in between: the same terms in the same order
// (the LinExpr that `-other` would be ranks above a Var `self` and goes first), the same constant.
py::Ref linear_difference(PyObject* self, PyObject* other) {
    if (Py_IS_TYPE(self, &var_class.type)) return sum_two(other, self, -1.0, 1.0);
    return sum_two(self, other, 1.0, -1.0);
}

// An exact float, or an exact int that a C long holds (a larger one may fail its float conversion, and that failure
// is the subtraction's TypeError).
bool plain_number(PyObject* o, double* value) {
    if (PyFloat_CheckExact(o)) {
        *value = PyFloat_AS_DOUBLE(o);
        return true;
    }
    if (!PyLong_CheckExact(o)) return false;
    int overflow = 0;
    const long n = PyLong_AsLongAndOverflow(o, &overflow);
    *value = static_cast<double>(n);
    return !overflow;
}

// Every Exception raised inside a subtraction becomes its TypeError, chained to the original; running out of memory
// and what is not an Exception (KeyboardInterrupt, SystemExit) pass unchanged.
py::Ref forward_sub(PyObject* self, PyObject* other) {
    if (negatable_in_sum(self)) {
        double value;
        if (plain_number(other, &value)) {
            py::Ref negated = py::check(PyFloat_FromDouble(-value));
            return sum_two(self, negated.get());
        }
        if (negatable_in_sum(other)) return linear_difference(self, other);
    }
    try {
        const Kind kind = kind_or_raise(self, other, kSubHead);
        if (kind >= Kind::mv)
            if (py::Ref difference = matrix_difference(self, kind, other)) return difference;
        py::Ref negated = negated_operand(other);
        return add_dispatch(self, kind, negated.get());
    } catch (py::PythonError& error) {
        error.restore();
        if (!PyErr_ExceptionMatches(PyExc_Exception) || PyErr_ExceptionMatches(PyExc_MemoryError))
            throw py::PythonError();
        PyObject* value = py::take_error();
        PyErr_Format(PyExc_TypeError, "%s: `%s` and `%s`", kSubHead, py::type_name(Py_TYPE(self)),
                     py::type_name(Py_TYPE(other)));
        PyObject* new_value = py::take_error();
        PyException_SetContext(new_value, value);  // steals the original
        py::set_error(new_value);
        throw py::PythonError();
    }
}

// `__rsub__`: other - self as (-self) + other, the sum looked up by attribute.
py::Ref reflected_sub(PyObject* self, PyObject* other) {
    py::Ref negated = negate(self);
    if (exact_scalar(negated.get())) return forward_add(negated.get(), other);
    return call_method(negated.get(), cached().s_add, other);
}

bool exact_matrix(PyObject* o) {
    PyTypeObject* t = Py_TYPE(o);
    return t == &mvar_class.type || t == &mlinexpr_class.type || t == &mquadexpr_class.type;
}

// The reflected step of + and *: `b.__add__(a)` by attribute, the module's own classes directly (a temporary of
// theirs then keeps its one reference, which lets the operation write over it).
py::Ref reflected(PyObject* self, PyObject* other, PyObject* name, py::Ref (*forward)(PyObject*, PyObject*)) {
    if (exact_scalar(self) || exact_matrix(self)) return forward(self, other);
    return call_method(self, name, other);
}

PyObject* nb_add(PyObject* left, PyObject* right) {
    if (is_operand(left)) return py::entry([&] { return forward_add(left, right); });
    if (is_operand(right)) return py::entry([&] { return reflected(right, left, cached().s_add, forward_add); });
    Py_RETURN_NOTIMPLEMENTED;
}

PyObject* nb_subtract(PyObject* left, PyObject* right) {
    if (is_operand(left)) return py::entry([&] { return forward_sub(left, right); });
    // Never `right.__rsub__` by name: that is the slot wrapper of this very function (a Python subclass that
    // overrides __rsub__ has its own slot and does not come here).
    if (is_operand(right)) return py::entry([&] { return reflected_sub(right, left); });
    Py_RETURN_NOTIMPLEMENTED;
}

PyObject* nb_multiply(PyObject* left, PyObject* right) {
    if (is_operand(left)) return py::entry([&] { return forward_mul(left, right); });
    if (is_operand(right)) return py::entry([&] { return reflected(right, left, cached().s_mul, forward_mul); });
    Py_RETURN_NOTIMPLEMENTED;
}

PyObject* nb_true_divide(PyObject* left, PyObject* right) {
    if (!is_operand(left)) Py_RETURN_NOTIMPLEMENTED;
    return py::entry([&] {
        const double value = to_float(right);
        if (value == 0.0) py::raise(PyExc_ZeroDivisionError, "float division");
        py::Ref reciprocal = py::check(PyFloat_FromDouble(1.0 / value));
        return reflected(left, reciprocal.get(), cached().s_mul, forward_mul);
    });
}

PyObject* nb_power(PyObject* left, PyObject* right, PyObject*) {
    if (!is_operand(left)) Py_RETURN_NOTIMPLEMENTED;
    return py::entry([&]() -> py::Ref {
        if (py::check_status(PyObject_RichCompareBool(right, cached().two, Py_NE))) {
            py::Ref message = py::check(PyUnicode_FromFormat("`%s` can only be raised to a power of two",
                                                             py::type_name(Py_TYPE(left))));
            raise_quorvex_message(message.get());
        }
        switch (own_kind(left)) {
            case Kind::v:
                return v_mul_v(left, left);
            case Kind::l:
                return l_mul_l(left, left);
            case Kind::mv:
            case Kind::ml:
                return matrix_mul(left, own_kind(left), left);
            default:
                py::raise_format(PyExc_TypeError, "unsupported operand type(s) for ** or pow(): `%s` and 'int'",
                                 py::type_name(Py_TYPE(left)));
        }
    });
}

PyObject* nb_negative(PyObject* self) {
    return py::entry([&] { return negate(self); });
}

py::Ref forward_matmul(PyObject* self, PyObject* other) {
    switch (own_kind(self)) {
        case Kind::mv:
            return mv_matmul_o(self, other);
        case Kind::ml:
            return ml_matmul_o(self, other);
        case Kind::mq:
            return mq_matmul_o(self, other);
        default:
            raise_operands(kMatmulHead, self, other);
    }
}

py::Ref reflected_matmul(PyObject* self, PyObject* other) {
    if (is_arraylike(other, true)) return a_matmul_o(other, self);
    switch (own_kind(other)) {
        case Kind::mv:
        case Kind::ml:
        case Kind::mq:
            return forward_matmul(other, self);
        default:
            raise_operands(kMatmulHead, other, self);
    }
}

PyObject* nb_matrix_multiply(PyObject* left, PyObject* right) {
    if (is_operand(left)) return py::entry([&] { return forward_matmul(left, right); });
    if (is_operand(right)) return py::entry([&] { return reflected_matmul(right, left); });
    Py_RETURN_NOTIMPLEMENTED;
}

// `==`: a scalar gives the range form of self - other at 0; a two-element array-like a range on self itself; a handle
// other than a variable is left to identity (NotImplemented).
py::Ref equality(PyObject* self, PyObject* other) {
    if (is_var(self) && is_var(other)) return handle_equality(self, other);
    // Between two scalar operands numpy would wrap `other` in a 0-d array only to unwrap it in the subtraction.
    if ((exact_scalar(self) && exact_scalar(other)) || is_scalar(other)) {
        py::Ref difference = py::check(PyNumber_Subtract(self, other));
        return tempconstr_new(difference.get(), cached().zero_int, cached().zero_int);
    }
    // Other handles compare by identity, as they do among themselves: `c in [x, c]` must not build a constraint.
    HandleKind handle;
    if (!is_var(other) && handle_kind(other, &handle)) return py::Ref::borrow(Py_NotImplemented);
    const Kind kind = own_kind(self);
    if ((kind == Kind::v || kind == Kind::l || kind == Kind::q) && is_arraylike(other)) {
        const Py_ssize_t n = PyObject_Length(other);
        if (n < 0) throw py::PythonError();
        if (n != 2) py::raise(PyExc_ValueError, "`=` expect an array with 2 elements: [ LHS, RHS ]");
        py::Ref lower = py::check(PySequence_GetItem(other, 0));
        py::Ref upper = py::check(PySequence_GetItem(other, 1));
        return tempconstr_new(self, lower.get(), upper.get());
    }
    py::Ref array = py::check(PyObject_CallOneArg(cached().asarray, other));
    py::Ref difference = py::check(PyNumber_Subtract(self, array.get()));
    return tempconstr_new(difference.get(), cached().zero_int, cached().zero_int);
}

PyObject* operand_richcompare(PyObject* self, PyObject* other, int op) {
    switch (op) {
        case Py_LE:
            return py::entry([&] { return tempconstr_new(self, Py_None, other); });
        case Py_GE:
            return py::entry([&] { return tempconstr_new(self, other, Py_None); });
        case Py_EQ:
            return py::entry([&] { return equality(self, other); });
        case Py_NE:
            return py::entry([&] {
                py::Ref result = equality(self, other);
                if (result.get() == Py_NotImplemented) return result;
                return py::Ref::borrow(tempconstr_truth(result.get()) ? Py_False : Py_True);
            });
        default:
            Py_RETURN_NOTIMPLEMENTED;
    }
}

Py_hash_t operand_hash(PyObject* self) {
    if (!is_var(self)) {
        PyErr_Format(PyExc_TypeError, "unsupported operand type(s) for hash(): `%s`", py::type_name(Py_TYPE(self)));
        return -1;
    }
    return handle_hash(self);
}

PyObject* rsub(PyObject* self, PyObject* other) {
    return py::entry([&] { return reflected_sub(self, other); });
}

PyObject* rmatmul(PyObject* self, PyObject* other) {
    return py::entry([&] { return reflected_matmul(self, other); });
}

PyMethodDef operand_methods[] = {
    {"__radd__", reflected_add_method, METH_O, nullptr},
    {"__rsub__", rsub, METH_O, nullptr},
    {"__rmul__", reflected_mul_method, METH_O, nullptr},
    {"__rmatmul__", rmatmul, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyNumberMethods operand_number = [] {
    PyNumberMethods m{};
    m.nb_add = nb_add;
    m.nb_subtract = nb_subtract;
    m.nb_multiply = nb_multiply;
    m.nb_true_divide = nb_true_divide;
    m.nb_power = nb_power;
    m.nb_negative = nb_negative;
    m.nb_matrix_multiply = nb_matrix_multiply;
    return m;
}();

void configure(PyTypeObject& t) {
    t.tp_as_number = &operand_number;
    t.tp_richcompare = operand_richcompare;
    t.tp_hash = operand_hash;
    t.tp_methods = operand_methods;
    t.tp_new = PyType_GenericNew;
}

}  // namespace

ClassDef operand_class{"quorvexpy.Operand", Listing::plain, nullptr, configure};

}  // namespace qvx
