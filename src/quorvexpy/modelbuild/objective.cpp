// setObjective: the whole objective rewritten in the library (sense, constant, linear coefficients, semidefinite
// objective matrices and quadratic terms).
#include "modelbuild/build.hpp"
#include "modelbuild/methods.hpp"

#include "attrs/attributes.hpp"
#include "base/numpy_api.hpp"
#include "expr/support.hpp"
#include "base/state.hpp"
#include "py/args.hpp"
#include "solver/call.hpp"

#include <unordered_map>

namespace qvx::build {

namespace {

// Returns an owned interned string that callers keep in function-local statics. Each name is
// therefore created once and held for the life of the process.
PyObject* interned(const char* text) { return py::check(PyUnicode_InternFromString(text)).release(); }

// Reads QVX.MAXINT afresh at every call, with the same NameError as in members.cpp when QVX is
// missing from the module.
int qvx_maxint() {
    PyObject* qvx = PyDict_GetItemString(PyModule_GetDict(module_object()), "QVX");
    if (!qvx) py::raise(PyExc_NameError, "name 'QVX' is not defined");
    return py::to_int(py::check(PyObject_GetAttrString(qvx, "MAXINT")).get());
}

// Goes through the model's Python-level setAttr method with the name that qvx_attr_name gives.
// Whatever setAttr does on the Python side therefore applies here too.
void set_model_attr(PyObject* self, const char* attr, PyObject* value) {
    static PyObject* set_attr = interned("setAttr");
    py::Ref name = qvx_attr_name(attr);
    call_method(self, set_attr, name.get(), value);
}

// Every objective coefficient and semidefinite objective matrix back to 0, in one engine call per kind.
void clear_objective(const Target& t) {
    static PyObject* obj_name = interned("Obj");
    static PyObject* psdobj_name = interned("PsdObj");
    static PyObject* dim_name = interned("Dim");
    // With no variables the Obj write is skipped. Otherwise one scalar 0.0 is passed together with
    // the whole variable list.
    if (PyList_GET_SIZE(t.model->varlist_) > 0) {
        py::Ref zero = py::check(PyFloat_FromDouble(0.0));
        _setAttr(t.core, obj_name, ObjectKind::var, t.model->varlist_, zero.get());
    }
    const Py_ssize_t npsd = PyList_GET_SIZE(t.model->psdvarlist_);
    if (npsd == 0) return;
    // All dimensions are read in one call. For each semidefinite variable an empty dim×dim
    // coo_matrix (no stored entries) is then built as its zero objective.
    py::Ref dims = _getAttr(t.core, dim_name, ObjectKind::psdv, t.model->psdvarlist_);
    // Converted to a list so that PyList_GET_ITEM can index it, whatever sequence type _getAttr
    // returns.
    py::Ref dim_list = py::check(PySequence_List(dims.get()));
    py::Ref matrices = py::check(PyList_New(npsd));
    for (Py_ssize_t i = 0; i < npsd; ++i) {
        PyObject* dim = PyList_GET_ITEM(dim_list.get(), i);
        py::Ref shape = py::check(PyTuple_Pack(2, dim, dim));
        py::Ref args = py::check(PyTuple_Pack(1, shape.get()));
        // PyList_SET_ITEM steals the reference, hence the release().
        PyList_SET_ITEM(matrices.get(), i, py::check(PyObject_Call(cached().coo_matrix, args.get(), nullptr)).release());
    }
    _setAttr(t.core, psdobj_name, ObjectKind::psdv, t.model->psdvarlist_, matrices.get());
}

// The summed coefficient of each variable of a LinExpr, written in one call. Variables that cancel out are written
// as 0.
void write_linear(const Target& t, PyObject* lin) {
    static PyObject* obj_name = interned("Obj");
    Rows merged;
    // append_row merges the LinExpr's terms per variable, so repeated variables arrive as one
    // summed entry. With no variables, nothing is written.
    append_row(t.core, lin, merged);
    if (merged.indices.empty()) return;
    py::Ref vars = py::check(PyList_New(merged.count()));
    for (int k = 0; k < merged.count(); ++k) {
        const int index = merged.indices[k];
        // Stops the lookup before it reads past varlist_ for a variable whose index is no longer
        // in the model.
        if (index < 0 || index >= PyList_GET_SIZE(t.model->varlist_))
            raise_model_error("The variable has been removed from the model");
        // A new reference is taken because PyList_SET_ITEM steals one while varlist_ keeps its
        // own.
        PyList_SET_ITEM(vars.get(), k, Py_NewRef(PyList_GET_ITEM(t.model->varlist_, index)));
    }
    npy_intp size = merged.count();
    // A 1-D float64 array in the same order as vars, so each value lines up with its variable in
    // the one _setAttr call.
    py::Ref values = py::check(PyArray_SimpleNew(1, &size, NPY_DOUBLE));
    std::copy(merged.values.begin(), merged.values.end(),
              static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(values.get()))));
    _setAttr(t.core, obj_name, ObjectKind::var, vars.get(), values.get());
}

// One objective matrix per semidefinite variable (the sum of its terms' matrices), in the order of first appearance.
void write_semidefinite(const Target& t, PyObject* psdexpr) {
    static PyObject* psdobj_name = interned("PsdObj");
    const Py_ssize_t n = term_count(psdexpr);
    if (n == 0) return;
    // Maps a variable's index to its slot in vars and matrices. A repeated variable adds its
    // matrix onto the kept one with Python +. Example: terms (X,A), (Y,B), (X,C) give vars [X,Y]
    // and matrices [A+C,B].
    std::unordered_map<int, Py_ssize_t> slot;
    py::Ref vars = py::check(PyList_New(0));
    py::Ref matrices = py::check(PyList_New(0));
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::Ref at = py::check(PyLong_FromSsize_t(i));
        py::Ref coeff = call_method(psdexpr, cached().s_getCoeff, at.get());
        py::Ref var = call_method(psdexpr, cached().s_getVar, at.get());
        const auto [found, added] = slot.emplace(var_index(t.core, var.get()), PyList_GET_SIZE(vars.get()));
        if (added) {
            py::check_status(PyList_Append(vars.get(), var.get()));
            py::check_status(PyList_Append(matrices.get(), coeff.get()));
        } else {
            PyObject* kept = PyList_GET_ITEM(matrices.get(), found->second);
            py::Ref sum = py::check(PyNumber_Add(kept, coeff.get()));
            // PyList_SetItem steals sum and drops the old item. kept is borrowed and is not
            // touched afterwards.
            py::check_status(PyList_SetItem(matrices.get(), found->second, sum.release()));
        }
    }
    _setAttr(t.core, psdobj_name, ObjectKind::psdv, vars.get(), matrices.get());
}

// The quadratic terms exactly as the expression holds them.
void write_quadratic(const Target& t, PyObject* quadexpr) {
    // The terms are passed as quadratic_terms returns them, without merging. Earlier quadratic
    // terms are already gone, removed by QVXdelq in set_objective_method.
    const QuadTerms terms = quadratic_terms(t.core, quadexpr);
    if (terms.count() == 0) return;
    solver::call(QVXaddqpterms(t.mdl, terms.count(), terms.rows.data(), terms.cols.data(), terms.values.data()));
}

}  // namespace

// call holds self, expr and sense. The kinds are tested in the order LinExpr, QuadExpr, PsdExpr,
// so at most one flag is true. Anything else raises TypeError before the model is touched.
py::Ref set_objective_method(const py::Call& call) {
    PyObject* self = call[0];
    PyObject* expr = call[1];
    const int sense = py::to_int(call[2]);
    const bool linear = is_linexpr(expr);
    const bool quadratic = !linear && is_quadexpr(expr);
    const bool semidefinite = !linear && !quadratic && is_psdexpr(expr);
    if (!linear && !quadratic && !semidefinite)
        py::raise(PyExc_TypeError, "expr should be one of [LinExpr, QuadExpr, PsdExpr] type");
    if (!linear) require_initialised(expr);
    // The sense is written before any clearing. The QVX.MAXINT default skips this write.
    if (sense != qvx_maxint()) {
        py::Ref value = py::check(PyLong_FromLong(sense));
        set_model_attr(self, "ModelSense", value.get());
    }
    Target t = target(self);
    // The status of QVXdelq is kept and checked only after clear_objective. The linear and
    // semidefinite objective is therefore zeroed even when the quadratic deletion reports failure,
    // and the failure is raised afterwards.
    const int deleted = QVXdelq(t.mdl);
    clear_objective(t);
    solver::call(deleted);
    // The linear part is the expression itself or the lin_ of the QuadExpr or PsdExpr. Its
    // constant becomes ObjCon.
    PyObject* lin = linear ? expr : quadratic ? as_quadexpr(expr)->lin_ : as_psdexpr(expr)->lin_;
    py::Ref constant = py::check(PyFloat_FromDouble(linexpr_constant(lin)));
    set_model_attr(self, "ObjCon", constant.get());
    // Written after clearing, so variables absent from the expression keep the 0 coefficient that
    // clear_objective set.
    write_linear(t, lin);
    if (semidefinite) write_semidefinite(t, expr);
    if (quadratic) write_quadratic(t, expr);
    return py::Ref::borrow(Py_None);
}

}  // namespace qvx::build
