// The read side of a model's linear data: columns, rows, single coefficients, the whole matrix and the look-ups by
// name, and the binding of every query member. Answers come from the library at each call; the handles in them are
// the model's own.
#include "model/model_queries.hpp"

#include "base/numpy_api.hpp"
#include "expr/api.hpp"
#include "model/column.hpp"
#include "classes/doc_text.hpp"
#include "model/model_members.hpp"
#include "classes/classes.hpp"
#include "base/state.hpp"
#include "base/strings.hpp"
#include "py/args.hpp"
#include "py/function.hpp"
#include "solver/call.hpp"

#include <cstddef>

namespace qvx {

// None is refused here, before live_index_in sees it, so the error and message match what reading
// `.index` on None raises in Python. Any other value is resolved by live_index_in against this
// model's core.
std::int32_t argument_index(const ModelCore& core, PyObject* value) {
    if (value == Py_None) py::raise(PyExc_AttributeError, "'NoneType' object has no attribute 'index'");
    return live_index_in(&core, value);
}

// An exact list is read directly after checking 0 <= index < size. For example, index 3 on a list
// of three handles raises IndexError. Any other object goes through the item protocol.
py::Ref handle_at(PyObject* list, std::int32_t index) {
    if (PyList_CheckExact(list)) {
        if (index < 0 || index >= PyList_GET_SIZE(list)) py::raise(PyExc_IndexError, "list index out of range");
        return py::Ref::borrow(PyList_GET_ITEM(list, index));
    }
    // Negative indices are refused before the item protocol sees them. A list-like object would
    // otherwise count them from the end, so -1 would silently give the last handle instead of an
    // error.
    if (index < 0) py::raise(PyExc_IndexError, "list index out of range");
    // What a subclass's getVars gives, or a list never made: the item protocol reports their own errors.
    py::Ref key = py::check(PyLong_FromLong(index));
    return py::check(PyObject_GetItem(list, key.get()));
}

// Each slot takes over the new reference that handle_at returns. If handle_at throws partway,
// `result` drops the partly filled list together with the handles already stored in it.
py::Ref handles_at(PyObject* list, const int* indices, int n) {
    py::Ref result = py::check(PyList_New(n));
    for (int i = 0; i < n; ++i) PyList_SET_ITEM(result.get(), i, handle_at(list, indices[i]).release());
    return result;
}

// Each new float is stolen by the list slot. A failure partway releases the partly filled list
// through `result`.
py::Ref float_list(const double* values, int n) {
    py::Ref result = py::check(PyList_New(n));
    for (int i = 0; i < n; ++i) PyList_SET_ITEM(result.get(), i, py::check(PyFloat_FromDouble(values[i])).release());
    return result;
}

// The exact-type test keeps an override of getVars in a subclass in effect. That method's answer
// is used as returned and need not be a list, which is why handle_at accepts any indexable object.
py::Ref variable_list(PyObject* model) {
    if (Py_TYPE(model) == &model_class.type) return py::Ref::borrow(as_model(model)->varlist_);
    return py::check(PyObject_CallMethod(model, "getVars", nullptr));
}

namespace {

// The nonzeros of one column (QVXgetvars) or one row (QVXgetconstrs), in the library's order.
struct Slice {
    // Starts at 0 and is set by the first, counting query in read_slice.
    int nnz = 0;
    // Empty until read_slice knows the count; it is then replaced by an array of nnz elements, as
    // `values` is.
    solver::TempArray<int> indices{0};
    solver::TempArray<double> values{0};
};

using SliceQuery = int (*)(QVXmodel*, int*, int*, int*, double*, int, int);

// Two calls of the same query for the single item k. The first passes null arrays and only
// receives the count in nnz; the second fills arrays sized to that count. For a column with 3
// nonzeros, the first call sets nnz = 3, arrays of 3 are made, and the second call writes 3
// indices and 3 values. `begin` only gives the filling call a place to write; it is not read
// afterwards.
Slice read_slice(QVXmodel* mdl, SliceQuery query, std::int32_t k) {
    Slice slice;
    solver::call(query(mdl, &slice.nnz, nullptr, nullptr, nullptr, k, 1));
    slice.indices = solver::TempArray<int>(static_cast<std::size_t>(slice.nnz));
    slice.values = solver::TempArray<double>(static_cast<std::size_t>(slice.nnz));
    int begin = 0;
    solver::call(query(mdl, &slice.nnz, &begin, slice.indices.data(), slice.values.data(), k, 1));
    return slice;
}

// The column's indices are constraint positions, turned back into the model's own Constr handles
// through constrlist_, while its coefficients become Python floats in the same order.
py::Ref get_col(const py::Call& call) {
    py::check_argument(call[1], handle_type(HandleKind::var), "var");
    ModelObject* m = as_model(call[0]);
    ModelCore& core = model_core(call[0]);
    const Slice slice = read_slice(core.use(), QVXgetvars, argument_index(core, call[1]));
    py::Ref constrs = handles_at(m->constrlist_, slice.indices.data(), slice.nnz);
    py::Ref coeffs = float_list(slice.values.data(), slice.nnz);
    PyTypeObject* type = &column_class.type;
    // tp_alloc makes the Column without running any initialiser. coeffs_ and constrs_ then take
    // over the references that release() gives up, so the two lists are not decremented here.
    py::Ref column = py::check(type->tp_alloc(type, 0));
    as_column(column.get())->coeffs_ = coeffs.release();
    as_column(column.get())->constrs_ = constrs.release();
    return column;
}

// Builds a new linear expression term by term in the library's order. Each variable index is
// mapped to the model's handle through varlist_. A row with no nonzeros gives an expression with
// no terms.
py::Ref get_row(const py::Call& call) {
    py::check_argument(call[1], handle_type(HandleKind::constr), "constr");
    ModelObject* m = as_model(call[0]);
    ModelCore& core = model_core(call[0]);
    const Slice slice = read_slice(core.use(), QVXgetconstrs, argument_index(core, call[1]));
    py::Ref expr = linexpr_new();
    for (int i = 0; i < slice.nnz; ++i)
        linexpr_addterm(expr.get(), slice.values[i], handle_at(m->varlist_, slice.indices[i]).get());
    return expr;
}

// This and the next two wrappers only check the argument's handle type, then hand the model and
// the handle to their bodies.
py::Ref get_qcrow_member(const py::Call& call) {
    py::check_argument(call[1], handle_type(HandleKind::qconstr), "qconstr");
    return get_qcrow(call[0], call[1]);
}

py::Ref get_sos_member(const py::Call& call) {
    py::check_argument(call[1], handle_type(HandleKind::sos), "sos");
    return get_sos(call[0], call[1]);
}

py::Ref get_genconstr_indicator_member(const py::Call& call) {
    py::check_argument(call[1], handle_type(HandleKind::genconstr), "genconstr");
    return get_genconstr_indicator(call[0], call[1]);
}

// One int attribute of the model through the attribute engine.
int model_count(ModelCore& core, const char* name) {
    // The attribute engine's answer is a sequence even for one model attribute, so item 0 is the
    // count.
    py::Ref attrname = py::check(PyUnicode_InternFromString(name));
    py::Ref values = _getAttr(&core, attrname.get(), ObjectKind::model, nullptr);
    py::Ref value = py::check(PySequence_GetItem(values.get(), 0));
    return py::to_int(value.get());
}

// A zero-filled one-dimensional int32 array of n elements.
py::Ref int32_vector(npy_intp n) { return py::check(PyArray_ZEROS(1, &n, NPY_INT32, 0)); }

// Views an array's buffer as T. The arrays given here are fresh from PyArray_ZEROS, so they are
// contiguous and of the matching element type.
template <class T>
T* elements(const py::Ref& array) {
    return static_cast<T*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())));
}

// The library writes every row straight into the numpy buffers; no Python object is made per nonzero.
py::Ref get_a(const py::Call& call) {
    ModelCore& core = model_core(call[0]);
    const int m = model_count(core, "NumConstrs");
    const int n = model_count(core, "NumVars");
    QVXmodel* mdl = core.use();
    // indptr needs m + 1 slots, one start per row plus the closing end; with m = 0 it still has
    // one slot.
    py::Ref indptr = int32_vector(static_cast<npy_intp>(m) + 1);
    int nnz = 0;
    // This first call only counts the nonzeros of rows 0 to m-1. The second call writes each row's
    // start into indptr[0..m-1], plus the column indices and values, straight into the numpy
    // buffers.
    solver::call(QVXgetconstrs(mdl, &nnz, nullptr, nullptr, nullptr, 0, m));
    py::Ref indices = int32_vector(nnz);
    npy_intp count = nnz;
    py::Ref data = py::check(PyArray_ZEROS(1, &count, NPY_FLOAT64, 0));
    solver::call(QVXgetconstrs(mdl, &nnz, elements<int>(indptr), elements<int>(indices), elements<double>(data), 0, m));
    // The closing entry is set here to complete the CSR layout. For two rows holding 2 and 1
    // nonzeros, indptr becomes [0, 2, 3].
    elements<int>(indptr)[m] = nnz;
    // scipy.sparse is looked for under `_sp` in the module's namespace. PyDict_GetItemString gives
    // a borrowed reference, so `sparse` is not wrapped in a Ref.
    PyObject* sparse = PyDict_GetItemString(PyModule_GetDict(module_object()), "_sp");
    if (!sparse) py::raise(PyExc_SystemError, "scipy.sparse is not loaded");
    py::Ref csr = py::check(PyObject_GetAttrString(sparse, "csr_matrix"));
    py::Ref arrays = py::check(PyTuple_Pack(3, data.get(), indices.get(), indptr.get()));
    py::Ref shape = py::check(Py_BuildValue("(ii)", m, n));
    // Calls csr_matrix((data, indices, indptr), (m, n)). The explicit shape keeps empty trailing
    // columns and rows: with n = 5 and no nonzero in column 4, scipy would otherwise infer only 4
    // columns.
    return py::check(PyObject_CallFunctionObjArgs(csr.get(), arrays.get(), shape.get(), nullptr));
}

using ByName = int (*)(QVXmodel*, const char*, int*);

// The name is turned into bytes by str2chars and passed as a C string. An index still at its
// starting value of -1 after the call gives None rather than an error.
py::Ref by_name(const py::Call& call, ByName lookup, std::size_t list_offset) {
    py::check_str_argument(call[1], "name");
    ModelCore& core = model_core(call[0]);
    py::Ref name = str2chars(call[1]);
    int index = -1;
    solver::call(lookup(core.use(), PyBytes_AS_STRING(name.get()), &index));
    if (index == -1) return none();
    // list_offset is the byte offset of one of ModelObject's list fields, taken with offsetof in
    // bind_queries. The field is read from the model object itself, so the handles come from the
    // list of the kind the lookup searched.
    PyObject* list = *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(call[0]) + list_offset);
    return handle_at(list, index);
}

// Fixes the lookup function and the field offset at compile time, so each name lookup becomes a
// plain function that fits the member table.
template <ByName Lookup, std::size_t Offset>
py::Ref lookup_member(const py::Call& call) {
    return by_name(call, Lookup, Offset);
}

// The row and column of one coefficient of the constraint matrix.
struct Cell {
    std::int32_t row;
    std::int32_t col;
};

// Both type checks run before either index is read, so a wrong type is reported ahead of any
// problem with the handle itself.
Cell cell_of(const py::Call& call, ModelCore& core) {
    py::check_argument(call[1], handle_type(HandleKind::constr), "constr");
    py::check_argument(call[2], handle_type(HandleKind::var), "var");
    const std::int32_t row = argument_index(core, call[1]);
    return {row, argument_index(core, call[2])};
}

// newvalue is converted first, so a non-number fails before the handles are checked. The library
// receives a batch of exactly one coefficient.
py::Ref chg_coeff(const py::Call& call) {
    const double value = py::to_double(call[3]);
    ModelCore& core = model_core(call[0]);
    const Cell cell = cell_of(call, core);
    solver::call(QVXchgcoeffs(core.use(), 1, &cell.row, &cell.col, &value));
    return none();
}

// `value` starts at 0.0 and is overwritten by the library's answer for the (row, column) cell.
py::Ref get_coeff(const py::Call& call) {
    ModelCore& core = model_core(call[0]);
    const Cell cell = cell_of(call, core);
    double value = 0.0;
    solver::call(QVXgetcoeff(core.use(), cell.row, cell.col, &value));
    return py::check(PyFloat_FromDouble(value));
}

py::Ref remove_member(const py::Call& call) {
    remove_items(call[0], call[1]);
    return none();
}

py::Ref get_objective_member(const py::Call& call) { return get_objective(call[0]); }

// One table entry: the Python name, parameter text and C++ body, paired with the parts of its
// docstring.
struct QueryMember {
    py::FunctionSpec spec;
    DocText doc;
};

}  // namespace

// The table is registered in order, and each method gets its doc attached as it is bound.
void bind_queries(ClassBinder& b) {
    const QueryMember members[] = {
        {{"getCol", "self, var", get_col},
         {"getCol(var)", "Obtain the Column corresponding to a variable.", "var: Corresponding variable.",
          "column = m.getCol(x)"}},
        {{"getRow", "self, constr", get_row},
         {"getRow(constr)", "Get the expression of the constraint.", "constr: Corresponding constraint.",
          "m.getRow(c)"}},
        {{"getQCRow", "self, qconstr", get_qcrow_member},
         {"getQCRow(qconstr)", "Get the expression of the quadratic constraint.",
          "qconstr: Corresponding quadratic constraints."}},
        {{"getSOS", "self, sos", get_sos_member},
         {"getSOS(sos)",
          "Retrieve information about a SOS constraint.\nThe result is a tuple of the SOS type, the participating "
          "variables and their weights.",
          "sos: The SOS constraint to retrieve information about.",
          "m = Model()\nm.addVars(3)\nsos = m.addSOS(QVX.SOS_TYPE1, m.getVars())\ntype, vars, wts = m.getSOS(sos)"}},
        {{"getGenConstrIndicator", "self, genconstr", get_genconstr_indicator_member},
         {"getGenConstrIndicator(genconstr|GenConstr)",
          "Retrieve an indicator constraint from model by its object.\nThe result is a tuple of the binary variable, "
          "the value of it at which the constraint takes effect, the linear expression, the sense and the "
          "right-hand side.",
          "genconstr: The indicator constraint object."}},
        {{"getA", "self", get_a},
         {"getA()", "Obtain the constraint matrix. A sparse matrix in the `scipy.sparse` package is\nreturned.",
          nullptr, "m.getA()"}},
        {{"getConstrByName", "self, name", lookup_member<QVXgetconstrbyname, offsetof(ModelObject, constrlist_)>},
         {"getConstrByName(name)", "Obtain the constraint object by its name", "name: The name of the constraint.",
          "c.constrname = 'myconstr'\nprint(c.sameAs(m.getConstrByName('myconstr')))"}},
        {{"getQConstrByName", "self, name", lookup_member<QVXgetqconstrbyname, offsetof(ModelObject, qconstrlist_)>},
         {"getQConstrByName(name)", "Obtain the quadratic constraint object by its name",
          "name: The name of the quadratic constraint."}},
        {{"getVarByName", "self, name", lookup_member<QVXgetvarbyname, offsetof(ModelObject, varlist_)>},
         {"getVarByName(name)", "Obtain a variable object by its name", "name: The name of the variable.",
          "v.varname = 'myvar'\nprint(v.sameAs(m.getVarByName('myvar')))"}},
        {{"chgCoeff", "self, constr, var, newvalue", chg_coeff},
         {"chgCoeff(constr, var, newvalue)", "Modify a coefficient value in the constraint matrix",
          "constr: Corresponding constraint.\nvar: Corresponding variable.\nnewvalue: New coefficient value",
          "coeff = m.getCoeff(constr, var)\nm.chgCoeff(constr, var, coeff + 1)"}},
        {{"getCoeff", "self, constr, var", get_coeff},
         {"getCoeff(constr, var)", "Obtain a coefficient value in the constraint matrix.",
          "constr: Corresponding constraint.\nvar: Corresponding variable.",
          "coeff = m.getCoeff(constr, var)\nm.chgCoeff(constr, var, coeff + 1)"}},
        {{"remove", "self, items", remove_member},
         {"remove(item)",
          "Remove some variables or constraints from the model\nAccepted are Var, PsdVar, MVar, Constr, QConstr, "
          "PsdConstr, SOS, GenConstr, MConstr, MQConstr,\na list or tuple of these, and a dict whose values are "
          "these (the keys are ignored).",
          "items: The objects to remove.",
          "m.remove(x)\nm.remove(c)\nm.remove([x0, x1, x2])\nm.remove({'x0': x0, 'x1': x1})"}},
    };
    for (const QueryMember& member : members) set_doc(b.method(member.spec), member.doc);
}

// getObjective is bound on its own, apart from the query table.
void bind_objective_query(ClassBinder& b) {
    set_doc(b.method({"getObjective", "self", get_objective_member}),
            {"getObjective()", "Get the expression of the objective function.", nullptr, "expr = m.getObjective()"});
}

}  // namespace qvx
