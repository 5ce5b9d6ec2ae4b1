// The summing engine: one pass over the inputs, term references appended straight into the vectors of one new
// expression, lengths and constant set once at the end.
#include "expr/dispatch.hpp"
#include "expr/support.hpp"
#include "py/compat.hpp"
#include "terms/list.hpp"
#include "classes/classes.hpp"
#include "classes/functions.hpp"

#include <algorithm>
#include <utility>

namespace qvx {

namespace {

// The count a List really holds, whatever a subclass's size() reports.
std::int32_t own_count(PyObject* list) { return std::min(list_size(list), as_list(list)->list_->count); }

std::int32_t reported_size(PyObject* expr, bool exact) {
    if (exact) return list_size(as_linexpr(expr)->coeffs_);
    py::Ref n = call_method(expr, cached().s_size);
    const long value = PyLong_AsLong(n.get());
    if (value == -1 && PyErr_Occurred()) throw py::PythonError();
    return static_cast<std::int32_t>(std::clamp<long>(value, 0, INT32_MAX));
}

double reported_constant(PyObject* expr, bool exact, double k) {
    if (exact) return k + as_linexpr(expr)->constant_;
    py::Ref constant = call_method(expr, cached().s_getConstant);
    py::Ref base = py::check(PyFloat_FromDouble(k));
    py::Ref sum = py::check(PyNumber_Add(base.get(), constant.get()));
    return to_float(sum.get());
}

// Whether a sum may extend `first`'s vectors: an exact LinExpr of some terms at least (below that a fresh expression,
// one allocation, costs less than the shared Lists and the grown vectors, and it leaves `first`'s memory free to go),
// each List seeing all of its vector.
constexpr std::int32_t kExtendFrom = 16;

class Summer {
public:
    explicit Summer(std::int32_t reserve = 2) : lin_(linexpr_new(0.0, reserve)) {}
    // A sum that starts with the terms and constant of `first`, an exact LinExpr whose Lists see every entry of
    // their vectors: the sum's Lists share those vectors and append after them, so a chain `a + b + c ...` copies
    // no term. `first` keeps seeing only its own entries, and takes a copy of its own before it changes.
    static Summer extending(PyObject* first) {
        Summer summer(linexpr_sharing(first));
        summer.k_ = as_linexpr(first)->constant_;
        return summer;
    }

    // A sum that starts with `mult` times `first`, written into `first`'s own vectors (see sum_into). The constant
    // starts as the sum made afresh starts it: a longer `first` extended (see extending) keeps its constant as it is,
    // a shorter one adds it to 0.0, and a scaled one adds its scaled constant, so -0.0 comes out as it would there.
    static Summer reusing(PyObject* first, double mult) {
        Summer summer(py::Ref::borrow(first));
        LinExprObject* e = as_linexpr(first);
        if (mult == 1.0) {
            summer.k_ = list_size(e->coeffs_) >= kExtendFrom ? e->constant_ : 0.0 + e->constant_;
            return summer;
        }
        ObjectVector* coeffs = vector(e->coeffs_);
        for (std::int32_t i = 0; i < coeffs->count; ++i) {
            py::Ref scaled = scaled_coefficient(mult, coeffs->items[i]);
            Py_SETREF(coeffs->items[i], scaled.release());
        }
        summer.k_ += e->constant_ * mult + 0.0;
        return summer;
    }

    // Adds `t` (mult 1.0) or `mult * t` (see add_scaled).
    void add(PyObject* t, double mult) {
        if (mult == 1.0) return add(t);
        add_scaled(t, mult);
    }

    // Adds `mult` times `t`, an exact Var or initialised exact LinExpr, with the coefficients and constant that
    // `mult * t` would hold: the subtraction's right operand joins the sum without a negated copy of its own.
    void add_scaled(PyObject* t, double mult) {
        LinExprObject* sum = as_linexpr(lin_.get());
        if (Py_IS_TYPE(t, &var_class.type)) {
            py::Ref coeff = scaled_coefficient(mult, cached().one);
            objvec_push(vector(sum->coeffs_), coeff.get());
            objvec_push(vector(sum->vars_), t);
            return;
        }
        LinExprObject* e = as_linexpr(t);
        const std::int32_t n = std::min({list_size(e->coeffs_), own_count(e->coeffs_), own_count(e->vars_)});
        // A coefficient that is no float multiplies by its own code, which may shorten the expression meanwhile.
        std::int32_t i = 0;
        for (; i < n && i < own_count(e->coeffs_); ++i) {
            py::Ref scaled = scaled_coefficient(mult, vector(e->coeffs_)->items[i]);
            objvec_push(vector(sum->coeffs_), scaled.get());
        }
        objvec_extend(vector(sum->vars_), vector(e->vars_), 0, std::min(i, own_count(e->vars_)));
        k_ += e->constant_ * mult + 0.0;
    }

    void add(PyObject* t) {
        if (PyFloat_CheckExact(t)) {
            k_ += PyFloat_AS_DOUBLE(t);
        } else if (Py_IS_TYPE(t, &var_class.type)) {
            add_var(t);
        } else if (Py_IS_TYPE(t, linexpr_type())) {
            add_linear(t);
        } else if (is_quadexpr(t)) {
            add_quadratic(t);
        } else if (is_linexpr(t)) {
            add_linear(t);
        } else if (is_var(t)) {
            add_var(t);
        } else if (is_number(t)) {
            k_ += to_float(t);
        } else {
            py::raise_format(PyExc_TypeError, "bad type for quicksum: %s", py::type_name(Py_TYPE(t)));
        }
    }

    py::Ref finish() {
        LinExprObject* lin = as_linexpr(lin_.get());
        for (PyObject* list : {lin->coeffs_, lin->vars_}) as_list(list)->size_ = vector(list)->count;
        lin->constant_ = k_;
        if (!quad_) return std::move(lin_);
        QuadExprObject* q = as_quadexpr(quad_.get());
        for (PyObject* list : {q->coeffs_, q->vars1_, q->vars2_}) as_list(list)->size_ = vector(list)->count;
        Py_SETREF(q->lin_, lin_.release());
        return std::move(quad_);
    }

private:
    explicit Summer(py::Ref lin) : lin_(std::move(lin)) {}

    static ObjectVector* vector(PyObject* list) { return as_list(list)->list_; }

    void add_var(PyObject* t) {
        objvec_push(vector(as_linexpr(lin_.get())->coeffs_), cached().one);
        objvec_push(vector(as_linexpr(lin_.get())->vars_), t);
    }

    void add_linear(PyObject* t) {
        require_initialised(t);
        const bool exact = Py_IS_TYPE(t, linexpr_type());
        LinExprObject* e = as_linexpr(t);
        const std::int32_t n = std::min({reported_size(t, exact), own_count(e->coeffs_), own_count(e->vars_)});
        LinExprObject* sum = as_linexpr(lin_.get());
        objvec_extend(vector(sum->coeffs_), vector(e->coeffs_), 0, n);
        objvec_extend(vector(sum->vars_), vector(e->vars_), 0, n);
        k_ = reported_constant(t, exact, k_);
    }

    void add_quadratic(PyObject* t) {
        require_initialised(t);
        QuadExprObject* e = as_quadexpr(t);
        const bool exact = Py_IS_TYPE(t, quadexpr_type());
        const std::int32_t n = std::min(
            {reported_size(t, exact), own_count(e->coeffs_), own_count(e->vars1_), own_count(e->vars2_)});
        if (n > 0) {
            if (!quad_) quad_ = quadexpr_new();
            QuadExprObject* sum = as_quadexpr(quad_.get());
            objvec_extend(vector(sum->coeffs_), vector(e->coeffs_), 0, n);
            objvec_extend(vector(sum->vars1_), vector(e->vars1_), 0, n);
            objvec_extend(vector(sum->vars2_), vector(e->vars2_), 0, n);
        }
        if (!is_linexpr(e->lin_)) py::raise(PyExc_TypeError, "QuadExpr has no linear part");
        add_linear(e->lin_);
    }

    py::Ref lin_;
    py::Ref quad_;
    double k_ = 0.0;
};

py::Ref quicksum_function(const py::Call& call) { return quicksum(call[0]); }

}  // namespace

const ModuleFunction quicksum_module_function{
    "quicksum", "li", quicksum_function,
    "\n        SIGNATURE:\n            quicksum(li)\n        \n        PURPOSE:\n"
    "            Sum numbers, variables and expressions in one pass; faster than sum() or repeated +.\n"
    "        \n        ARGUMENTS:\n            li: an iterable of numbers, Var, LinExpr and QuadExpr objects.\n"
    "        \n        EXAMPLE:\n            expr = quicksum([x, 2 * y, 3])\n        "};

py::Ref quicksum(PyObject* li) {
    Summer summer;
    if (PyList_CheckExact(li) || PyTuple_CheckExact(li)) {
        // Read by position: the list may change under a subclass's size() or getConstant().
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(li); ++i) {
            py::Ref item = py::Ref::borrow(PySequence_Fast_GET_ITEM(li, i));
            summer.add(item.get());
        }
        return summer.finish();
    }
    py::Ref iterator = py::check(PyObject_GetIter(li));
    while (py::Ref item = py::Ref::steal(PyIter_Next(iterator.get()))) summer.add(item.get());
    if (PyErr_Occurred()) throw py::PythonError();
    return summer.finish();
}

namespace {
// The linear terms an operand brings to a sum, where that is known without running Python code.
std::int32_t linear_terms(PyObject* o) {
    if (Py_IS_TYPE(o, &var_class.type)) return 1;
    if (Py_IS_TYPE(o, linexpr_type()) && as_linexpr(o)->coeffs_) return list_size(as_linexpr(o)->coeffs_);
    return 0;
}

// The short route of the summing engine, for the two small operands of most cells of a matrix operation: the sum
// written straight into its vectors, with the terms, constant and room the engine would give it. It takes a Var as
// its one term (1.0, var), an exact LinExpr as the entries both its Lists see, and a float as a constant.
constexpr std::int32_t kShortTerms = 32;

enum class ShortForm { other, number, var, linear };

ShortForm short_form(PyObject* o) {
    if (PyFloat_CheckExact(o)) return ShortForm::number;
    if (Py_IS_TYPE(o, &var_class.type)) return ShortForm::var;
    if (Py_IS_TYPE(o, linexpr_type()) && as_linexpr(o)->coeffs_ && as_linexpr(o)->vars_) return ShortForm::linear;
    return ShortForm::other;
}

// Appends `mult` times `o` (of form `form`) to the vectors and adds its constant to `k`, as the engine does; false,
// the entries appended so far kept, where the vectors have no room for its terms or a coefficient is no float
// (multiplying it may run code). The operand is read here, after the sum was made: making it may have run code.
inline bool append_short(ObjectVector* coeffs, ObjectVector* vars, PyObject* o, ShortForm form, double mult,
                         double& k) {
    if (form == ShortForm::number) {
        k += PyFloat_AS_DOUBLE(o);
        return true;
    }
    if (form == ShortForm::var) {
        if (coeffs->count == coeffs->capacity || vars->count == vars->capacity) return false;
        PyObject* one = cached().one;
        coeffs->items[coeffs->count++] = mult == 1.0 ? Py_NewRef(one) : scaled_coefficient(mult, one).release();
        vars->items[vars->count++] = Py_NewRef(o);
        return true;
    }
    const LinExprObject* e = as_linexpr(o);
    const ObjectVector* from_coeffs = as_list(e->coeffs_)->list_;
    const ObjectVector* from_vars = as_list(e->vars_)->list_;
    const std::int32_t n = std::min({list_size(e->coeffs_), own_count(e->coeffs_), own_count(e->vars_)});
    if (coeffs->capacity - coeffs->count < n || vars->capacity - vars->count < n) return false;
    PyObject** to = coeffs->items + coeffs->count;
    if (mult == 1.0) {
        for (std::int32_t i = 0; i < n; ++i) to[i] = Py_NewRef(from_coeffs->items[i]);
        coeffs->count += n;
    } else {
        const Cached& shared = cached();
        for (std::int32_t i = 0; i < n; ++i) {
            PyObject* c = from_coeffs->items[i];
            if (!PyFloat_CheckExact(c)) return false;
            // A difference negates mostly the shared 1.0 and -1.0 of variables' terms: each is the other's product.
            if (mult == -1.0 && (c == shared.one || c == shared.minus_one_float)) {
                coeffs->items[coeffs->count++] = Py_NewRef(c == shared.one ? shared.minus_one_float : shared.one);
                continue;
            }
            coeffs->items[coeffs->count++] = scaled_coefficient(mult, c).release();
        }
    }
    to = vars->items + vars->count;
    for (std::int32_t i = 0; i < n; ++i) to[i] = Py_NewRef(from_vars->items[i]);
    vars->count += n;
    k = mult == 1.0 ? k + e->constant_ : k + (e->constant_ * mult + 0.0);
    return true;
}

// `first_mult * first + second_mult * second` (second may be null) by the short route; null, nothing made, where
// the engine itself must run: an operand of another form, a number scaled, a first operand the sum would extend, or
// more terms than one block holds.
py::Ref short_sum(PyObject* first, double first_mult, PyObject* second, double second_mult) {
    const ShortForm a = short_form(first), b = second ? short_form(second) : ShortForm::number;
    if (a == ShortForm::other || b == ShortForm::other || (a == ShortForm::number && first_mult != 1.0) ||
        (second && b == ShortForm::number && second_mult != 1.0))
        return {};
    if (a == ShortForm::linear && list_size(as_linexpr(first)->coeffs_) >= kExtendFrom) return {};
    const std::int32_t terms = linear_terms(first) + (second ? linear_terms(second) : 0);
    if (terms > kShortTerms) return {};
    py::Ref sum = linexpr_new(0.0, std::max(2, terms));
    LinExprObject* lin = as_linexpr(sum.get());
    ObjectVector* coeffs = as_list(lin->coeffs_)->list_;
    ObjectVector* vars = as_list(lin->vars_)->list_;
    double k = 0.0;
    if (!append_short(coeffs, vars, first, a, first_mult, k) ||
        (second && !append_short(coeffs, vars, second, b, second_mult, k)))
        return {};
    as_list(lin->coeffs_)->size_ = coeffs->count;
    as_list(lin->vars_)->size_ = vars->count;
    lin->constant_ = k;
    return sum;
}
}  // namespace

py::Ref scaled_linear(PyObject* operand, double mult) {
    if (py::Ref product = short_sum(operand, mult, nullptr, 0.0)) return product;
    Summer summer(std::max(2, linear_terms(operand)));
    summer.add_scaled(operand, mult);
    return summer.finish();
}

namespace {
bool extendable(PyObject* first) {
    if (!Py_IS_TYPE(first, linexpr_type()) || !as_linexpr(first)->coeffs_) return false;
    const LinExprObject* e = as_linexpr(first);
    const std::int32_t n = list_size(e->coeffs_);
    return n >= kExtendFrom && as_list(e->coeffs_)->list_->count == n && list_size(e->vars_) == n &&
           as_list(e->vars_)->list_->count == n;
}


// An operand whose addition runs no Python code: nothing can append to the shared vectors meanwhile.
bool plain_operand(PyObject* o) {
    return Py_IS_TYPE(o, &var_class.type) || Py_IS_TYPE(o, linexpr_type()) || PyFloat_CheckExact(o) ||
           PyLong_CheckExact(o);
}
}  // namespace

py::Ref sum_two(PyObject* first, PyObject* second, double first_mult, double second_mult) {
    if (first_mult == 1.0)
        if (py::Ref sum = short_sum(first, 1.0, second, second_mult)) return sum;
    if (first_mult == 1.0 && extendable(first) && plain_operand(second)) {
        Summer summer = Summer::extending(first);
        summer.add(second, second_mult);
        return summer.finish();
    }
    const std::int64_t terms = std::int64_t{linear_terms(first)} + linear_terms(second);
    Summer summer(static_cast<std::int32_t>(std::clamp<std::int64_t>(terms, 2, 1 << 16)));
    summer.add(first, first_mult);
    summer.add(second, second_mult);
    return summer.finish();
}

namespace {
// Whether `e` is an exact LinExpr whose terms only its one holder can reach: its Lists and their vectors are its own,
// and each List sees its whole vector.
bool own_storage(PyObject* e) {
    if (!Py_IS_TYPE(e, linexpr_type()) || Py_REFCNT(e) != 1) return false;
    const LinExprObject* lin = as_linexpr(e);
    for (PyObject* list : {lin->coeffs_, lin->vars_}) {
        if (!list || !Py_IS_TYPE(list, &list_class.type) || Py_REFCNT(list) != 1) return false;
        const ObjectVector* vector = as_list(list)->list_;
        if (vector->owners != 1 || vector->count != list_size(list)) return false;
    }
    return list_size(lin->coeffs_) == list_size(lin->vars_);
}
}  // namespace

py::Ref sum_into(PyObject* first, double first_mult, PyObject* second, double second_mult) {
    if (!own_storage(first) || (second && !plain_operand(second))) {
        return second ? sum_two(first, second, first_mult, second_mult) : scaled_linear(first, first_mult);
    }
    Summer summer = Summer::reusing(first, first_mult);
    if (second) summer.add(second, second_mult);
    return summer.finish();
}

}  // namespace qvx
