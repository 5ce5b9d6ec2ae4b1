// Quadratic rows: _addQConstr, _addMQConstr and addQConstr.
#include "modelbuild/build.hpp"
#include "modelbuild/methods.hpp"

#include "base/numpy_api.hpp"
#include "expr/support.hpp"
#include "matrix/api.hpp"
#include "terms/list.hpp"
#include "classes/classes.hpp"
#include "base/strings.hpp"
#include "py/args.hpp"
#include "solver/call.hpp"

#include <tuple>
#include <utility>
#include <vector>

namespace qvx::build {

// Reads a QuadExpr's terms in order into three parallel arrays: the first variable's column goes
// to rows, the second's to cols, and the coefficient to values. The exact QuadExpr type is read
// straight from its three lists. A subclass is read through getVar1, getVar2 and getCoeff by name,
// so its overrides decide what is added.
QuadTerms quadratic_terms(ModelCore* core, PyObject* expr) {
    QuadTerms terms;
    const Py_ssize_t n = term_count(expr);
    const bool exact = Py_IS_TYPE(expr, quadexpr_type());
    const QuadExprObject* q = as_quadexpr(expr);
    // The method names are interned once and kept for the life of the process, so each later call
    // reuses the same string objects.
    static PyObject* get_var1 = py::check(PyUnicode_InternFromString("getVar1")).release();
    static PyObject* get_var2 = py::check(PyUnicode_InternFromString("getVar2")).release();
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::Ref coeff, var1, var2;
        if (exact) {
            // The lists keep their items alive, so a borrowed reference is enough here. The index
            // is narrowed to the int32 that list_item takes.
            coeff = py::Ref::borrow(list_item(q->coeffs_, static_cast<std::int32_t>(i)));
            var1 = py::Ref::borrow(list_item(q->vars1_, static_cast<std::int32_t>(i)));
            var2 = py::Ref::borrow(list_item(q->vars2_, static_cast<std::int32_t>(i)));
        } else {
            py::Ref at = py::check(PyLong_FromSsize_t(i));
            var1 = call_method(expr, get_var1, at.get());
            var2 = call_method(expr, get_var2, at.get());
            coeff = call_method(expr, cached().s_getCoeff, at.get());
        }
        terms.rows.push_back(var_index(core, var1.get()));
        terms.cols.push_back(var_index(core, var2.get()));
        terms.values.push_back(py::to_double(coeff.get()));
    }
    // The term count passes through the shared checked_count before add_qconstr hands it to the
    // library as an int.
    checked_count(terms.values.size(), "quadratic terms");
    return terms;
}

namespace {

// Returns the stored linear part, borrowed, only for the exact QuadExpr type. For a subclass it
// returns null, and add_qconstr then asks for getLinExpr.
PyObject* linear_part(PyObject* quadexpr) {
    if (Py_IS_TYPE(quadexpr, quadexpr_type())) {
        require_initialised(quadexpr);
        return as_quadexpr(quadexpr)->lin_;
    }
    return nullptr;
}

// The sense and right-hand side of a quadratic row from its two sides, one of them None unless they are equal.
std::pair<char, double> qconstr_sense(PyObject* lb, PyObject* ub, double constant) {
    // The constant moves to the right-hand side. Example: lb None, ub 5, constant 2 gives ('<',
    // 3). Two sides that compare unequal reach the ValueError.
    if (lb == Py_None) return {'<', py::to_double(ub) - constant};
    if (ub == Py_None) return {'>', py::to_double(lb) - constant};
    // PyObject_RichCompareBool can raise, so its -1 is turned into an exception before the result
    // is used as a truth value.
    if (py::check_status(PyObject_RichCompareBool(lb, ub, Py_EQ))) return {'=', py::to_double(ub) - constant};
    py::raise(PyExc_ValueError, "internal error");
}

}  // namespace

// Adds one quadratic row: the linear part's constant is folded into the right-hand side, and the
// linear and quadratic terms go to the library in a single call. Example: expr x*y + z - 7 with ub
// 0 gives sense '<' and rhs 0 - (-7) = 7.
py::Ref add_qconstr(PyObject* self, PyObject* quadexpr, PyObject* lb, PyObject* ub, PyObject* name) {
    py::Ref lin = py::Ref::borrow(linear_part(quadexpr));
    if (!lin) {
        static PyObject* get_lin_expr = py::check(PyUnicode_InternFromString("getLinExpr")).release();
        lin = call_method(quadexpr, get_lin_expr);
    }
    const double constant = linexpr_constant(lin.get());
    // The sense is worked out before the model is touched, so unusable sides raise before anything
    // is added.
    const auto [sense, rhs] = qconstr_sense(lb, ub, constant);
    Target t = target(self);
    // The library keeps one term per pair of columns.
    const QuadTerms quad = quadratic_terms(t.core, quadexpr);
    Rows linear;
    append_row(t.core, lin.get(), linear);
    // A blank name is passed to the library as null rather than as encoded text.
    const bool named = !is_blank_name(name);
    py::Ref encoded = named ? str2chars(name) : py::Ref();
    solver::call(QVXaddqconstr(t.mdl, linear.count(), linear.indices.data(), linear.values.data(),
                               quad.count(), quad.rows.data(), quad.cols.data(), quad.values.data(), sense, rhs,
                               named ? PyBytes_AS_STRING(encoded.get()) : nullptr));
    // add_constr_object grows the constr, qconstr and psdconstr handle lists together, so the new
    // row's handle is the last item of qconstrlist_.
    add_constr_object(t);
    return last_handle(t.model->qconstrlist_);
}

// Adds one quadratic row per cell of a matrix of QuadExprs and returns their handles in the
// matrix's shape. A 0-d bound is shared by every cell; any other bound is read at the cell's flat
// C-order position.
py::Ref add_mqconstr(PyObject* self, PyObject* mquadexpr, PyObject* lb, PyObject* ub, PyObject* name) {
    py::Ref np_array = numpy_attr("array");
    py::Ref lower = py::check(PyObject_CallOneArg(np_array.get(), lb));
    py::Ref upper = py::check(PyObject_CallOneArg(np_array.get(), ub));
    PyObject* cells = matrix_elements(mquadexpr);
    py::Ref shape = py::check(PyObject_GetAttrString(cells, "shape"));
    py::Ref flat = py::check(PyObject_CallMethod(cells, "ravel", nullptr));
    py::Ref lower_flat = py::check(PyObject_CallMethod(lower.get(), "ravel", nullptr));
    py::Ref upper_flat = py::check(PyObject_CallMethod(upper.get(), "ravel", nullptr));
    // A bound with no dimensions, such as a plain number passed through numpy.array, is read once
    // per cell with item().
    const bool lower_single = PyArray_NDIM(reinterpret_cast<PyArrayObject*>(lower.get())) == 0;
    const bool upper_single = PyArray_NDIM(reinterpret_cast<PyArrayObject*>(upper.get())) == 0;
    const bool named = !is_blank_name(name);
    py::Ref unravel = numpy_attr("unravel_index");
    const Py_ssize_t n = PySequence_Length(flat.get());
    // PySequence_Length reports failure as -1 with the Python error already set.
    if (n < 0) throw py::PythonError();
    // Every cell is checked before the first row goes in, so a refused cell leaves no rows behind.
    std::vector<std::tuple<py::Ref, py::Ref, py::Ref, py::Ref>> cells_to_add;
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::Ref element = py::check(PySequence_GetItem(flat.get(), i));
        py::check_cast(element.get(), quadexpr_type());
        py::Ref row_name = py::check(PyUnicode_FromString(""));
        if (named) {
            py::Ref at = py::check(PyLong_FromSsize_t(i));
            // Cell names are the name followed by the cell's position. Example: name "c", flat
            // cell 5 of shape (2, 3) gives unravel_index (1, 2) and the name "c[1, 2]".
            py::Ref position = py::check(PyObject_CallFunctionObjArgs(unravel.get(), at.get(), shape.get(), nullptr));
            py::Ref pos_list = py::check(PySequence_List(position.get()));
            py::Ref pos_ints = py::check(PyList_New(0));
            for (Py_ssize_t k = 0; k < PyList_GET_SIZE(pos_list.get()); ++k) {
                // numpy returns its own integer objects; turning each into a plain int makes the
                // list print as plain numbers.
                py::Ref as_int = py::check(PyNumber_Index(PyList_GET_ITEM(pos_list.get(), k)));
                py::check_status(PyList_Append(pos_ints.get(), as_int.get()));
            }
            row_name = py::check(PyUnicode_FromFormat("%S%S", name, pos_ints.get()));
        }
        py::Ref l = lower_single ? py::check(PyObject_CallMethod(lower.get(), "item", nullptr))
                                 : py::check(PySequence_GetItem(lower_flat.get(), i));
        py::Ref u = upper_single ? py::check(PyObject_CallMethod(upper.get(), "item", nullptr))
                                 : py::check(PySequence_GetItem(upper_flat.get(), i));
        // Called only for its check; the result is dropped. The constant 0 is used because
        // add_qconstr applies each cell's real constant later.
        qconstr_sense(l.get(), u.get(), 0.0);
        cells_to_add.emplace_back(std::move(element), std::move(l), std::move(u), std::move(row_name));
    }
    py::Ref handles = py::check(PyList_New(0));
    for (const auto& [element, l, u, row_name] : cells_to_add) {
        // Each cell costs one add_qconstr call and so one library call. The handles are collected
        // in flat order.
        py::Ref handle = add_qconstr(self, element.get(), l.get(), u.get(), row_name.get());
        py::check_status(PyList_Append(handles.get(), handle.get()));
    }
    py::Ref array = handle_array(handles.get(), shape.get());
    return mqconstr_new(array.get());
}

// Reads call slots 1 to 4 as lhs, sense, rhs and name. A TempConstr lhs goes to call_add_constr
// with only its name. Any other lhs becomes lhs - rhs compared with 0 on the side that sense
// picks.
py::Ref add_qconstr_method(const py::Call& call) {
    PyObject* self = call[0];
    PyObject* lhs = call[1];
    PyObject* sense = call[2];
    PyObject* name = call[4];
    if (PyObject_TypeCheck(lhs, tempconstr_type())) return call_add_constr(self, lhs, name);
    py::Ref expr = py::check(PyNumber_Subtract(lhs, call[3]));
    PyObject* lb = Py_None;
    PyObject* ub = Py_None;
    py::Ref zero = py::check(PyLong_FromLong(0));
    // Example: sense ">" sets lb to 0 and leaves ub None, so add_qconstr uses '>' with rhs 0 minus
    // the expression's constant.
    if (PyUnicode_Check(sense) && PyUnicode_CompareWithASCIIString(sense, ">") == 0) {
        lb = zero.get();
    } else if (PyUnicode_Check(sense) && PyUnicode_CompareWithASCIIString(sense, "<") == 0) {
        ub = zero.get();
    } else if (PyUnicode_Check(sense) && PyUnicode_CompareWithASCIIString(sense, "=") == 0) {
        lb = ub = zero.get();
    } else {
        py::Ref text = py::check(PyObject_Str(sense));
        py::raise_format(PyExc_ValueError, "Invalid sense '%U'", text.get());
    }
    // The type check comes after the subtraction, so it is the difference lhs - rhs that must be a
    // QuadExpr.
    py::check_cast(expr.get(), quadexpr_type());
    return add_qconstr(self, expr.get(), lb, ub, name);
}

}  // namespace qvx::build
