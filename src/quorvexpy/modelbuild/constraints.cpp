// addConstr, the entry through which every comparison result becomes a constraint, and the methods that build
// comparison results for it: addLConstr, addRange and addConstrs (addMConstr has its own file).
#include "modelbuild/build.hpp"
#include "modelbuild/methods.hpp"
#include "py/compat.hpp"

#include "containers/tupledict.hpp"
#include "expr/support.hpp"
#include "matrix/api.hpp"
#include "py/args.hpp"
#include "terms/block_memory.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qvx::build {

namespace {

// A non-str sense such as b'<' is simply unequal here, so it ends in invalid_sense rather than in
// an error of its own.
bool is_text(PyObject* o, const char* text) {
    return PyUnicode_Check(o) && PyUnicode_CompareWithASCIIString(o, text) == 0;
}

// The linear path: a LinExpr as it is (it is only read), a Var or a number through the LinExpr constructor.
py::Ref as_linexpr_value(PyObject* expr) {
    // A LinExpr or subclass is borrowed, not copied, so the caller may only read it; anything else
    // gets a new LinExpr.
    if (PyObject_TypeCheck(expr, linexpr_type())) return py::Ref::borrow(expr);
    return py::check(PyObject_CallOneArg(reinterpret_cast<PyObject*>(linexpr_type()), expr));
}

// The comparison of a matrix expression: one block of rows, named by their subscripts.
py::Ref add_matrix_rows(PyObject* self, PyObject* mlinexpr, PyObject* lb, PyObject* ub, PyObject* name) {
    release_kept_blocks();
    PyObject* cells = matrix_elements(mlinexpr);
    py::Ref shape = py::check(PyObject_GetAttrString(cells, "shape"));
    // ravel flattens in C order, the order numpy.ndindex walks below, so the i-th row, its name
    // and its place in the reshaped handle array all match.
    py::Ref flat = py::check(PyObject_CallMethod(cells, "ravel", nullptr));
    const Py_ssize_t n = PySequence_Length(flat.get());
    if (n < 0) throw py::PythonError();
    py::Ref names = py::check(PyList_New(n));
    if (is_blank_name(name)) {
        for (Py_ssize_t i = 0; i < n; ++i) PyList_SET_ITEM(names.get(), i, PyUnicode_FromString(""));
    } else {
        py::Ref text = py::check(PyObject_Str(name));
        // ndindex yields exactly n positions; for name 'c' and shape (2, 3), position (1, 2) names
        // its row 'c[1,2]'.
        py::Ref positions = py::check(PyObject_CallOneArg(numpy_attr("ndindex").get(), shape.get()));
        for (Py_ssize_t i = 0; i < n; ++i) {
            py::Ref position = py::check(PyIter_Next(positions.get()));
            const std::string suffix = subscript_text(position.get());
            PyList_SET_ITEM(names.get(), i, PyUnicode_FromFormat("%U%s", text.get(), suffix.c_str()));
        }
    }
    // A null slot is a string creation that failed above, and its error is still pending.
    for (Py_ssize_t i = 0; i < n; ++i)
        if (!PyList_GET_ITEM(names.get(), i)) throw py::PythonError();
    // Every row gets the same lb and ub, each shifted by its own expression's constant;
    // handle_array puts the handles back into the comparison's shape.
    py::Ref handles = add_constrs(self, flat.get(), lb, ub, names.get());
    py::Ref array = handle_array(handles.get(), shape.get());
    return mconstr_new(array.get());
}

// `condition >> body`: an indicator constraint through addGenConstrIndicator.
py::Ref add_indicator_constr(PyObject* self, PyObject* tconstr, PyObject* name) {
    // Items 0 and 2 pass on unchanged as the first and third arguments, item 1 is the value, and
    // items 3 and 4 are the body's sides, with None marking an open one.
    py::Ref parsed = parse_indicator(tconstr);
    PyObject* var = PyTuple_GET_ITEM(parsed.get(), 0);
    PyObject* value = PyTuple_GET_ITEM(parsed.get(), 1);
    PyObject* body_lhs = PyTuple_GET_ITEM(parsed.get(), 3);
    PyObject* body_rhs = PyTuple_GET_ITEM(parsed.get(), 4);
    py::Ref zero = py::check(PyLong_FromLong(0));
    py::Ref one = py::check(PyLong_FromLong(1));
    // These are equality tests, not type tests: True, 1 and 1.0 count as one, while False, 0 and
    // 0.0 count as zero. A value of 2 raises.
    const bool is_one = py::check_status(PyObject_RichCompareBool(value, one.get(), Py_EQ));
    if (py::check_status(PyObject_RichCompareBool(value, zero.get(), Py_NE)) && !is_one)
        py::raise(PyExc_ValueError, "indicator value can be only one of [0, 1]");
    const char* sense;
    PyObject* rhs;
    // A body with only an upper side gives '<' against body_rhs, and one with only a lower side
    // gives '>' against body_lhs. A two-sided body, such as an equality, is refused.
    if (body_lhs == Py_None) {
        sense = "<";
        rhs = body_rhs;
    } else if (body_rhs == Py_None) {
        sense = ">";
        rhs = body_lhs;
    } else {
        py::raise(PyExc_ValueError, "indicator constraints can only have a '<=' or '>=' body here; "
                                    "use addGenConstrIndicator for an equality");
    }
    static PyObject* method = py::check(PyUnicode_InternFromString("addGenConstrIndicator")).release();
    py::Ref sense_text = py::check(PyUnicode_FromString(sense));
    return call_method(self, method, var, is_one ? Py_True : Py_False, PyTuple_GET_ITEM(parsed.get(), 2),
                       sense_text.get(), rhs, name);
}

}  // namespace

py::Ref add_constr_method(const py::Call& call) {
    PyObject* self = call[0];
    PyObject* name = call[2];
    py::Ref tconstr = py::Ref::borrow(call[1]);
    // A comparison Python already decided becomes a row with no terms. True gives LinExpr() <= 0,
    // which holds since 0 <= 0; False gives LinExpr() <= -1, which nothing meets.
    if (PyBool_Check(tconstr.get())) {
        py::Ref empty = linexpr_new();
        py::Ref side = py::check(PyLong_FromLong(tconstr.get() == Py_True ? 0 : -1));
        tconstr = py::check(PyObject_RichCompare(empty.get(), side.get(), Py_LE));
    }
    py::check_cast(tconstr.get(), tempconstr_type());
    const TempConstrObject* tc = as_tempconstr(tconstr.get());
    // These are borrowed from the TempConstr that tconstr keeps alive; expr is a Ref because the
    // MVar step below may replace it.
    PyObject* lhs = tc->lhs_;
    PyObject* rhs = tc->rhs_;
    py::Ref expr = py::Ref::borrow(tc->expr_);
    // The form nearly every row takes, ahead of the class tests of the other forms.
    if (Py_IS_TYPE(expr.get(), linexpr_type()) && !is_tempconstr(lhs) && !is_tempconstr(rhs))
        return add_constr(self, expr.get(), lhs, rhs, name);
    // MQuadExpr is tested before QuadExpr, and every expression kind is tested before the
    // indicator test, so a quadratic or PSD comparison never becomes an indicator.
    if (is_mquadexpr(expr.get())) return add_mqconstr(self, expr.get(), lhs, rhs, name);
    if (is_quadexpr(expr.get())) return add_qconstr(self, expr.get(), lhs, rhs, name);
    // An MVar is replaced by MVar + 0, so that a comparison of bare variables can take the
    // matrix-row path.
    if (is_mvar(expr.get())) expr = py::check(PyNumber_Add(expr.get(), cached().zero_int));
    if (is_mlinexpr(expr.get())) return add_matrix_rows(self, expr.get(), lhs, rhs, name);
    if (is_psdexpr(expr.get())) return add_psdconstr(self, expr.get(), lhs, rhs, name);
    if (is_tempconstr(lhs) || is_tempconstr(rhs)) return add_indicator_constr(self, tconstr.get(), name);
    py::Ref linexpr = as_linexpr_value(expr.get());
    return add_constr(self, linexpr.get(), lhs, rhs, name);
}

py::Ref add_lconstr_method(const py::Call& call) {
    PyObject* self = call[0];
    PyObject* lhs = call[1];
    PyObject* sense = call[2];
    PyObject* rhs = call[3];
    PyObject* name = call[4];
    const auto linear_operand = [](PyObject* o) { return is_number(o) || is_var(o) || is_linexpr(o); };
    // A TempConstr lhs must come alone, with sense and rhs both None and a linear expression
    // inside; addConstr then takes it unchanged.
    if (is_tempconstr(lhs)) {
        if (sense != Py_None || rhs != Py_None)
            py::raise(PyExc_ValueError, "sense and rhs should be None if lhs is s TempConstr");
        if (!linear_operand(as_tempconstr(lhs)->expr_))
            py::raise(PyExc_TypeError, "expression in TempConstr shoud be one of [constant, Var, LinExpr] type");
        return call_add_constr(self, lhs, name);
    }
    if (!linear_operand(lhs))
        py::raise(PyExc_TypeError, "lhs shoud be one of [constant, Var, LinExpr, TempConstr] type");
    if (sense == Py_None || rhs == Py_None)
        py::raise(PyExc_ValueError, "sense and rhs can not be None if lhs is not a TempConstr");
    if (!linear_operand(rhs)) py::raise(PyExc_TypeError, "rhs shoud be one of [constant, Var, LinExpr, TempConstr] type");
    // Everything moves to the left: lhs x + 1, sense '<' and rhs 3 give (x + 1) - 3 <= 0. Starting
    // from LinExpr(lhs) keeps the difference a LinExpr when lhs is a plain number.
    py::Ref start = py::check(PyObject_CallOneArg(reinterpret_cast<PyObject*>(linexpr_type()), lhs));
    py::Ref expr = py::check(PyNumber_Subtract(start.get(), rhs));
    py::Ref comparison;
    if (is_text(sense, ">")) {
        comparison = py::check(PyObject_RichCompare(expr.get(), cached().zero_int, Py_GE));
    } else if (is_text(sense, "=")) {
        // '=' compares with [0, 0], both range sides at 0, the way addMConstr writes [b, b] for
        // its equalities.
        py::Ref sides = py::check(Py_BuildValue("[ii]", 0, 0));
        comparison = py::check(PyObject_RichCompare(expr.get(), sides.get(), Py_EQ));
    } else if (is_text(sense, "<")) {
        comparison = py::check(PyObject_RichCompare(expr.get(), cached().zero_int, Py_LE));
    } else {
        invalid_sense(sense);
    }
    // The row goes through addConstr by name, so an override of it sees the row.
    return call_add_constr(self, comparison.get(), name);
}

py::Ref add_range_method(const py::Call& call) {
    PyObject* self = call[0];
    PyObject* expr = call[1];
    py::Ref name = py::Ref::borrow(call[4]);
    if (name.get() == Py_None) name = py::check(PyUnicode_FromString(""));
    if (is_number(expr) || is_var(expr)) {
        py::Ref linexpr = as_linexpr_value(expr);
        // lb and ub go on as the row's sides, shifted by the constant: addRange(x + 2, 0, 5) keeps
        // -2 <= x <= 3. These paths skip any addConstr override.
        return add_constr(self, linexpr.get(), call[2], call[3], name.get());
    }
    if (is_linexpr(expr)) return add_constr(self, expr, call[2], call[3], name.get());
    if (is_psdexpr(expr)) return add_psdconstr(self, expr, call[2], call[3], name.get());
    py::raise(PyExc_TypeError, "expr should be one of [Var, LinExpr, PsdExpr] type");
}

namespace {

// Where each local of a generator's code takes its place in a key: its parameters first, in order, then the
// variables by their first store in the code. The frame's own order puts a loop variable that an inner scope
// captures after the others, which would swap the parts of the keys and names silently.
// A local's name; code objects made by hand may hold names that UTF-8 cannot encode.
const char* utf8_name(PyObject* name) {
    const char* text = PyUnicode_AsUTF8(name);
    if (!text) throw py::PythonError();
    return text;
}

std::unordered_map<std::string, long> key_ranks(PyObject* code) {
    std::unordered_map<std::string, long> ranks;
    py::Ref varnames = py::check(PyObject_GetAttrString(code, "co_varnames"));
    py::Ref argcount = py::check(PyObject_GetAttrString(code, "co_argcount"));
    const long parameters = PyLong_AsLong(argcount.get());
    if (parameters == -1 && PyErr_Occurred()) throw py::PythonError();
    // Parameters rank negative in their order, so two parameters get -2 and -1, ahead of the
    // stored locals at 0, 1 and so on. The loop also stops at the end of co_varnames.
    for (long i = 0; i < parameters && i < PyTuple_GET_SIZE(varnames.get()); ++i)
        ranks.emplace(utf8_name(PyTuple_GET_ITEM(varnames.get(), i)), i - parameters);
    py::Ref stored = py::stored_locals(code);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(stored.get()); ++i)
        ranks.emplace(utf8_name(PyList_GET_ITEM(stored.get(), i)), i);
    return ranks;
}

// The key of the item a generator just yielded: the values of its frame's own locals (loop variables), without the
// hidden iterator argument and without the variables it takes from the enclosing scope, in `ranks` order.
py::Ref generator_key(PyObject* generator, PyObject* freevars, const std::unordered_map<std::string, long>& ranks) {
    py::Ref frame = py::check(PyObject_GetAttrString(generator, "gi_frame"));
    py::Ref locals = py::check(PyObject_GetAttrString(frame.get(), "f_locals"));
    py::Ref items = py::check(PyMapping_Items(locals.get()));
    std::vector<std::pair<long, PyObject*>> ranked;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
        PyObject* item = PyList_GET_ITEM(items.get(), i);
        PyObject* local = PyTuple_GET_ITEM(item, 0);
        // Names beginning with '.', such as the '.0' iterator argument of a generator expression,
        // are skipped.
        if (PyUnicode_Check(local) && PyUnicode_GET_LENGTH(local) > 0 && PyUnicode_READ_CHAR(local, 0) == '.')
            continue;
        // A name taken from the enclosing function would be the same in every key, so it is left
        // out.
        if (py::check_status(PySequence_Contains(freevars, local))) continue;
        const char* text = PyUnicode_Check(local) ? utf8_name(local) : nullptr;
        const auto found = text ? ranks.find(text) : ranks.end();
        // Unranked locals and non-str names sort last; stable_sort keeps such ties in the frame's
        // order.
        ranked.emplace_back(found == ranks.end() ? std::numeric_limits<long>::max() : found->second,
                            PyTuple_GET_ITEM(item, 1));
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    py::Ref keys = py::check(PyList_New(0));
    for (const auto& entry : ranked) py::check_status(PyList_Append(keys.get(), entry.second));
    return keys;
}

}  // namespace

py::Ref add_constrs_method(const py::Call& call) {
    PyObject* self = call[0];
    PyObject* generator = call[1];
    PyObject* name = call[2];
    if (!PyIter_Check(generator))
        py::raise_format(PyExc_TypeError, "%.200s object is not an iterator", py::type_name(Py_TYPE(generator)));
    py::Ref result = tupledict_new();
    long counter = 0;
    py::Ref freevars;
    std::unordered_map<std::string, long> ranks;
    const bool named = !is_blank_name(name);
    py::Ref prefix = named ? py::check(PyObject_Str(name)) : py::Ref();
    while (true) {
        // PyIter_Next returns a new reference, or null for both the end and an error; the two are
        // told apart below.
        py::Ref item = py::Ref::steal(PyIter_Next(generator));
        if (!item) {
            if (PyErr_Occurred()) throw py::PythonError();
            return result;
        }
        if (!PyObject_TypeCheck(item.get(), tempconstr_type()))
            py::raise(PyExc_TypeError, "only accept generator which generates TempConstr value");
        // These are read once, after the first item. From then on freevars stays non-null, even as
        // an empty tuple, so it marks this work as done.
        if (!freevars) {
            py::Ref code = py::check(PyObject_GetAttrString(generator, "gi_code"));
            freevars = py::check(PyObject_GetAttrString(code.get(), "co_freevars"));
            ranks = key_ranks(code.get());
        }
        py::Ref keys = generator_key(generator, freevars.get(), ranks);
        // Items with no locals of their own, such as those from a generator function yielding
        // fixed comparisons, get keys 0, 1, 2 in turn.
        if (PyList_GET_SIZE(keys.get()) == 0) {
            py::Ref number = py::check(PyLong_FromLong(counter++));
            py::check_status(PyList_Append(keys.get(), number.get()));
        }
        // A name of 'c' with keys [1, 'a b'] gives "c[1,'ab']"; a blank name passes on as it is.
        py::Ref row_name = named ? py::check(PyUnicode_FromFormat("%U%s", prefix.get(),
                                                                  subscript_text(keys.get()).c_str()))
                                 : py::Ref::borrow(name);
        py::Ref handle = call_add_constr(self, item.get(), row_name.get());
        // A single key is stored bare and several as a tuple: [3] gives 3, and [3, 'a'] gives (3,
        // 'a').
        py::Ref key = PyList_GET_SIZE(keys.get()) == 1 ? py::Ref::borrow(PyList_GET_ITEM(keys.get(), 0))
                                                        : py::check(PyList_AsTuple(keys.get()));
        py::check_status(PyObject_SetItem(result.get(), key.get(), handle.get()));
    }
}

}  // namespace qvx::build
