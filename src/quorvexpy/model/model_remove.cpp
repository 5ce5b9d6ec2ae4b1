// Model.remove: deletes variables, rows, SOS sets and general constraints in the library, one call per kind, and
// renumbers the model's handle lists so that every surviving handle's index is again its position and every removed
// handle carries -1 minus its old index.
#include "model/model_queries.hpp"
#include "py/compat.hpp"

#include "base/numpy_api.hpp"
#include "expr/support.hpp"
#include "matrix/api.hpp"
#include "solver/call.hpp"

#include <algorithm>
#include <vector>

namespace qvx {

namespace {

using Indices = std::vector<int>;

// The indices named by `items`, by kind; collected completely before anything is deleted.
struct Collected {
    Indices vars, constrs, qconstrs, soss, genconstrs;
};

Indices* target(Collected& c, HandleKind kind) {
    switch (kind) {
        case HandleKind::var: return &c.vars;
        case HandleKind::constr: return &c.constrs;
        case HandleKind::qconstr: return &c.qconstrs;
        case HandleKind::sos: return &c.soss;
        case HandleKind::genconstr: return &c.genconstrs;
        case HandleKind::psdvar: py::raise(PyExc_TypeError, "remove psd variable temporary not support");
        case HandleKind::psdconstr: py::raise(PyExc_TypeError, "remove psd constraint temporary not support");
    }
    return nullptr;
}

// The kind of handle an MVar, MConstr or MQConstr holds; false for anything else.
bool matrix_kind(PyObject* item, HandleKind* kind) {
    if (is_mvar(item)) *kind = HandleKind::var;
    else if (is_mconstr(item)) *kind = HandleKind::constr;
    else if (is_mqconstr(item)) *kind = HandleKind::qconstr;
    else return false;
    return true;
}

// Every element of the array in flat order. An element of another class would name an object of the wrong kind
// at its index, so it is refused.
void collect_matrix(const ModelCore& core, PyObject* item, HandleKind kind, Indices& out) {
    PyObject* elements = matrix_elements(item);
    py::Ref flat = py::check(PyArray_Ravel(reinterpret_cast<PyArrayObject*>(elements), NPY_CORDER));
    PyArrayObject* array = reinterpret_cast<PyArrayObject*>(flat.get());
    PyTypeObject* type = handle_type(kind);
    if (PyArray_TYPE(array) != NPY_OBJECT)
        py::raise_format(PyExc_TypeError, "`%s` holds no %s objects", py::type_name(Py_TYPE(item)), type->tp_name);
    PyObject* const* cells = static_cast<PyObject* const*>(PyArray_DATA(array));
    for (npy_intp i = 0, n = PyArray_SIZE(array); i < n; ++i) {
        if (!cells[i] || !PyObject_TypeCheck(cells[i], type))
            py::raise_format(PyExc_TypeError, "`%s` holds an object of type `%s`", py::type_name(Py_TYPE(item)),
                             cells[i] ? py::type_name(Py_TYPE(cells[i])) : "NULL");
        const std::int32_t index = index_in(&core, cells[i]);
        if (index >= 0) out.push_back(index);
    }
}

void collect(const ModelCore& core, PyObject* item, Collected& out);

void collect_each(const ModelCore& core, PyObject* iterable, Collected& out) {
    py::Ref iterator = py::check(PyObject_GetIter(iterable));
    while (py::Ref element = py::Ref::steal(PyIter_Next(iterator.get()))) collect(core, element.get(), out);
    if (PyErr_Occurred()) throw py::PythonError();
}

void collect_nested(const ModelCore& core, PyObject* item, Collected& out) {
    // A list that holds itself would recurse without end: let the interpreter's limit stop it.
    if (Py_EnterRecursiveCall(" while collecting the items to remove")) throw py::PythonError();
    try {
        if (PyDict_Check(item)) {
            py::Ref values = py::check(PyDict_Values(item));
            collect_each(core, values.get(), out);
        } else {
            collect_each(core, item, out);
        }
    } catch (...) {
        Py_LeaveRecursiveCall();
        throw;
    }
    Py_LeaveRecursiveCall();
}

void collect(const ModelCore& core, PyObject* item, Collected& out) {
    HandleKind kind;
    if (handle_kind(item, &kind)) {
        Indices* indices = target(out, kind);
        // A handle of another model would name this model's object at the same position.
        const std::int32_t index = index_in(&core, item);
        if (index >= 0) indices->push_back(index);
        return;
    }
    if (matrix_kind(item, &kind)) return collect_matrix(core, item, kind, *target(out, kind));
    if (!PyDict_Check(item) && is_scalar(item))
        py::raise_format(PyExc_TypeError, "unsupported type: `%s`", py::type_name(Py_TYPE(item)));
    collect_nested(core, item, out);
}

void normalise(Indices& indices) {
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
}

// Marks the removed handles of one list and replaces the list by one of the survivors at their new positions.
// Elements that are no handles of the model (put into a list by its user) are dropped: they have no index to keep.
void renumber(PyObject*& field, const Indices& removed) {
    if (field == Py_None) py::raise(PyExc_TypeError, "'NoneType' object is not iterable");
    py::Ref old = py::check(PySequence_List(field));
    const Py_ssize_t n = PyList_GET_SIZE(old.get());
    py::Ref survivors = py::check(PyList_New(0));
    HandleKind kind;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PyList_GET_ITEM(old.get(), i);
        if (!handle_kind(item, &kind)) continue;
        HandleObject* h = as_handle(item);
        if (h->index_ < 0) continue;
        if (std::binary_search(removed.begin(), removed.end(), h->index_)) {
            h->index_ = -1 - h->index_;
            continue;
        }
        h->index_ = static_cast<std::int32_t>(PyList_GET_SIZE(survivors.get()));
        py::check_status(PyList_Append(survivors.get(), item));
    }
    Py_SETREF(field, survivors.release());
}

using Delete = int (*)(QVXmodel*, int, const int*);

void delete_kind(ModelCore& core, Delete del, const Indices& indices) {
    solver::call(del(core.use(), static_cast<int>(indices.size()), indices.data()));
}

}  // namespace

void remove_items(PyObject* model, PyObject* items) {
    ModelObject* m = as_model(model);
    ModelCore& core = model_core(model);
    Collected c;
    collect(core, items, c);
    for (Indices* kind : {&c.vars, &c.soss, &c.genconstrs}) normalise(*kind);
    Indices rows = std::move(c.constrs);
    rows.insert(rows.end(), c.qconstrs.begin(), c.qconstrs.end());
    normalise(rows);
    if (!c.vars.empty()) {
        delete_kind(core, QVXdelvars, c.vars);
        renumber(m->varlist_, c.vars);
    }
    if (!rows.empty()) {
        delete_kind(core, QVXdelconstrs, rows);
        renumber(m->constrlist_, rows);
        renumber(m->qconstrlist_, rows);
        renumber(m->psdconstrlist_, rows);
    }
    if (!c.soss.empty()) {
        delete_kind(core, QVXdelsos, c.soss);
        renumber(m->soslist_, c.soss);
    }
    if (!c.genconstrs.empty()) {
        delete_kind(core, QVXdelgenconstrs, c.genconstrs);
        renumber(m->genconstrlist_, c.genconstrs);
    }
}

}  // namespace qvx
