// The scalar half of the dispatch family: `v_add_o`, `l_add_o`, `q_add_o`, `v_mul_o`, `l_mul_o`, `q_mul_o` and their
// pair functions. Sums of two scalar operands go through the summing engine; products build term by term.
#include "expr/dispatch.hpp"
#include "terms/list.hpp"

#include <algorithm>

namespace qvx {

namespace {

constexpr const char* kAddHead = "unsupported operand type(s) for +";
constexpr const char* kMulHead = "unsupported operand type(s) for *";

// `_a` pairs: the array-like on the left of every cell, wrapped by `new` of the pair's own matrix class.
py::Ref array_pair(PyObject* self, PyObject* other, bool quadratic, bool product) {
    const char* head = product ? kMulHead : kAddHead;
    refuse_self_wrapping(head, self, other);
    py::Ref make = matrix_new(quadratic);
    py::Ref cells = product ? npmul(other, self) : npadd(other, self);
    return py::check(PyObject_CallOneArg(make.get(), cells.get()));
}

// Term i of a LinExpr, the variable held: reading a variable's index may run Python code of a subclass.
struct Term {
    double coeff;
    py::Ref var;
};

Term term_at(LinExprObject* e, Py_ssize_t i) {
    py::Ref var = py::Ref::borrow(list_at(e->vars_, i));
    return {to_float(list_at(e->coeffs_, i)), std::move(var)};
}

py::Ref l_mul_v(PyObject* self, PyObject* other) {
    require_initialised(self);
    py::Ref q = quadexpr_new();
    LinExprObject* e = as_linexpr(self);
    const Py_ssize_t n = term_count(self);
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Term term = term_at(e, i);
        quadexpr_addterm(q.get(), term.coeff, term.var.get(), other);
    }
    linexpr_addterm(as_quadexpr(q.get())->lin_, e->constant_, other);
    return q;
}

}  // namespace

py::Ref add_dispatch(PyObject* self, Kind kind, PyObject* other) {
    if (kind >= Kind::mv) return matrix_add(self, kind, other);
    const Kind other_is = other_kind(other);
    switch (other_is) {
        case Kind::n: {
            py::Ref number = py::check(PyFloat_FromDouble(to_float(other)));
            return sum_two(self, number.get());
        }
        case Kind::a:
            return array_pair(self, other, kind == Kind::q, false);
        case Kind::v:
        case Kind::l:
        case Kind::q:
            return other_is > kind ? sum_two(other, self) : sum_two(self, other);
        case Kind::mv:
        case Kind::ml:
        case Kind::mq:
            return matrix_add_scalar(other, other_is, self);
        case Kind::none:
            break;
    }
    raise_operands(kAddHead, self, other);
}

py::Ref mul_dispatch(PyObject* self, Kind kind, PyObject* other) {
    if (kind >= Kind::mv) return matrix_mul(self, kind, other);
    const Kind other_is = other_kind(other);
    if (other_is == Kind::n) return number_product(self, kind, to_float(other));
    if (other_is == Kind::a) return array_pair(self, other, kind == Kind::q, true);
    if (kind != Kind::q) {
        // Degree above 2 (anything times a quadratic operand) has no pair and ends in the TypeError.
        switch (other_is) {
            case Kind::v:
                return kind == Kind::v ? v_mul_v(self, other) : l_mul_v(self, other);
            case Kind::l:
                return kind == Kind::v ? l_mul_v(other, self) : l_mul_l(self, other);
            case Kind::mv:
            case Kind::ml:
                return matrix_mul_scalar(other, self);
            default:
                break;
        }
    }
    raise_operands(kMulHead, self, other);
}

py::Ref number_product(PyObject* self, Kind kind, double value) {
    if (kind == Kind::v) {
        py::Ref e = linexpr_new();
        linexpr_addterm(e.get(), value, self);
        return e;
    }
    if (kind == Kind::l) {
        const bool exact = Py_IS_TYPE(self, linexpr_type()) && as_linexpr(self)->coeffs_;
        // The scaled terms go straight into vectors of their own: adding to the product later copies nothing.
        if (exact && value != 0.0 && value != 1.0) return scaled_linear(self, value);
        py::Ref e = linexpr_new(0.0, exact ? std::max(2, list_size(as_linexpr(self)->coeffs_)) : 2);
        linexpr_addexpr(e.get(), value, self);
        return e;
    }
    py::Ref q = quadexpr_new();
    quadexpr_addexpr(q.get(), value, self);
    return q;
}

py::Ref v_mul_v(PyObject* self, PyObject* other) {
    py::Ref q = quadexpr_new();
    quadexpr_addterm(q.get(), 1.0, self, other);
    return q;
}

py::Ref l_mul_l(PyObject* self, PyObject* other) {
    require_initialised(self);
    require_initialised(other);
    py::Ref q = quadexpr_new();
    LinExprObject* a = as_linexpr(self);
    LinExprObject* b = as_linexpr(other);
    const double c1 = a->constant_;
    const double c2 = b->constant_;
    py::Ref product = py::check(PyFloat_FromDouble(c2 * c1));
    call_method(q.get(), cached().s_addConstant, product.get());
    PyObject* lin = as_quadexpr(q.get())->lin_;
    const Py_ssize_t n = term_count(self);
    const Py_ssize_t m = term_count(other);
    if (c1 != 0.0) {
        for (Py_ssize_t j = 0; j < m; ++j) {
            const Term bj = term_at(b, j);
            linexpr_addterm(lin, c1 * bj.coeff, bj.var.get());
        }
    }
    if (c2 != 0.0) {
        for (Py_ssize_t i = 0; i < n; ++i) {
            const Term ai = term_at(a, i);
            linexpr_addterm(lin, c2 * ai.coeff, ai.var.get());
        }
    }
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Term ai = term_at(a, i);
        for (Py_ssize_t j = 0; j < m; ++j) {
            const Term bj = term_at(b, j);
            quadexpr_addterm(q.get(), ai.coeff * bj.coeff, ai.var.get(), bj.var.get());
        }
    }
    return q;
}

}  // namespace qvx
