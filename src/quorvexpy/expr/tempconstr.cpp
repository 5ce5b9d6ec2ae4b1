// TempConstr: a constraint written down but not yet added to a model, as the comparisons and >> make it.
#include "expr/support.hpp"
#include "py/args.hpp"
#include "classes/classes.hpp"
#include "py/compat.hpp"

#include <algorithm>

namespace qvx {

namespace {

// The new value gets its reference before the old one is released, so setting a field to the
// object it already holds stays valid.
void set_field(PyObject*& field, PyObject* value) {
    Py_INCREF(value);
    Py_XSETREF(field, value);
}

// All three fields start as None and the truth as none. Construction through tempconstr_new then
// fills them.
PyObject* tempconstr_tp_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (!self) return nullptr;
    TempConstrObject* t = as_tempconstr(self);
    t->lhs_ = Py_NewRef(Py_None);
    t->rhs_ = Py_NewRef(Py_None);
    t->expr_ = Py_NewRef(Py_None);
    t->truth = TempConstrObject::Truth::none;
    return self;
}

// Visiting all three fields lets the collector find cycles that pass through the sides or the
// expression.
int tempconstr_traverse(PyObject* self, visitproc visit, void* arg) {
    TempConstrObject* t = as_tempconstr(self);
    Py_VISIT(t->lhs_);
    Py_VISIT(t->rhs_);
    Py_VISIT(t->expr_);
    return 0;
}

int tempconstr_clear(PyObject* self) {
    TempConstrObject* t = as_tempconstr(self);
    // Clearing leaves None, as the fields of a TempConstr() are.
    set_field(t->lhs_, Py_None);
    set_field(t->rhs_, Py_None);
    set_field(t->expr_, Py_None);
    return 0;
}

// The object is untracked before its fields are cleared, so the collector never visits it
// half-freed.
void tempconstr_dealloc(PyObject* self) {
    PyObject_GC_UnTrack(self);
    TempConstrObject* t = as_tempconstr(self);
    Py_CLEAR(t->lhs_);
    Py_CLEAR(t->rhs_);
    Py_CLEAR(t->expr_);
    Py_TYPE(self)->tp_free(self);
}

// Reads a field, with a null taken as None. dealloc leaves fields null, while clear leaves them
// None.
PyObject* field(PyObject* value) { return value ? value : Py_None; }

// Indents every line of the part's str by two spaces: "a\nb" becomes "  a\n  b".
py::Ref indented(PyObject* part) {
    py::Ref text = call_method(part, cached().s_str);
    static PyObject* newline = py::check(PyUnicode_FromString("\n")).release();
    static PyObject* newline_indent = py::check(PyUnicode_FromString("\n  ")).release();
    py::Ref lines = py::check(PyUnicode_Replace(text.get(), newline, newline_indent, -1));
    return py::check(PyUnicode_FromFormat("  %U", lines.get()));
}

PyObject* tempconstr_str(PyObject* self) {
    return py::entry([&] {
        TempConstrObject* t = as_tempconstr(self);
        // A null expr marks the indicator form made by >>, which prints its condition and body
        // each in parentheses.
        if (field(t->expr_) == Py_None) {
            py::Ref condition = indented(field(t->lhs_));
            py::Ref body = indented(field(t->rhs_));
            return py::check(PyUnicode_FromFormat("(\n%U\n) >> (\n%U\n)", condition.get(), body.get()));
        }
        py::Ref empty = py::check(PyUnicode_FromString(""));
        // Each part is formatted with an empty spec, so a part's own __format__ decides its text.
        py::Ref lhs = py::check(PyObject_Format(field(t->lhs_), empty.get()));
        py::Ref expr = py::check(PyObject_Format(field(t->expr_), empty.get()));
        py::Ref rhs = py::check(PyObject_Format(field(t->rhs_), empty.get()));
        return py::check(PyUnicode_FromFormat("TempConstr:\nlhs:\n----\n%U\nexpr:\n-----\n%U\nrhs:\n----\n%U",
                                              lhs.get(), expr.get(), rhs.get()));
    });
}

PyObject* tempconstr_repr(PyObject* self) {
    // The exact class prints directly. A subclass goes through __str__ by name, so an override
    // shows in repr too.
    if (Py_IS_TYPE(self, &tempconstr_class.type)) return tempconstr_str(self);
    return py::entry([&] { return call_method(self, cached().s_str); });
}

PyObject* tempconstr_rshift(PyObject* left, PyObject* right) {
    // Only a TempConstr on the left is handled; anything else gets NotImplemented so the other
    // operand's reflected shift can run.
    if (!is_tempconstr(left)) Py_RETURN_NOTIMPLEMENTED;
    return py::entry([&] {
        py::check_argument(right, &tempconstr_class.type, "other");
        // The result has expr None, the left side as condition in lhs and the right side as body
        // in rhs.
        return tempconstr_new(Py_None, left, right);
    });
}

int tempconstr_bool(PyObject* self) {
    // A raised error becomes the slot's -1 with the Python error set.
    return py::entry_point<int>(-1, [&] { return tempconstr_truth(self) ? 1 : 0; });
}

// The static method `new(expr, lhs, rhs)` builds through the same path as the operators, including
// the GC untracking.
py::Ref m_new(const py::Call& call) { return tempconstr_new(call[0], call[1], call[2]); }

// A condition "x == 0" or "x == 1" on one binary variable: the range form of x - value with both bounds 0.
bool is_binary_condition(PyObject* condition) {
    TempConstrObject* c = as_tempconstr(condition);
    // Both bounds must equal 0. A nonzero result from PyObject_RichCompareBool, an error's -1
    // included, is passed to check_status, which throws on the error.
    if (py::check_status(PyObject_RichCompareBool(field(c->lhs_), cached().zero_int, Py_NE))) return false;
    if (py::check_status(PyObject_RichCompareBool(field(c->rhs_), cached().zero_int, Py_NE))) return false;
    PyObject* expr = field(c->expr_);
    if (!is_linexpr(expr)) return false;
    py::Ref constant = call_method(expr, cached().s_getConstant);
    // `x == 0` is stored as x - 0 with constant 0, and `x == 1` as x - 1 with constant -1; any
    // other constant is refused.
    if (py::check_status(PyObject_RichCompareBool(constant.get(), cached().zero_int, Py_NE))) {
        constant = call_method(expr, cached().s_getConstant);
        if (py::check_status(PyObject_RichCompareBool(constant.get(), cached().minus_one, Py_NE))) return false;
    }
    py::Ref size = call_method(expr, cached().s_size);
    static PyObject* one_int = py::check(PyLong_FromLong(1)).release();
    // There must be exactly one term, and its coefficient must be 1.
    if (py::check_status(PyObject_RichCompareBool(size.get(), one_int, Py_NE))) return false;
    py::Ref coeff = call_method(expr, cached().s_getCoeff, cached().zero_int);
    if (py::check_status(PyObject_RichCompareBool(coeff.get(), one_int, Py_NE))) return false;
    py::Ref var = call_method(expr, cached().s_getVar, cached().zero_int);
    py::Ref vtype = py::check(PyObject_GetAttr(var.get(), cached().s_vtype));
    // vtype is compared with the bytes "B", so a str "B" would not match.
    static PyObject* binary = py::check(PyBytes_FromString("B")).release();
    return py::check_status(PyObject_RichCompareBool(vtype.get(), binary, Py_EQ)) == 1;
}

void configure(PyTypeObject& t) {
    // The number slots live in a static, because the type keeps a pointer to them for as long as
    // it exists.
    static PyNumberMethods number = [] {
        PyNumberMethods m{};
        m.nb_rshift = tempconstr_rshift;
        m.nb_bool = tempconstr_bool;
        return m;
    }();
    t.tp_basicsize = sizeof(TempConstrObject);
    // Instances are collected by the GC because the sides and the expression may reference back to
    // the constraint.
    t.tp_flags |= Py_TPFLAGS_HAVE_GC;
    t.tp_new = tempconstr_tp_new;
    t.tp_traverse = tempconstr_traverse;
    t.tp_clear = tempconstr_clear;
    t.tp_dealloc = tempconstr_dealloc;
    t.tp_str = tempconstr_str;
    t.tp_repr = tempconstr_repr;
    t.tp_as_number = &number;
    t.tp_doc = "A constraint made by a comparison (<=, >=, ==) or an indicator made by >>, not yet added to a model.";
}

void bind(ClassBinder& b) {
    b.undocument_slots();
    b.static_method({"new", "expr, lhs, rhs", m_new});
}

}  // namespace

ClassDef tempconstr_class{"quorvexpy.TempConstr", Listing::documented, nullptr, configure, bind};

namespace {

// Fields none of which the collector follows (numbers, None, the untracked expressions the operators make): the
// comparison cannot be part of a cycle the collector could find, and one is made for every row of a model.
py::Ref untracked_when_acyclic(py::Ref made) {
    const TempConstrObject* t = as_tempconstr(made.get());
    // Each field is checked on its own; a single tracked field keeps the constraint tracked.
    if (!PyObject_GC_IsTracked(t->lhs_) && !PyObject_GC_IsTracked(t->rhs_) && !PyObject_GC_IsTracked(t->expr_))
        PyObject_GC_UnTrack(made.get());
    return made;
}

// Compares the shapes from their last dimensions backwards, as numpy broadcasting does. Two sizes
// are compatible when either is 1 or they are equal. For example, (3, 4) with (4,) compares 4 with
// 4 and is true, while (3, 4) with (3,) compares 4 with 3 and is false.
bool broadcast_together(PyObject* shape, PyObject* other) {
    const Py_ssize_t n = PyTuple_GET_SIZE(shape), m = PyTuple_GET_SIZE(other);
    for (Py_ssize_t i = 1; i <= std::min(n, m); ++i) {
        PyObject* a = PyTuple_GET_ITEM(shape, n - i);
        PyObject* b = PyTuple_GET_ITEM(other, m - i);
        if (PyLong_AsLong(a) != 1 && PyLong_AsLong(b) != 1 && PyObject_RichCompareBool(a, b, Py_EQ) != 1) return false;
    }
    return true;
}

// A matrix expression compared with an array of a shape that does not broadcast to its own fails in the subtraction
// of the two sides, whose error names `-` and no shapes; the comparison says which shapes it met. Any other failure
// of the subtraction goes on as it is.
[[noreturn]] void raise_comparison_failure(PyObject* expr, PyObject* side, const char* op) {
    // The subtraction's error is held here, so the shape probes below run with no error pending;
    // it is rethrown unchanged whenever the shapes cannot be read or do broadcast.
    py::PythonError failure;
    PyTypeObject* type = Py_TYPE(expr);
    if (type != &mvar_class.type && type != &mlinexpr_class.type && type != &mquadexpr_class.type) throw failure;
    py::Ref shape = py::Ref::steal(PyObject_GetAttrString(expr, "shape"));
    py::Ref array = shape ? py::Ref::steal(PyObject_CallOneArg(cached().asarray, side)) : py::Ref();
    py::Ref other = array ? py::Ref::steal(PyObject_GetAttrString(array.get(), "shape")) : py::Ref();
    if (!other || !PyTuple_Check(shape.get()) || !PyTuple_Check(other.get()) ||
        broadcast_together(shape.get(), other.get())) {
        // A probe that failed may have set its own error; that error is dropped so the held
        // subtraction error is the one raised.
        PyErr_Clear();
        throw failure;
    }
    failure.restore();
    // The subtraction's error is taken back out, so it can become the context of the new
    // ValueError.
    PyObject* cause = py::take_error();
    PyErr_Format(PyExc_ValueError,
                 "`%s` compares %s of shape %S with %s of shape %S: the other side needs shape %S, or one that "
                 "broadcasts to it",
                 op, py::type_name(type), shape.get(), py::type_name(Py_TYPE(side)), other.get(), shape.get());
    PyObject* error = py::take_error();
    PyException_SetContext(error, cause);  // steals the subtraction's error
    py::set_error(error);
    throw py::PythonError();
}

py::Ref filled_tempconstr(PyObject* expr, PyObject* lhs, PyObject* rhs) {
    PyTypeObject* type = &tempconstr_class.type;
    py::Ref result = py::check(tempconstr_tp_new(type, nullptr, nullptr));
    TempConstrObject* t = as_tempconstr(result.get());
    // The indicator form: a TempConstr condition and body, with expr left None.
    if (expr == Py_None && is_tempconstr(lhs) && is_tempconstr(rhs)) {
        set_field(t->lhs_, lhs);
        set_field(t->rhs_, rhs);
        return result;
    }
    // A one-sided constraint is moved to the form `difference against 0`. For example, new(x,
    // None, 5) stores expr x - 5 with lhs None and rhs 0, and new(x, 5, None) stores x - 5 with
    // lhs 0 and rhs None.
    if (lhs == Py_None || rhs == Py_None) {
        const bool upper = lhs == Py_None;
        py::Ref difference = py::Ref::steal(PyNumber_Subtract(expr, upper ? rhs : lhs));
        if (!difference) raise_comparison_failure(expr, upper ? rhs : lhs, upper ? "<=" : ">=");
        set_field(t->expr_, difference.get());
        set_field(upper ? t->rhs_ : t->lhs_, cached().zero_int);
        return result;
    }
    // Only a range keeps its expr as given, and both of its bounds must be numbers.
    if (!is_number(lhs) || !is_number(rhs)) py::raise(PyExc_TypeError, "range constraint requires numeric values");
    set_field(t->expr_, expr);
    set_field(t->lhs_, lhs);
    set_field(t->rhs_, rhs);
    return result;
}

}  // namespace

py::Ref tempconstr_new(PyObject* expr, PyObject* lhs, PyObject* rhs) {
    // Every TempConstr made through this function, by the operators or by new, goes through the
    // untracking step.
    return untracked_when_acyclic(filled_tempconstr(expr, lhs, rhs));
}

// `self == other` for two handles stores self - other within 0 and 0. The truth records whether
// both are the same object, so `if x == y` reads identity.
py::Ref handle_equality(PyObject* self, PyObject* other) {
    py::Ref difference = py::check(PyNumber_Subtract(self, other));
    py::Ref result = tempconstr_new(difference.get(), cached().zero_int, cached().zero_int);
    as_tempconstr(result.get())->truth = self == other ? TempConstrObject::Truth::yes : TempConstrObject::Truth::no;
    return result;
}

bool tempconstr_truth(PyObject* tconstr) {
    const TempConstrObject* t = as_tempconstr(tconstr);
    // Only handle_equality sets a truth; every other TempConstr refuses conversion to bool.
    if (t->truth != TempConstrObject::Truth::none) return t->truth == TempConstrObject::Truth::yes;
    // A chain such as `0 <= x <= 5` asks for the truth of its first comparison and would silently keep only the last.
    if (t->expr_ != Py_None && (t->lhs_ == Py_None || t->rhs_ == Py_None))
        py::raise(PyExc_TypeError, "a constraint made by <= or >= has no truth value; write a range "
                                   "lb <= expr <= ub as Model.addRange(expr, lb, ub)");
    // Ranges and indicators reach this message.
    py::raise(PyExc_TypeError, "a TempConstr has no truth value; only == between two variables has one (whether "
                               "they are the same object)");
}

// Returns the tuple (variable, value, body expression, body lhs, body rhs). The value is the
// negated condition constant, so the 0 of `x == 0` gives 0 and the -1 of `x == 1` gives 1.
py::Ref parse_indicator(PyObject* tc) {
    TempConstrObject* t = as_tempconstr(tc);
    PyObject* condition = field(t->lhs_);
    PyObject* body = field(t->rhs_);
    // A restored pickle state may hold anything in the two fields: only real TempConstr objects are read as such.
    if (!is_tempconstr(condition) || !is_tempconstr(body))
        py::raise(PyExc_TypeError, "indicator constraints need a TempConstr condition and body");
    if (!is_binary_condition(condition))
        py::raise(PyExc_ValueError,
                  "indicator constraints can only be triggered by a single binary variable at a given binary value");
    TempConstrObject* b = as_tempconstr(body);
    // The body must itself be a LinExpr comparison; its lhs and rhs are passed on as they are
    // stored, None included.
    if (!is_linexpr(field(b->expr_))) py::raise(PyExc_TypeError, "indicator constraints can only be in linear form");
    PyObject* cexpr = field(as_tempconstr(condition)->expr_);
    py::Ref var = call_method(cexpr, cached().s_getVar, cached().zero_int);
    py::Ref constant = call_method(cexpr, cached().s_getConstant);
    py::Ref value = py::check(PyNumber_Negative(constant.get()));
    return py::check(PyTuple_Pack(5, var.get(), value.get(), field(b->expr_), field(b->lhs_), field(b->rhs_)));
}

}  // namespace qvx
