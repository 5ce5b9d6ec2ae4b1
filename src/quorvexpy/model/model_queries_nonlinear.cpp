// The queries that rebuild what is not a plain matrix row: a quadratic row, an SOS set, an indicator constraint and
// the objective, each as Python objects holding the model's own handles.
#include "model/model_queries.hpp"

#include "base/numpy_api.hpp"
#include "expr/api.hpp"
#include "expr/support.hpp"
#include "model/model_members.hpp"
#include "solver/call.hpp"

#include <cstddef>

namespace qvx {

namespace {

using IntArray = solver::TempArray<int>;
using FloatArray = solver::TempArray<double>;

// Turns a count reported by the library into the size TempArray takes.
std::size_t size_of(int n) { return static_cast<std::size_t>(n); }

// Quadratic terms (coefficient, first variable, second variable) into `expr`, in the library's order.
void add_quadratic_terms(PyObject* expr, PyObject* vars, const IntArray& first, const IntArray& second,
                         const FloatArray& values) {
    // Runs over values.size(), the count the arrays were sized with; `first` and `second` were
    // made with the same count.
    for (std::size_t i = 0; i < values.size(); ++i) {
        py::Ref a = handle_at(vars, first[i]);
        py::Ref b = handle_at(vars, second[i]);
        quadexpr_addterm(expr, values[i], a.get(), b.get());
    }
}

// Each index is mapped to its handle and added with its coefficient in the library's order; the
// handle's temporary reference ends with the statement.
void add_linear_terms(PyObject* expr, PyObject* vars, const IntArray& indices, const FloatArray& values) {
    for (std::size_t i = 0; i < values.size(); ++i)
        linexpr_addterm(expr, values[i], handle_at(vars, indices[i]).get());
}

}  // namespace

// Two calls: the first with null arrays reports the linear count nl and the quadratic count nq,
// and the second fills arrays sized to them. Variables come from variable_list, so a subclass's
// getVars answer is honoured.
py::Ref get_qcrow(PyObject* model, PyObject* qconstr) {
    ModelCore& core = model_core(model);
    const std::int32_t k = argument_index(core, qconstr);
    QVXmodel* mdl = core.use();
    int nl = 0, nq = 0;
    solver::call(QVXgetqconstr(mdl, k, &nl, nullptr, nullptr, &nq, nullptr, nullptr, nullptr));
    IntArray lind(size_of(nl)), qrow(size_of(nq)), qcol(size_of(nq));
    FloatArray lval(size_of(nl)), qval(size_of(nq));
    solver::call(QVXgetqconstr(mdl, k, &nl, lind.data(), lval.data(), &nq, qrow.data(), qcol.data(), qval.data()));
    py::Ref vars = variable_list(model);
    py::Ref expr = quadexpr_new();
    // The linear terms go into the quadratic expression's own lin_ linear expression, and the
    // products then go into the quadratic expression itself.
    add_linear_terms(as_quadexpr(expr.get())->lin_, vars.get(), lind, lval);
    add_quadratic_terms(expr.get(), vars.get(), qrow, qcol, qval);
    return expr;
}

// Same two-call pattern for one SOS set. Unlike get_qcrow, the handles are taken from varlist_
// directly, so a subclass's getVars plays no part here.
py::Ref get_sos(PyObject* model, PyObject* sos) {
    ModelCore& core = model_core(model);
    const std::int32_t k = argument_index(core, sos);
    QVXmodel* mdl = core.use();
    int nnz = 0, type = 0, begin = 0;
    solver::call(QVXgetsos(mdl, &nnz, &type, &begin, nullptr, nullptr, k, 1));
    IntArray indices(size_of(nnz));
    FloatArray weights(size_of(nnz));
    solver::call(QVXgetsos(mdl, &nnz, &type, &begin, indices.data(), weights.data(), k, 1));
    py::Ref vars = handles_at(as_model(model)->varlist_, indices.data(), nnz);
    py::Ref wts = float_list(weights.data(), nnz);
    // The O format adds its own references to the lists, so vars and wts still release theirs on
    // return. The result is (type, variables, weights).
    return py::check(Py_BuildValue("(iOO)", type, vars.get(), wts.get()));
}

py::Ref get_genconstr_indicator(PyObject* model, PyObject* genconstr) {
    ModelCore& core = model_core(model);
    const std::int32_t k = argument_index(core, genconstr);
    QVXmodel* mdl = core.use();
    int binvar = 0, binval = 0, nnz = 0;
    char sense = 0;
    double rhs = 0.0;
    // The first call fills the scalars and the count nnz; the second, with arrays of nnz elements,
    // fills the expression's indices and coefficients.
    solver::call(QVXgetgenconstrIndicator(mdl, k, &binvar, &binval, &nnz, nullptr, nullptr, &sense, &rhs));
    IntArray indices(size_of(nnz));
    FloatArray values(size_of(nnz));
    solver::call(
        QVXgetgenconstrIndicator(mdl, k, &binvar, &binval, &nnz, indices.data(), values.data(), &sense, &rhs));
    py::Ref vars = variable_list(model);
    py::Ref expr = linexpr_new();
    add_linear_terms(expr.get(), vars.get(), indices, values);
    py::Ref var = handle_at(vars.get(), binvar);
    // The sense character becomes a one-character str of that code.
    py::Ref sense_text = py::check(PyUnicode_FromOrdinal(static_cast<signed char>(sense)));
    // N hands the new bool from PyBool_FromLong to the tuple without another reference; any
    // nonzero binval gives True.
    return py::check(Py_BuildValue("(ONOOd)", var.get(), PyBool_FromLong(binval != 0), expr.get(), sense_text.get(),
                                   rhs));
}

namespace {

// The linear part: the objective constant and one term per variable with a nonzero objective coefficient, in
// variable order. The coefficients are read with one call of the attribute engine for all variables.
py::Ref linear_objective(ModelCore& core, PyObject* vars) {
    // The objective constant is item 0 of the attribute engine's answer for ObjCon; the expression
    // starts with it.
    py::Ref objcon = _getAttr(&core, py::check(PyUnicode_InternFromString("ObjCon")).get(), ObjectKind::model, nullptr);
    py::Ref constant = py::check(PySequence_GetItem(objcon.get(), 0));
    py::Ref expr = linexpr_new(py::to_double(constant.get()));
    // None is refused with the message that iterating None gives in Python.
    if (vars == Py_None) py::raise(PyExc_TypeError, "'NoneType' object is not iterable");
    py::Ref list = py::check(PySequence_List(vars));
    const Py_ssize_t n = PyList_GET_SIZE(list.get());
    // With no variables, the attribute engine is not asked, and the expression is only the
    // constant.
    if (n == 0) return expr;
    py::Ref read = _getAttr(&core, py::check(PyUnicode_InternFromString("Obj")).get(), ObjectKind::var, list.get());
    // The Obj values are made into a contiguous one-dimensional float64 array, so c[i] can be read
    // directly.
    py::Ref coefficients = py::check(PyArray_FROMANY(read.get(), NPY_FLOAT64, 1, 1, NPY_ARRAY_CARRAY_RO));
    const double* c = static_cast<const double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(coefficients.get())));
    // A NaN coefficient compares unequal to 0 and is kept.
    for (Py_ssize_t i = 0; i < n; ++i)
        if (c[i] != 0.0) linexpr_addterm(expr.get(), c[i], PyList_GET_ITEM(list.get(), i));
    return expr;
}

// A numpy array counts its nonzero entries, a scipy sparse matrix is asked through count_nonzero,
// and any other value counts as having none, so its PsdVar adds no term.
bool has_nonzero(PyObject* matrix) {
    if (PyArray_Check(matrix)) return PyArray_CountNonzero(reinterpret_cast<PyArrayObject*>(matrix)) > 0;
    if (!is_spmatrix(matrix)) return false;
    py::Ref count = py::check(PyObject_CallMethod(matrix, "count_nonzero", nullptr));
    return py::check_status(PyObject_IsTrue(count.get())) == 1;
}

// The semidefinite terms: each PsdVar whose objective matrix has a nonzero entry, the matrix as read.
py::Ref semidefinite_objective(PyObject* psdvars) {
    // A new PsdExpr is made by calling its type with no arguments. PyIter_Next returning null ends
    // the loop both at the end and on error, so PyErr_Occurred afterwards tells the two apart.
    py::Ref expr = py::check(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(psdexpr_type())));
    py::Ref iterator = py::check(PyObject_GetIter(psdvars));
    py::Ref name = py::check(PyUnicode_InternFromString("psdobj"));
    while (py::Ref p = py::Ref::steal(PyIter_Next(iterator.get()))) {
        py::Ref matrix = py::check(PyObject_GetAttr(p.get(), name.get()));
        if (has_nonzero(matrix.get())) call_method(expr.get(), cached().s_addTerms, matrix.get(), p.get());
    }
    if (PyErr_Occurred()) throw py::PythonError();
    return expr;
}

}  // namespace

// The linear part is built first and shared as lin_ by the quadratic and the semidefinite
// candidates. The most general candidate that has terms is returned: semidefinite, then quadratic,
// then linear.
py::Ref get_objective(PyObject* model) {
    ModelObject* m = as_model(model);
    ModelCore& core = model_core(model);
    py::Ref linear = linear_objective(core, m->varlist_);
    QVXmodel* mdl = core.use();
    int nq = 0;
    solver::call(QVXgetq(mdl, &nq, nullptr, nullptr, nullptr));
    py::Ref quadratic = quadexpr_new();
    // The same linear object is shared rather than copied, so whichever candidate is returned
    // carries the constant and the linear terms.
    Py_SETREF(as_quadexpr(quadratic.get())->lin_, Py_NewRef(linear.get()));
    // With no quadratic nonzeros, the filling call and its arrays are skipped.
    if (nq > 0) {
        IntArray qrow(size_of(nq)), qcol(size_of(nq));
        FloatArray qval(size_of(nq));
        solver::call(QVXgetq(mdl, &nq, qrow.data(), qcol.data(), qval.data()));
        add_quadratic_terms(quadratic.get(), m->varlist_, qrow, qcol, qval);
    }
    py::Ref semidefinite = semidefinite_objective(m->psdvarlist_);
    Py_SETREF(as_psdexpr(semidefinite.get())->lin_, Py_NewRef(linear.get()));
    // For an objective x*x + 3y, the quadratic part has one term and the semidefinite part none,
    // so the quadratic expression with lin_ 3y is returned.
    const bool has_quadratic = term_count(quadratic.get()) > 0;
    if (term_count(semidefinite.get()) > 0) {
        // No expression class holds quadratic and semidefinite terms together; dropping either would hand back an
        // objective that is not the model's.
        if (has_quadratic)
            raise_model_error("The objective has both quadratic and semidefinite terms, which no single expression "
                              "can hold");
        return semidefinite;
    }
    if (has_quadratic) return quadratic;
    return linear;
}

}  // namespace qvx
