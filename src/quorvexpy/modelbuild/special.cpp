// SOS sets and indicator constraints: each with an index space of its own.
#include "modelbuild/build.hpp"
#include "modelbuild/methods.hpp"

#include "base/numpy_api.hpp"
#include "base/real_numbers.hpp"
#include "expr/support.hpp"
#include "classes/classes.hpp"
#include "base/strings.hpp"
#include "py/args.hpp"
#include "solver/call.hpp"

namespace qvx::build {

// Adds one SOS set from call slots 1 to 3 (type, vars, wts). Without weights, member i gets weight
// i + 1; for example, three vars get 1, 2, 3. The set's handle goes in soslist_.
py::Ref add_sos_method(const py::Call& call) {
    PyObject* self = call[0];
    const int type = py::to_int(call[1]);
    PyObject* vars = call[2];
    PyObject* wts = call[3];
    py::check_exact_argument(vars, &PyList_Type, "vars");
    py::check_exact_argument(wts, &PyList_Type, "wts");
    if (vars == Py_None) py::raise(PyExc_TypeError, "'NoneType' object is not iterable");
    Target t = target(self);
    const Py_ssize_t n = PyList_GET_SIZE(vars);
    std::vector<int> indices;
    indices.reserve(n);
    for (Py_ssize_t i = 0; i < n; ++i) indices.push_back(var_index(t.core, PyList_GET_ITEM(vars, i)));
    std::vector<double> weights;
    if (wts == Py_None) {
        for (Py_ssize_t i = 0; i < n; ++i) weights.push_back(static_cast<double>(i + 1));
    } else {
        // wts is converted to a contiguous double array, and its element count is then compared
        // with the number of vars.
        py::Ref array = float_array(wts, 0, 0, NPY_ARRAY_CARRAY);
        const auto* a = reinterpret_cast<PyArrayObject*>(array.get());
        const auto* data = static_cast<const double*>(PyArray_DATA(a));
        weights.assign(data, data + PyArray_SIZE(a));
    }
    if (static_cast<Py_ssize_t>(weights.size()) != n) py::raise(PyExc_ValueError, "wts doesn't have enough elements");
    // A single set is passed: one type and one start of 0, so all n members belong to set 0.
    const int types[1] = {type};
    const int starts[1] = {0};
    solver::call(QVXaddsos(t.mdl, 1, checked_count(n, "SOS members"), types, starts, indices.data(), weights.data()));
    return append_handle(t, t.model->soslist_, HandleKind::sos);
}

// Adds an indicator constraint in one of two forms. In the first, lhs is a number, Var or LinExpr
// and is paired with sense and rhs. In the second, lhs is a TempConstr and sense and rhs must both
// be None. Either way the row's constant moves into rhs_value, and the handle goes in
// genconstrlist_.
py::Ref add_indicator_method(const py::Call& call) {
    PyObject* self = call[0];
    PyObject* binvar = call[1];
    PyObject* binval = call[2];
    PyObject* lhs = call[3];
    PyObject* sense = call[4];
    PyObject* rhs = call[5];
    PyObject* name = call[6];
    py::check_argument(binvar, &var_class.type, "binvar");
    py::check_str_argument(name, "name");
    if (!PyBool_Check(binval)) py::raise(PyExc_TypeError, "binval should be a boolean value");
    if (rhs != Py_None && !is_number(rhs)) py::raise(PyExc_TypeError, "rhs should be a numeric value");

    py::Ref lin;
    py::Ref sense_obj = py::Ref::borrow(sense);
    double rhs_value = 0.0;
    if (is_number(lhs) || is_var(lhs) || is_linexpr(lhs)) {
        // The rhs is subtracted into the expression, so rhs_value is minus the result's constant.
        // Example: lhs x + 2 with rhs 5 gives x - 3 and rhs_value 3.
        lin = py::check(PyObject_CallOneArg(reinterpret_cast<PyObject*>(linexpr_type()), lhs));
        lin = py::check(PyNumber_InPlaceSubtract(lin.get(), rhs));
        rhs_value = -linexpr_constant(lin.get());
    } else if (is_tempconstr(lhs)) {
        if (sense != Py_None || rhs != Py_None)
            py::raise(PyExc_ValueError, "both 'sense' and 'rhs' should be None if lhs is TempConstr");
        const TempConstrObject* tc = as_tempconstr(lhs);
        if (!is_linexpr(tc->expr_)) py::raise(PyExc_TypeError, "indicator constraints can only be in linear form");
        PyObject* side;
        // A TempConstr with no lhs_ reads expr <= rhs_. One with no rhs_ reads expr >= lhs_. One
        // with both sides set is accepted only when the sides compare equal, and becomes '='.
        if (tc->lhs_ == Py_None) {
            sense_obj = py::check(PyUnicode_FromString("<"));
            side = tc->rhs_;
        } else if (tc->rhs_ == Py_None) {
            sense_obj = py::check(PyUnicode_FromString(">"));
            side = tc->lhs_;
        } else {
            // A range has two different sides that no single sense expresses; taking one of them would change the
            // model silently.
            if (!py::check_status(PyObject_RichCompareBool(tc->lhs_, tc->rhs_, Py_EQ)))
                py::raise(PyExc_ValueError, "indicator constraints cannot take a range constraint");
            sense_obj = py::check(PyUnicode_FromString("="));
            side = tc->rhs_;
        }
        lin = py::Ref::borrow(tc->expr_);
        // Example: expr x + 1 with side 4 gives rhs_value 4 - 1 = 3.
        rhs_value = py::to_double(side) - linexpr_constant(lin.get());
    } else {
        py::raise(PyExc_TypeError, "Expect a LinExpr");
    }
    Target t = target(self);
    Rows rows;
    append_row(t.core, lin.get(), rows);
    py::Ref encoded_name = str2chars(name);
    // The row and name are already built when a None binvar raises AttributeError, but nothing has
    // been added to the model yet.
    if (binvar == Py_None) py::raise(PyExc_AttributeError, "'NoneType' object has no attribute 'index'");
    const int binvar_index = var_index(t.core, binvar);
    py::Ref encoded_sense = str2chars(sense_obj.get());
    if (PyBytes_GET_SIZE(encoded_sense.get()) == 0) py::raise(PyExc_IndexError, "index out of range");
    // Only the first byte of the encoded sense reaches the library. An empty sense raises
    // IndexError.
    const char sense_byte = PyBytes_AS_STRING(encoded_sense.get())[0];
    solver::call(QVXaddgenconstrIndicator(t.mdl, PyBytes_AS_STRING(encoded_name.get()), binvar_index,
                                          binval == Py_True ? 1 : 0, rows.count(), rows.indices.data(),
                                          rows.values.data(), sense_byte, rhs_value));
    return append_handle(t, t.model->genconstrlist_, HandleKind::genconstr);
}

}  // namespace qvx::build
