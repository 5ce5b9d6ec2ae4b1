// The Model methods a running callback uses: reading solve data by what code, staging and submitting a solution,
// cuts, branching and the stop request.
#include "model/callback_methods.hpp"

#include "base/numpy_api.hpp"
#include "expr/api.hpp"
#include "model/callback_data.hpp"
#include "classes/doc_text.hpp"
#include "terms/list.hpp"
#include "classes/classes.hpp"
#include "classes/error.hpp"
#include "base/state.hpp"
#include "base/strings.hpp"
#include "py/function.hpp"
#include "solver/call.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace qvx {

namespace {

// The status cbUseSolution returns, paired with None, when it hands nothing to the library; it
// lies outside the 0, 1 and 2 that a real submission answers with.
constexpr int kNothingSubmitted = 1000;
constexpr const char* kCallbackNote = "Method can only be called within callback function.";

// A subclass of Var passes too, since PyObject_TypeCheck accepts subtypes.
bool is_var(PyObject* o) { return PyObject_TypeCheck(o, &var_class.type); }

// The arguments are passed one by one: a tuple given by the user is one argument, never the argument list.
py::Ref numpy_call(const char* function, PyObject* arg, PyObject* arg2 = nullptr) {
    // Importing on each call is a lookup in the module cache once numpy is loaded; when `arg2` is
    // null the argument list ends after `arg`.
    py::Ref numpy = py::check(PyImport_ImportModule("numpy"));
    py::Ref callable = py::check(PyObject_GetAttrString(numpy.get(), function));
    return py::check(PyObject_CallFunctionObjArgs(callable.get(), arg, arg2, nullptr));
}

// `numpy.ascontiguousarray(values, numpy.<dtype_name>)`.
py::Ref contiguous(PyObject* values, const char* dtype_name) {
    // numpy returns the input itself when it already has this dtype and layout, so the result may
    // alias the caller's array rather than copy it.
    py::Ref dtype = py::check(PyObject_GetAttrString(py::check(PyImport_ImportModule("numpy")).get(), dtype_name));
    return numpy_call("ascontiguousarray", values, dtype.get());
}

// Python ints, floats and strs answer 0 without importing numpy, which keeps the common scalar
// arguments cheap.
int numpy_ndim(PyObject* o) {
    if (PyLong_Check(o) || PyFloat_Check(o) || PyUnicode_Check(o)) return 0;
    return py::to_int(numpy_call("ndim", o).get());
}

// Only ints and floats are short-circuited; any other object, numpy scalars included, is asked of
// `numpy.isscalar`.
bool numpy_isscalar(PyObject* o) {
    if (PyLong_Check(o) || PyFloat_Check(o)) return true;
    return py::check_status(PyObject_IsTrue(numpy_call("isscalar", o).get())) == 1;
}

// A handle's `index`: a handle of another model is refused, not read as one of this model's.
py::Ref index_of(PyObject* self, PyObject* handle) {
    // Known handle types are resolved through this model's core by index_in; any other object must
    // offer an `index` attribute, whose value is returned as is.
    HandleKind kind;
    if (handle_kind(handle, &kind)) return py::check(PyLong_FromLong(index_in(as_model(self)->core_, handle)));
    return py::check(PyObject_GetAttrString(handle, "index"));
}

// The first byte of the UTF-8 encoding of `sense`; IndexError for the empty text.
char sense_byte(PyObject* sense) {
    // Only the first byte reaches the library, so '>=' is passed as '>'; the empty-text error
    // mirrors Python's own `s[0]`.
    py::Ref bytes = str2chars(sense);
    if (PyBytes_GET_SIZE(bytes.get()) == 0) py::raise(PyExc_IndexError, "index out of range");
    return PyBytes_AS_STRING(bytes.get())[0];
}

// Negative codes become the library's error exception; 0 and above come back as the int status the
// docs list.
py::Ref status_result(int code) {
    if (code < 0) raise_quorvex_error(code);
    return py::check(PyLong_FromLong(code));
}

// ---- reads ----

py::Ref cb_get(const py::Call& call) {
    // Dispatch goes through the what-code table: element 1 of a row is the getter, element 2 its
    // kind text.
    PyObject *self = call[0], *what = call[1], *index = call[2];
    require_callback_step(self);
    // A null result is either a lookup error, for example an unhashable `what`, which propagates,
    // or an unknown code, reported as QVX_CB_INVALID_WHAT.
    PyObject* row = PyDict_GetItemWithError(state().what_table.get(), what);
    if (!row) {
        if (PyErr_Occurred()) throw py::PythonError();
        raise_quorvex_error(QVX_CB_INVALID_WHAT);
    }
    py::Ref getter = py::check(PySequence_GetItem(row, 1));
    py::Ref kind = py::check(PySequence_GetItem(row, 2));
    // A kind starting with 'm' is read with no index; for any other kind a None index is refused.
    const bool single = PyUnicode_Check(kind.get()) && PyUnicode_GetLength(kind.get()) > 0 &&
                        PyUnicode_READ_CHAR(kind.get(), 0) == 'm';
    if (index == Py_None) {
        if (!single) raise_quorvex_error(QVX_CB_INVALID_WHAT);
        return py::check(PyObject_CallFunctionObjArgs(getter.get(), self, what, nullptr));
    }
    // A single index must be a Python int (bool counts, being an int subclass); a numpy integer
    // scalar fails PyLong_Check and gets the invalid-what error.
    if (numpy_ndim(index) == 0) {
        if (!PyLong_Check(index)) raise_quorvex_error(QVX_CB_INVALID_WHAT);
        return py::check(PyObject_CallFunctionObjArgs(getter.get(), self, what, index, nullptr));
    }
    // Any other iterable is read element by element, one getter call each, keeping order: index
    // [0, 2] gives [value0, value2].
    py::Ref items = py::check(PyObject_GetIter(index));
    py::Ref result = py::check(PyList_New(0));
    while (py::Ref item = py::Ref::steal(PyIter_Next(items.get()))) {
        if (!PyLong_Check(item.get())) raise_quorvex_error(QVX_CB_INVALID_WHAT);
        py::Ref value = py::check(PyObject_CallFunctionObjArgs(getter.get(), self, what, item.get(), nullptr));
        py::check_status(PyList_Append(result.get(), value.get()));
    }
    // PyIter_Next returns null both at the end and on failure; only the pending error tells them
    // apart.
    if (PyErr_Occurred()) throw py::PythonError();
    return result;
}

// Going through the method by name lets a subclass that overrides cbGet see these reads too.
py::Ref call_cb_get(PyObject* self, int what, PyObject* indices) {
    py::Ref code = py::check(PyLong_FromLong(what));
    return py::check(PyObject_CallMethod(self, "cbGet", "OO", code.get(), indices));
}

// `cbGetSolution` and `cbGetNodeRel`: variables through the model's own what code, plain ints as presolved columns.
py::Ref read_by_vars(PyObject* self, PyObject* vars, int model_code, int presolved_code) {
    // A lone Var or scalar yields one value, not a list: a Var reads through its model index, a
    // scalar as a presolved column.
    if (is_var(vars) || numpy_isscalar(vars)) {
        const bool var = is_var(vars);
        py::Ref item = var ? index_of(self, vars) : py::Ref::borrow(vars);
        py::Ref one = py::check(PyList_New(1));
        PyList_SET_ITEM(one.get(), 0, item.release());
        py::Ref values = call_cb_get(self, var ? model_code : presolved_code, one.get());
        return py::check(PySequence_GetItem(values.get(), 0));
    }
    const Py_ssize_t n = PyObject_Length(vars);
    if (n < 0) throw py::PythonError();
    // An empty sequence answers an empty list without calling cbGet at all.
    if (n == 0) return py::check(PyList_New(0));
    py::Ref first = py::check(PySequence_GetItem(vars, 0));
    // The first element decides the index space for the whole sequence; a Var later in a list of
    // ints reaches cbGet as a non-int and is refused there.
    if (!is_var(first.get())) {
        py::Ref list = py::check(PySequence_List(vars));
        return call_cb_get(self, presolved_code, list.get());
    }
    py::Ref indices = py::check(PyList_New(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::Ref item = py::check(PySequence_GetItem(vars, i));
        // PyList_SET_ITEM steals the reference, hence the release.
        PyList_SET_ITEM(indices.get(), i, index_of(self, item.get()).release());
    }
    return call_cb_get(self, model_code, indices.get());
}

py::Ref cb_get_node_rel(const py::Call& call) {
    return read_by_vars(call[0], call[1], QVX_CB_MIP_REL, QVX_CB_MIP_RELPRE);
}

py::Ref cb_get_solution(const py::Call& call) {
    return read_by_vars(call[0], call[1], QVX_CB_MIP_SOL, QVX_CB_MIP_SOLPRE);
}

// ---- the staged solution ----

// The step's staging array, made on first use: one float64 per column of the larger of the presolved and the
// model's column spaces, every element `QVX.UNDEFINED` (an element left so carries no value).
PyObject* staging_array(PyObject* self) {
    // usersol_ is set back to None when each step ends, so the array lives for one step only.
    ModelObject* m = as_model(self);
    if (m->usersol_ && m->usersol_ != Py_None) return m->usersol_;
    // With 80 presolved and 100 model columns the array has 100 elements, enough for a submission
    // in either index space.
    npy_intp n = staging_length(self);
    py::Ref array = py::check(PyArray_EMPTY(1, &n, NPY_FLOAT64, 0));
    double* data = static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())));
    std::fill(data, data + n, QVX_UNDEFINED);
    // Py_SETREF drops the reference to the None held until now.
    Py_SETREF(m->usersol_, array.release());
    return m->usersol_;
}

// Stores `value` at the position `item` names: an int is a presolved column (bit 1), anything else a handle whose
// index is a model column (bit 0). The bit is set before the store, so it stays set when the store fails. A negative
// int counts from the end, as numpy's stores do; a handle's negative index is refused rather than counted (a removed
// variable has one).
void stage(PyObject* self, PyObject* item, PyObject* value) {
    // The two bits accumulate over the step: staging by Var and then by int leaves 3, which
    // cbUseSolution refuses to submit.
    ModelObject* m = as_model(self);
    py::Ref position;
    if (PyLong_Check(item)) {
        m->usersolflags_ |= 2;
        position = py::Ref::borrow(item);
    } else {
        m->usersolflags_ |= 1;
        position = index_of(self, item);
        const long long i = PyLong_AsLongLong(position.get());
        // PyLong_AsLongLong signals failure with -1 plus an error, so -1 alone is a valid index.
        if (i == -1 && PyErr_Occurred()) throw py::PythonError();
        if (i < 0) py::raise_format(PyExc_IndexError, "solution index %lld is out of range", i);
    }
    // numpy does the store: it raises IndexError past the array's end and converts the value to
    // float64.
    py::check_status(PyObject_SetItem(staging_array(self), position.get(), value));
}

py::Ref cb_set_solution(const py::Call& call) {
    PyObject *self = call[0], *vars = call[1], *sol = call[2];
    require_callback_step(self);
    // A lone handle or scalar stages one value; anything else pairs `vars[i]` with `sol[i]`.
    if (is_var(vars) || numpy_isscalar(vars)) {
        stage(self, vars, sol);
        return none();
    }
    const Py_ssize_t n = PyObject_Length(vars);
    if (n < 0) throw py::PythonError();
    // The loop runs over `vars` only: extra values in `sol` are ignored, a shorter `sol` raises
    // IndexError, and values staged before a failure stay staged.
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::Ref item = py::check(PySequence_GetItem(vars, i));
        py::Ref value = py::check(PySequence_GetItem(sol, i));
        stage(self, item.get(), value.get());
    }
    return none();
}

py::Ref cb_use_solution(const py::Call& call) {
    PyObject* self = call[0];
    require_callback_step(self);
    ModelObject* m = as_model(self);
    // Clearing the flags first means the bridge sees nothing staged after an explicit call and
    // does not submit the same solution again when the callback returns.
    const std::uint8_t flags = std::exchange(m->usersolflags_, 0);
    // Nothing staged, or values staged in both index spaces at once, which no single submission can carry.
    if (flags != 1 && flags != 2) return py::check(Py_BuildValue("(iO)", kNothingSubmitted, Py_None));
    // Flag 1 sends model columns through QVXcbsolution, flag 2 presolved columns through
    // QVXcbsolutionp; the array's length covers both counts.
    py::Ref array = contiguous(staging_array(self), "float64");
    const double* data = static_cast<const double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())));
    double objective = 0.0;
    const int code = flags == 1 ? QVXcbsolution(m->cbdata_, data, &objective)
                                : QVXcbsolutionp(m->cbdata_, data, &objective);
    if (code < 0) raise_quorvex_error(code);
    return py::check(Py_BuildValue("(id)", code, objective));
}

// ---- cuts, branches, stop ----

py::Ref cb_branch(const py::Call& call) {
    PyObject *self = call[0], *var = call[1];
    // The arguments are converted before the step check, so a wrong type raises TypeError even
    // outside a callback.
    const double value = py::to_double(call[2]);
    const std::int32_t way = py::to_int(call[3]);
    require_callback_step(self);
    void* cbdata = as_model(self)->cbdata_;
    // An int goes to QVXcbbranchp as a presolved column; anything else is resolved to its model
    // index for QVXcbbranch.
    if (PyLong_Check(var)) return status_result(QVXcbbranchp(cbdata, py::to_int(var), value, way));
    const std::int32_t index = py::to_int(index_of(self, var).get());
    return status_result(QVXcbbranch(cbdata, index, value, way));
}

void check_cut_operand(PyObject* o, const char* message) {
    if (!is_number(o) && !is_var(o) && !PyObject_TypeCheck(o, &linexpr_class.type))
        py::raise(PyExc_TypeError, message);
}

// The terms of a LinExpr by variable index, repeated variables summed.
void linexpr_terms(PyObject* self, PyObject* expr, std::vector<int>& ind, std::vector<double>& val) {
    // Example: terms 2.0·x, 1.0·y, -0.5·x with x at index 3 and y at 1 sort to (1, 1.0), (3, 2.0),
    // (3, -0.5) and merge to ind [1, 3], val [1.0, 1.5]. The merge compares with the last entry
    // already in `ind`, so the vectors are expected to come in empty.
    require_initialised(expr);
    const LinExprObject* e = as_linexpr(expr);
    const std::int32_t n = list_size(e->coeffs_);
    PyObject** coeffs = as_list(e->coeffs_)->list_->items;
    PyObject** vars = as_list(e->vars_)->list_->items;
    std::vector<std::pair<int, double>> terms;
    terms.reserve(n);
    for (std::int32_t k = 0; k < n; ++k) {
        const double c = PyFloat_AsDouble(coeffs[k]);
        if (c == -1.0 && PyErr_Occurred()) throw py::PythonError();
        terms.emplace_back(py::to_int(index_of(self, vars[k]).get()), c);
    }
    // Sorting by index brings repeated variables next to each other, which the single merging pass
    // below relies on.
    std::sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [j, c] : terms) {
        if (!ind.empty() && ind.back() == j) {
            val.back() += c;
            continue;
        }
        ind.push_back(j);
        val.push_back(c);
    }
}

py::Ref cb_cut(const py::Call& call) {
    PyObject *self = call[0], *lhs = call[1], *sense = call[2], *rhs = call[3];
    require_callback_step(self);
    // Arrays for `lhs` and `sense` with a text `rhs` are taken as the presolved form and shifted
    // into _cbCutP's order: lhs is the coefficients, sense the indices, rhs the sense and `obj`
    // the right-hand side, as in m.cbCut([1.0, 2.0], [0, 4], '<', 3.0).
    if (numpy_ndim(lhs) != 0 && numpy_ndim(sense) != 0 && PyUnicode_Check(rhs))
        return py::check(PyObject_CallMethod(self, "_cbCutP", "OOOO", lhs, sense, rhs, call[4]));
    check_cut_operand(lhs, "`lhs` shoud be one of [number, Var, LinExpr] type");
    check_cut_operand(rhs, "`rhs` shoud be one of [number, Var, LinExpr] type");
    // Building 0 + lhs - rhs moves everything to one side: for x + y '<' 1 the expression is x + y
    // - 1, and its negated constant 1 becomes the cut's right-hand side.
    py::Ref expr = linexpr_new(0.0);
    expr = py::check(PyNumber_InPlaceAdd(expr.get(), lhs));
    expr = py::check(PyNumber_InPlaceSubtract(expr.get(), rhs));
    std::vector<int> ind;
    std::vector<double> val;
    linexpr_terms(self, expr.get(), ind, val);
    const char byte = sense_byte(sense);
    return status_result(QVXcbcut(as_model(self)->cbdata_, static_cast<int>(ind.size()), ind.data(), val.data(), byte,
                                  -as_linexpr(expr.get())->constant_));
}

py::Ref cb_cut_p(const py::Call& call) {
    PyObject *self = call[0], *coeffs = call[1], *indices = call[2], *sense = call[3], *rhs = call[4];
    require_callback_step(self);
    // Both arrays are made contiguous in the element types the library reads, int32 and float64.
    py::Ref ind = contiguous(indices, "int32");
    py::Ref val = contiguous(coeffs, "float64");
    auto* ind_array = reinterpret_cast<PyArrayObject*>(ind.get());
    auto* val_array = reinterpret_cast<PyArrayObject*>(val.get());
    // The number of terms is the number of indices; extra coefficients are ignored.
    const npy_intp count = PyArray_SIZE(ind_array);
    // The library reads as many coefficients as there are indices.
    if (PyArray_SIZE(val_array) < count)
        py::raise_format(PyExc_ValueError, "the cut has %zd indices but only %zd coefficients",
                         static_cast<Py_ssize_t>(count), static_cast<Py_ssize_t>(PyArray_SIZE(val_array)));
    // The library takes the term count as an int, so larger counts are refused before the
    // narrowing cast.
    if (count > 2147483647) py::raise(PyExc_OverflowError, "too many cut terms");
    // A None right-hand side counts as 0.0.
    const double right = rhs == Py_None ? 0.0 : py::to_double(rhs);
    const char byte = sense_byte(sense);
    return status_result(QVXcbcutp(as_model(self)->cbdata_, static_cast<int>(count),
                                   static_cast<const int*>(PyArray_DATA(ind_array)),
                                   static_cast<const double*>(PyArray_DATA(val_array)), byte, right));
}

py::Ref terminate(const py::Call& call) {
    require_callback_step(call[0]);
    // The flag is only read when the step returns, where it turns into the stop code; repeated
    // calls change nothing, and the next step starts with it cleared.
    as_model(call[0])->terminate_ = 1;
    return none();
}

}  // namespace

void bind_callback_methods(ClassBinder& b) {
    // The one-None tuple supplies the default for the last parameter: cbCut's `obj` and cbGet's
    // `index`.
    py::Ref one_none = py::check(PyTuple_Pack(1, Py_None));
    // _cbCutP gets no doc; cbCut forwards its presolved form here.
    b.method({"_cbCutP", "self, coeffs, indices, sense, rhs", cb_cut_p});
    set_doc(b.method({"cbCut", "self, lhs, sense, rhs, obj", cb_cut}, one_none.get()),
            {"cbCut(lhs, sense, rhs)",
             "Add a new cutting plane to the MIP model.\n"
             "At MIPNODE the cut is globally valid; at MIPSOL, with MIP/EnableLazyConstr set, it is a lazy\n"
             "constraint that rejects the new solution when violated.",
             "lhs: left-hand side: a number, Var or LinExpr.\n"
             "sense: the sense of the cut: '<', '>' or '='.\n"
             "rhs: right-hand side: a number, Var or LinExpr.\n"
             "Returns the submission status: 0 successful submission, 1 submission is valid but incorrect\n"
             "(infeasible, etc), 2 submission is correct but not being accepted.",
             "m.cbCut(x + y, '<', 1)", kCallbackNote});
    // The signature text shown for cbCut leaves out `obj`, which only the presolved form uses.
    b.signature("cbCut", "self, lhs, sense, rhs");
    set_doc(b.method({"cbBranch", "self, var, value, way", cb_branch}),
            {"cbBranch(var, value, way)",
             "Indicate a new branching by specifying a variable and a split point between the\n"
             "lower and upper bounds of that variable.",
             "var: the variable (Var), or a column index of the presolved model (int).\n"
             "value: the split point: the branches are var <= floor(value) and var >= floor(value) + 1.\n"
             "way: < 0 takes the down branch first, > 0 the up branch first.\n"
             "Returns the submission status: 0 successful submission, 1 submission is valid but incorrect\n"
             "(infeasible, etc), 2 submission is correct but not being accepted.",
             "m.cbBranch(x, 2.5, 1)", kCallbackNote});
    set_doc(b.method({"cbGet", "self, what, index", cb_get}, one_none.get()),
            {"cbGet(what)", "Retrieve additional data about the optimization progress.",
             "what: the data code, for example QVX.Callback.MIP_NODCNT.\n"
             "index: for array data, an element index or a list of them.",
             "nodes = m.cbGet(QVX.Callback.MIP_NODCNT)", kCallbackNote});
    // The signature text shown for cbGet leaves out `index`, which only array data needs.
    b.signature("cbGet", "self, what");
    set_doc(b.method({"cbGetNodeRel", "self, vars", cb_get_node_rel}),
            {"cbGetNodeRel(vars)", "Retrieve solution values of the current relaxed problem.",
             "vars: a Var or a list of Var (or presolved column indices).", "rel = m.cbGetNodeRel(x)",
             kCallbackNote});
    set_doc(b.method({"cbGetSolution", "self, vars", cb_get_solution}),
            {"cbGetSolution(vars)", "Retrieve values of the best solution so far.",
             "vars: a Var or a list of Var (or presolved column indices).", "sol = m.cbGetSolution([x, y])",
             kCallbackNote});
    set_doc(b.method({"cbSetSolution", "self, vars, sol", cb_set_solution}),
            {"cbSetSolution(vars, sol)",
             "Provide a new feasible solution for a MIP model.\n"
             "Values not given are completed by the solver. The solution is submitted when the callback\n"
             "returns, or at once by cbUseSolution(); values given both by Var and by presolved index in one\n"
             "callback are not submitted.",
             "vars: a Var, a presolved column index, or a list of them.\nsol: the value, or a list of values.",
             "m.cbSetSolution([x, y], [1.0, 0.0])", kCallbackNote});
    set_doc(b.method({"cbUseSolution", "self", cb_use_solution}),
            {"cbUseSolution()",
             "If you have already provided solution by `cbSetSolution`, you can optionally call\n"
             "this method to submit it at once.\n"
             "Returns (status, objective): status 0 successful submission, 1 submission is valid but incorrect\n"
             "(infeasible, etc), 2 submission is correct but not being accepted; (1000, None) when nothing\n"
             "was submitted.",
             nullptr, "status, obj = m.cbUseSolution()", kCallbackNote});
    set_doc(b.method({"terminate", "self", terminate}),
            {"terminate()",
             "Send a stop request to solver in a MIP callback function.\n"
             "The solve stops when the callback returns and optimize() then fails with the error code\n"
             "ABORT_CTRL_C; the best solution found stays available.",
             nullptr, "m.terminate()", kCallbackNote});
}

}  // namespace qvx
