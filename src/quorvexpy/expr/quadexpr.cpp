// QuadExpr: quadratic terms (coefficient, first variable, second variable) over a linear part `lin_`.
#include "expr/support.hpp"
#include "py/args.hpp"
#include "expr/text.hpp"
#include "base/numpy_api.hpp"
#include "base/real_numbers.hpp"
#include "classes/doc_text.hpp"
#include "py/compat.hpp"
#include "terms/list.hpp"
#include "classes/classes.hpp"

#include <vector>

namespace qvx {

namespace {

QuadExprObject* quad(PyObject* self) {
    // Every entry point reaches the object through this, so an instance whose __init__ has not run
    // is rejected before any list or lin_ is read.
    require_initialised(self);
    return as_quadexpr(self);
}

// True only for the exact QuadExpr class. repr uses it to skip the Python-level __str__ call.
bool exact(PyObject* self) { return Py_IS_TYPE(self, &quadexpr_class.type); }

// Hands back the field without a new reference, so callers use it only while self is alive.
PyObject* lin_of(PyObject* self) { return quad(self)->lin_; }

void reset(PyObject* self, py::Ref lin) {
    // Takes ownership of lin; the three lists start empty. Py_XSETREF covers fields still null on
    // first init, and a repeated __init__ drops earlier terms.
    QuadExprObject* q = as_quadexpr(self);
    py::Ref coeffs = list_new();
    py::Ref vars1 = list_new();
    py::Ref vars2 = list_new();
    Py_XSETREF(q->coeffs_, coeffs.release());
    Py_XSETREF(q->vars1_, vars1.release());
    Py_XSETREF(q->vars2_, vars2.release());
    Py_XSETREF(q->lin_, lin.release());
}

py::Ref linexpr_of(PyObject* arg) {
    // LinExpr(arg) serves two purposes: converting a non-QuadExpr argument, and making a separate
    // copy of a source's linear part.
    return py::check(PyObject_CallOneArg(reinterpret_cast<PyObject*>(linexpr_type()), arg));
}

int quadexpr_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    // None gives an empty expression. A QuadExpr gives a separate copy of its three lists and its
    // linear part. Anything else becomes the linear part through LinExpr(expr), so conversion
    // errors come from LinExpr.
    return py::entry_status([&] {
        static const py::Signature* signature = new py::Signature("expr");
        static PyObject* defaults = py::check(Py_BuildValue("(O)", Py_None)).release();
        PyObject* expr;
        signature->bind_call("__init__", args, kwargs, defaults, nullptr, &expr);
        // reset runs first so every field exists even when a later step raises.
        reset(self, linexpr_new());
        if (expr == Py_None) return;
        if (!is_quadexpr(expr)) {
            Py_SETREF(as_quadexpr(self)->lin_, linexpr_of(expr).release());
            return;
        }
        QuadExprObject* source = quad(expr);
        QuadExprObject* q = as_quadexpr(self);
        py::Ref coeffs = list_copy(source->coeffs_);
        py::Ref vars1 = list_copy(source->vars1_);
        py::Ref vars2 = list_copy(source->vars2_);
        py::Ref lin = linexpr_of(source->lin_);
        Py_SETREF(q->coeffs_, coeffs.release());
        Py_SETREF(q->vars1_, vars1.release());
        Py_SETREF(q->vars2_, vars2.release());
        Py_SETREF(q->lin_, lin.release());
    });
}

int quadexpr_traverse(PyObject* self, visitproc visit, void* arg) {
    // Reports all four owned fields, so reference cycles through them can be collected.
    QuadExprObject* q = as_quadexpr(self);
    Py_VISIT(q->coeffs_);
    Py_VISIT(q->vars1_);
    Py_VISIT(q->vars2_);
    Py_VISIT(q->lin_);
    return 0;
}

int quadexpr_clear(PyObject* self) {
    QuadExprObject* q = as_quadexpr(self);
    Py_CLEAR(q->coeffs_);
    Py_CLEAR(q->vars1_);
    Py_CLEAR(q->vars2_);
    Py_CLEAR(q->lin_);
    return 0;
}

void quadexpr_dealloc(PyObject* self) {
    // Untracking comes before clearing so the collector never visits a half-cleared object.
    PyObject_GC_UnTrack(self);
    quadexpr_clear(self);
    Py_TYPE(self)->tp_free(self);
}

// The elements of a sequence argument of addTerms, read in full before anything is appended.
std::vector<py::Ref> elements(PyObject* seq, Py_ssize_t expected) {
    // Accepts a list, tuple, ndarray or this library's List type; any other type raises TypeError
    // naming the type.
    if (!(PyList_Check(seq) || PyTuple_Check(seq) || PyArray_Check(seq) || PyObject_TypeCheck(seq, &list_class.type)))
        py::raise_format(PyExc_TypeError, "unsupport operation +=: `List` and `%s`", py::type_name(Py_TYPE(seq)));
    const Py_ssize_t n = PyObject_Length(seq);
    if (n < 0) throw py::PythonError();
    // expected = -1 turns the check off; that is how coeffs sets the length. vars and vars2 must
    // then match it: coeffs of 2 with vars of 3 raises before anything is appended.
    if (expected >= 0 && n != expected)
        py::raise(PyExc_ValueError, "coeffs, vars and vars2 must have the same length");
    std::vector<py::Ref> items;
    items.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::Ref index = py::check(PyLong_FromSsize_t(i));
        items.push_back(py::check(PyObject_GetItem(seq, index.get())));
    }
    return items;
}

void add_terms(PyObject* self, PyObject* coeffs, PyObject* vars, PyObject* vars2) {
    QuadExprObject* q = quad(self);
    // Without vars2 the terms are linear, and lin_'s addTerms handles them in full.
    if (vars2 == Py_None) {
        call_method(q->lin_, cached().s_addTerms, coeffs, vars);
        return;
    }
    if (is_term_sequence(coeffs)) {
        // The three Lists must stay the same length: everything is read and checked before the first append.
        const std::vector<py::Ref> cs = elements(coeffs, -1);
        const std::vector<py::Ref> v1 = elements(vars, static_cast<Py_ssize_t>(cs.size()));
        const std::vector<py::Ref> v2 = elements(vars2, static_cast<Py_ssize_t>(cs.size()));
        // Sequence elements are appended as given: no Var check, no zero skip and no reordering of
        // the pair. The single-term path does all three through quadexpr_addterm.
        for (std::size_t i = 0; i < cs.size(); ++i) {
            list_add(q->coeffs_, cs[i].get());
            list_add(q->vars1_, v1[i].get());
            list_add(q->vars2_, v2[i].get());
        }
        return;
    }
    if (!is_var(vars)) raise_quorvex_message("Expect a var");
    // A zero coefficient returns before vars2 is checked, so vars2 is not inspected in that case.
    if (equals_zero(coeffs)) return;
    if (!is_var(vars2)) raise_quorvex_message("Expect a var");
    quadexpr_addterm(self, to_float(coeffs), vars, vars2);
}

// Calls the method named by name on the linear part with no arguments.
py::Ref lin_call(PyObject* self, PyObject* name) { return call_method(lin_of(self), name); }

PyObject* quadexpr_str(PyObject* self) {
    // Terms print in stored order with each variable's VarName. square is true when both variables
    // share a handle, so term_to_str can write a square term from one name.
    return py::entry([&] {
        QuadExprObject* q = quad(self);
        std::string s;
        const Py_ssize_t n = term_count(self);
        for (Py_ssize_t i = 0; i < n; ++i) {
            py::Ref coeff = py::Ref::borrow(list_at(q->coeffs_, i));
            py::Ref var1 = py::Ref::borrow(list_at(q->vars1_, i));
            py::Ref var2 = py::Ref::borrow(list_at(q->vars2_, i));
            py::Ref name1 = handle_name(var1.get(), cached().s_VarName);
            py::Ref name2 = handle_name(var2.get(), cached().s_VarName);
            const bool square = same_handle(var1.get(), var2.get());
            term_to_str(s, coeff.get(), name1.get(), name2.get(), square);
        }
        append_linear_part(s, linear_body(q->lin_));
        return frame_terms("QuadExpr", s);
    });
}

PyObject* quadexpr_repr(PyObject* self) {
    if (exact(self)) return quadexpr_str(self);
    return py::entry([&] { return call_method(self, cached().s_str); });
}

void add_expr_checked(PyObject* self, PyObject* expr, PyObject* mult) {
    // A LinExpr goes into the linear part scaled by mult; a QuadExpr goes through
    // quadexpr_addexpr. Any other type raises TypeError naming it. mult is converted to double
    // inside each accepted branch.
    if (is_linexpr(expr)) {
        linexpr_addexpr(lin_of(self), py::to_double(mult), expr);
    } else if (is_quadexpr(expr)) {
        quadexpr_addexpr(self, py::to_double(mult), expr);
    } else {
        py::raise_format(PyExc_TypeError, "Argument `expr` cannot be %S type",
                         reinterpret_cast<PyObject*>(Py_TYPE(expr)));
    }
}

PyObject* quadexpr_iadd(PyObject* self, PyObject* other) {
    // A QuadExpr operand is merged whole. Others are offered to the linear part, and a false
    // return there means the operand is unsupported.
    return py::entry([&] {
        if (is_quadexpr(other)) {
            quadexpr_addexpr(self, 1.0, other);
        } else if (!add_to_linear_part(lin_of(self), other)) {
            raise_operands("unsupport operation +=", self, other);
        }
        return py::Ref::borrow(self);
    });
}

// subtract_in_place receives quadexpr_iadd as its adding step.
PyObject* quadexpr_isub(PyObject* self, PyObject* other) { return subtract_in_place(self, other, quadexpr_iadd); }

PyObject* quadexpr_imul(PyObject* self, PyObject* other) {
    return py::entry([&] {
        QuadExprObject* q = quad(self);
        if (!is_number(other)) raise_operands("unsupport operation *=", self, other);
        // The new coefficients go to a copy until the linear part has taken the factor too: a number one of them
        // refuses leaves the expression as it was; a complex one is refused before any is formed.
        py::Ref factor = real_value(other);
        py::Ref coeffs = list_copy(q->coeffs_);
        list_multiply_right(coeffs.get(), factor.get());
        py::Ref lin = py::check(PyNumber_InPlaceMultiply(q->lin_, factor.get()));
        Py_SETREF(q->coeffs_, coeffs.release());
        Py_SETREF(q->lin_, lin.release());
        return py::Ref::borrow(self);
    });
}

// Members --------------------------------------------------------------------------------------------------------

py::Ref m_add(const py::Call& call) {
    // Called only to reject an uninitialised self before add_expr_checked runs.
    quad(call[0]);
    add_expr_checked(call[0], call[1], call[2]);
    return py::Ref::borrow(Py_None);
}

py::Ref m_add_constant(const py::Call& call) {
    // Converted to float before the linear part is touched, so a non-numeric argument leaves it
    // unchanged.
    py::Ref c = py::check(PyNumber_Float(call[1]));
    call_method(lin_of(call[0]), cached().s_addConstant, c.get());
    return py::Ref::borrow(Py_None);
}

py::Ref m_get_constant(const py::Call& call) { return lin_call(call[0], cached().s_getConstant); }

py::Ref m_add_terms(const py::Call& call) {
    add_terms(call[0], call[1], call[2], call[3]);
    return py::Ref::borrow(Py_None);
}

py::Ref m_clear(const py::Call& call) {
    QuadExprObject* q = quad(call[0]);
    // The linear part is cleared first, then the three term lists.
    lin_call(call[0], cached().s_clear);
    list_clear(q->coeffs_);
    list_clear(q->vars1_);
    list_clear(q->vars2_);
    return py::Ref::borrow(Py_None);
}

py::Ref m_copy(const py::Call& call) {
    // The copy is made by calling the type on self, which runs the QuadExpr branch of __init__.
    return py::check(PyObject_CallOneArg(reinterpret_cast<PyObject*>(quadexpr_type()), call[0]));
}

template <std::size_t Field>
py::Ref m_item(const py::Call& call) {
    // Field counts PyObject* members from coeffs_: 0 is coeffs_, and 1 and 2 read the two members
    // laid out after it.
    PyObject* const* lists = &quad(call[0])->coeffs_;
    return py::Ref::borrow(list_at(lists[Field], py::to_int(call[1])));
}

// Returns the live linear part, not a copy.
py::Ref m_get_lin_expr(const py::Call& call) { return py::Ref::borrow(lin_of(call[0])); }

py::Ref m_get_value(const py::Call& call) {
    // Result is the linear value plus the sum of coeff·x1·x2 over the terms, using each variable's
    // X attribute. A term 2·x·y with x = 3 and y = 4 adds 24, and a square term 2·x·x with x = 3
    // adds 18.
    PyObject* self = call[0];
    QuadExprObject* q = quad(self);
    static PyObject* get_value = py::check(PyUnicode_InternFromString("getValue")).release();
    py::Ref value = call_method(q->lin_, get_value);
    const Py_ssize_t n = term_count(self);
    // With no quadratic terms the linear value is returned as is, and no X attribute is read.
    if (n == 0) return value;
    py::Ref x_name = qvx_attr_name("X");
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::Ref coeff = py::Ref::borrow(list_at(q->coeffs_, i));
        py::Ref var1 = py::Ref::borrow(list_at(q->vars1_, i));
        py::Ref var2 = py::Ref::borrow(list_at(q->vars2_, i));
        py::Ref x1 = call_method(var1.get(), cached().s_getAttr, x_name.get());
        py::Ref partial = py::check(PyNumber_Multiply(coeff.get(), x1.get()));
        py::Ref x2 = call_method(var2.get(), cached().s_getAttr, x_name.get());
        py::Ref term = py::check(PyNumber_Multiply(partial.get(), x2.get()));
        value = py::check(PyNumber_Add(value.get(), term.get()));
    }
    return value;
}

py::Ref m_remove(const py::Call& call) {
    PyObject* self = call[0];
    PyObject* item = call[1];
    QuadExprObject* q = quad(self);
    if (PyLong_Check(item)) {
        // A position removes one quadratic term from all three lists; the linear part is
        // untouched.
        for (PyObject* list : {q->coeffs_, q->vars1_, q->vars2_}) list_remove(list, item);
        return py::Ref::borrow(Py_None);
    }
    if (!is_var(item)) py::raise(PyExc_TypeError, "Argument `item` should be an integer or Var");
    // Collects every term that uses item as either variable. For terms x*y, y*y, x*x and item y
    // this gives [0, 1]; the three lists lose those positions together, and the linear terms of
    // item are removed afterwards.
    py::Ref positions = py::check(PyList_New(0));
    const Py_ssize_t n = term_count(self);
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::Ref var1 = py::Ref::borrow(list_at(q->vars1_, i));
        py::Ref var2 = py::Ref::borrow(list_at(q->vars2_, i));
        if (!same_handle(var1.get(), item) && !same_handle(var2.get(), item)) continue;
        py::Ref position = py::check(PyLong_FromSsize_t(i));
        py::check_status(PyList_Append(positions.get(), position.get()));
    }
    // The size test skips list_remove when no term uses item.
    if (PyList_GET_SIZE(positions.get()) > 0)
        for (PyObject* list : {q->coeffs_, q->vars1_, q->vars2_}) list_remove(list, positions.get());
    static PyObject* remove_name = py::check(PyUnicode_InternFromString("remove")).release();
    call_method(q->lin_, remove_name, item);
    return py::Ref::borrow(Py_None);
}

py::Ref m_size(const py::Call& call) { return py::check(PyLong_FromLong(list_size(quad(call[0])->coeffs_))); }

PyNumberMethods quadexpr_number = [] {
    // Only the in-place slots are set here.
    PyNumberMethods m{};
    m.nb_inplace_add = quadexpr_iadd;
    m.nb_inplace_subtract = quadexpr_isub;
    m.nb_inplace_multiply = quadexpr_imul;
    return m;
}();

void configure(PyTypeObject& t) {
    t.tp_basicsize = sizeof(QuadExprObject);
    t.tp_flags |= Py_TPFLAGS_HAVE_GC;
    t.tp_init = quadexpr_init;
    t.tp_traverse = quadexpr_traverse;
    t.tp_clear = quadexpr_clear;
    t.tp_dealloc = quadexpr_dealloc;
    t.tp_str = quadexpr_str;
    t.tp_repr = quadexpr_repr;
    t.tp_as_number = &quadexpr_number;
    t.tp_doc = "Quadratic expression: a sum of coefficient times variable times variable terms over a linear part.";
}

void bind(ClassBinder& b) {
    b.undocument_slots();
    // Defaults tuples: mult = 1.0 for add, and vars2 = None for addTerms.
    py::Ref one = py::check(Py_BuildValue("(d)", 1.0));
    py::Ref none = py::check(Py_BuildValue("(O)", Py_None));
    set_doc(b.method({"add", "self, expr, mult", m_add}, one.get()),
            {"add(expr, mult=1.0)", "Add a linear or quadratic expression times a multiplier.",
             "expr: the expression to add.\nmult: the multiplier, 1.0 by default.", "quadexpr.add(x * y, 2.0)"});
    set_doc(b.method({"addConstant", "self, c", m_add_constant}),
            {"addConstant(c)", "Add a constant to the expression.", "c: the constant."});
    set_doc(b.method({"getConstant", "self", m_get_constant}),
            {"getConstant()", "Obtain the constant of the expression."});
    set_doc(b.method({"addTerms", "self, coeffs, vars, vars2", m_add_terms}, none.get()),
            {"addTerms(coeffs, vars, vars2=None)", "Add linear or quadratic terms to the expression.",
             "coeffs: a coefficient or a list of coefficients.\nvars: a variable or a list of variables.\n"
             "vars2: the second variables of quadratic terms; None adds linear terms.",
             "quadexpr.addTerms([1.0, 2.0], [x, y], [y, y])"});
    set_doc(b.method({"clear", "self", m_clear}), {"clear()", "Remove every term and set the constant to 0."});
    set_doc(b.method({"copy", "self", m_copy}), {"copy()", "Obtain a copy of the expression."});
    set_doc(b.method({"getCoeff", "self, i", m_item<0>}),
            {"getCoeff(i)", "Obtain the coefficient of a quadratic term.", "i: the term position."});
    set_doc(b.method({"getVar1", "self, i", m_item<1>}),
            {"getVar1(i)", "Obtain the first variable of a quadratic term.", "i: the term position."});
    set_doc(b.method({"getVar2", "self, i", m_item<2>}),
            {"getVar2(i)", "Obtain the second variable of a quadratic term.", "i: the term position."});
    set_doc(b.method({"getLinExpr", "self", m_get_lin_expr}),
            {"getLinExpr()", "Obtain the linear part of the expression (not a copy)."});
    set_doc(b.method({"getValue", "self", m_get_value}),
            {"getValue()", "Obtain the value of the expression at the current solution."});
    set_doc(b.method({"remove", "self, item", m_remove}),
            {"remove(item)", "Remove the quadratic term at a position, or every term of a variable.",
             "item: a term position or a variable."});
    set_doc(b.method({"size", "self", m_size}), {"size()", "Obtain the number of quadratic terms."});
}

}  // namespace

// Unlike PsdExpr, this class names operand_class as its base type.
ClassDef quadexpr_class{"quorvexpy.QuadExpr", Listing::documented, &operand_class.type, configure, bind,
                        "QuadExpr(expr=None): a quadratic expression, empty, a copy of another one, or with the "
                        "linear part that LinExpr(expr) makes."};

py::Ref quadexpr_new() {
    // Allocates without running __init__. reset then gives empty lists and a new linear part, so
    // the object is usable at once.
    PyTypeObject* t = &quadexpr_class.type;
    py::Ref self = py::check(t->tp_alloc(t, 0));
    reset(self.get(), linexpr_new());
    return self;
}

void quadexpr_addterm(PyObject* self, double coeff, PyObject* var1, PyObject* var2) {
    // A zero coefficient adds nothing, and 1.0 reuses the cached one object. The pair is stored
    // with the lower handle_index first: addterm(2, y, x) with index(x) = 0 and index(y) = 5
    // stores (x, y). So x·y and y·x end up in the same order.
    if (coeff == 0.0) return;
    QuadExprObject* q = quad(self);
    py::Ref value = coeff == 1.0 ? py::Ref::borrow(cached().one) : py::check(PyFloat_FromDouble(coeff));
    const bool ordered = handle_index(var1) < handle_index(var2);
    list_add(q->coeffs_, value.get());
    list_add(q->vars1_, ordered ? var1 : var2);
    list_add(q->vars2_, ordered ? var2 : var1);
}

void quadexpr_addexpr(PyObject* self, double mult, PyObject* other) {
    // mult 0 returns before either part is touched.
    if (mult == 0.0) return;
    QuadExprObject* q = quad(self);
    QuadExprObject* source = quad(other);
    // With mult 1 the source lists are joined directly. Only a scaling needs a copy, which
    // list_imul then changes.
    py::Ref coeffs = py::Ref::borrow(source->coeffs_);
    py::Ref vars1 = py::Ref::borrow(source->vars1_);
    py::Ref vars2 = py::Ref::borrow(source->vars2_);
    // The linear part is merged first, scaled by mult inside linexpr_addexpr.
    linexpr_addexpr(q->lin_, mult, source->lin_);
    if (mult != 1.0) {
        coeffs = list_copy(source->coeffs_);
        list_imul(coeffs.get(), mult);
    }
    // Each joined list is new and replaces its field, rather than being appended into the current
    // list.
    py::Ref joined = list_join(q->coeffs_, coeffs.get());
    Py_SETREF(q->coeffs_, joined.release());
    joined = list_join(q->vars1_, vars1.get());
    Py_SETREF(q->vars1_, joined.release());
    joined = list_join(q->vars2_, vars2.get());
    Py_SETREF(q->vars2_, joined.release());
}

}  // namespace qvx
