/*
 * Supplies the behaviour shared by the array classes, each instance being a MatrixObject whose
 * array_ holds one numpy array. Allocation puts None there, and array_new stores the real array.
 * elements_of is the gate every reader goes through; it raises TypeError until array_ holds an
 * ndarray. Shape, item, indexing, text and sum go through numpy on that array. bulk_get and
 * bulk_set ravel it in row-major order and pass all cells in one call to the model of the first
 * cell. configure_array_layout installs the layout and collector slots that ArraySlots builds on.
 */
#include "matrix/array_class.hpp"

#include "expr/support.hpp"
#include "classes/classes.hpp"
#include "py/args.hpp"

namespace qvx {

namespace {

MatrixObject* as_matrix(PyObject* o) { return reinterpret_cast<MatrixObject*>(o); }

// As tp_new it ignores its arguments. An instance made by calling the class holds None, so any
// member that reads the array raises TypeError.
PyObject* array_alloc(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self) as_matrix(self)->array_ = Py_NewRef(Py_None);
    return self;
}

// The held array may hold cells that refer back to this instance, so the collector has to see it
// to find such cycles.
int array_traverse(PyObject* self, visitproc visit, void* arg) {
    Py_VISIT(as_matrix(self)->array_);
    return 0;
}

int array_clear(PyObject* self) {
    // Resets to None, as allocation does, and not to null.
    Py_XSETREF(as_matrix(self)->array_, Py_NewRef(Py_None));
    return 0;
}

void array_dealloc(PyObject* self) {
    // Untracking comes first, so the collector never visits an instance whose array is already
    // released.
    PyObject_GC_UnTrack(self);
    Py_CLEAR(as_matrix(self)->array_);
    Py_TYPE(self)->tp_free(self);
}

// PyObject_TypeCheck also accepts subclasses.
bool is_instance(PyObject* o, const ClassDef& cls) { return PyObject_TypeCheck(o, const_cast<PyTypeObject*>(&cls.type)); }

// The model of an array of handles, taken from its first cell: it must be a handle of the spec's class (None
// included in the refusal: it carries no model).
ModelCore* first_cell_core(const ArraySpec& spec, PyArrayObject* cells) {
    // Callers first return on an empty array, so a first cell exists. On an object array the
    // scalar is that cell's object, and check_cast raises when it is not a handle of the spec's
    // kind.
    py::Ref first = py::check(PyArray_ToScalar(PyArray_DATA(cells), cells));
    py::check_cast(first.get(), handle_type(spec.cell_kind));
    return as_handle(first.get())->mdl_;
}

}  // namespace

bool is_dunder(PyObject* name) {
    if (!PyUnicode_Check(name)) return false;
    const Py_ssize_t n = PyUnicode_GET_LENGTH(name);
    // Five characters or more: "__x__" passes, while "__" and "____" do not.
    return n > 4 && PyUnicode_READ_CHAR(name, 0) == '_' && PyUnicode_READ_CHAR(name, 1) == '_' &&
           PyUnicode_READ_CHAR(name, n - 1) == '_' && PyUnicode_READ_CHAR(name, n - 2) == '_';
}

// One argument whatever it is: a tuple is not an argument list.
PyObject* getattr_method(PyObject* self, PyObject* name) {
    // The interned name is made once. Under METH_O the attribute name arrives as one object and is
    // passed on as the single argument.
    static PyObject* get_attr = PyUnicode_InternFromString("getAttr");
    return PyObject_CallMethodOneArg(self, get_attr, name);
}

py::Ref array_new(const ArraySpec& spec, PyObject* arr) {
    // An ndarray is stored by reference. Anything else is converted, so a scalar becomes a 0-d
    // array.
    py::Ref stored = PyArray_Check(arr) ? py::Ref::borrow(arr) : py::check(PyArray_FROM_O(arr));
    PyTypeObject* type = &spec.cls->type;
    // tp_alloc, not tp_new, makes an instance of exactly the spec's class. release() hands the
    // reference over to array_.
    py::Ref self = py::check(type->tp_alloc(type, 0));
    as_matrix(self.get())->array_ = stored.release();
    return self;
}

PyArrayObject* elements_of(PyObject* self) {
    // array_ is null only after deallocation or before array_new sets it. The pointer returned is
    // borrowed and lives as long as self holds it.
    PyObject* arr = as_matrix(self)->array_;
    if (!arr || !PyArray_Check(arr))
        py::raise_format(PyExc_TypeError, "'%.200s' object holds no array", Py_TYPE(self)->tp_name);
    return reinterpret_cast<PyArrayObject*>(arr);
}

PyObject* matrix_elements(PyObject* m) { return reinterpret_cast<PyObject*>(elements_of(m)); }

py::Ref mvar_new(PyObject* arr) { return array_new(mvar_spec, arr); }
py::Ref mconstr_new(PyObject* arr) { return array_new(mconstr_spec, arr); }
py::Ref mqconstr_new(PyObject* arr) { return array_new(mqconstr_spec, arr); }
py::Ref mlinexpr_new(PyObject* arr) { return array_new(mlinexpr_spec, arr); }
py::Ref mquadexpr_new(PyObject* arr) { return array_new(mquadexpr_spec, arr); }

bool is_mvar(PyObject* o) { return is_instance(o, mvar_class); }
bool is_mconstr(PyObject* o) { return is_instance(o, mconstr_class); }
bool is_mqconstr(PyObject* o) { return is_instance(o, mqconstr_class); }
bool is_mlinexpr(PyObject* o) { return is_instance(o, mlinexpr_class); }
bool is_mquadexpr(PyObject* o) { return is_instance(o, mquadexpr_class); }

py::Ref array_shape(PyObject* self) {
    PyArrayObject* arr = elements_of(self);
    const int nd = PyArray_NDIM(arr);
    py::Ref shape = py::check(PyTuple_New(nd));
    for (int d = 0; d < nd; ++d)
        PyTuple_SET_ITEM(shape.get(), d, py::check(PyLong_FromSsize_t(PyArray_DIM(arr, d))).release());
    return shape;
}

py::Ref array_item(const ArraySpec& spec, PyObject* self) {
    PyArrayObject* arr = elements_of(self);
    const npy_intp size = PyArray_SIZE(arr);
    // Too many cells is checked before none. Ravel lets an array of any dimension answer with its
    // one cell.
    if (size > 1) py::raise(PyExc_ValueError, spec.item_message);
    if (size == 0) py::raise(PyExc_ValueError, spec.empty_message);
    py::Ref flat = py::check(PyArray_Ravel(arr, NPY_CORDER));
    PyArrayObject* cells = reinterpret_cast<PyArrayObject*>(flat.get());
    return py::check(PyArray_GETITEM(cells, static_cast<char*>(PyArray_DATA(cells))));
}

py::Ref array_subscript(const ArraySpec& spec, PyObject* self, PyObject* key) {
    // A whole-array key gives an array of the same class. A single cell (m[0, 0] of a 2-d array)
    // is not an ndarray, so array_new wraps it as a 0-d array rather than returning the bare cell.
    py::Ref selected = py::check(PyObject_GetItem(reinterpret_cast<PyObject*>(elements_of(self)), key));
    return array_new(spec, selected.get());
}

py::Ref array_text(const ArraySpec& spec, PyObject* self) {
    py::Ref shape = array_shape(self);
    py::Ref body = py::check(PyObject_Str(reinterpret_cast<PyObject*>(elements_of(self))));
    // For example "<MVar (2, 3)>", a line break, then numpy's str of the cells.
    return py::check(PyUnicode_FromFormat("<%s %S>\n%U", spec.label, shape.get(), body.get()));
}

// By name, so a subclass's __str__ also serves as its repr.
PyObject* array_repr(PyObject* self) { return PyObject_CallMethod(self, "__str__", nullptr); }

py::Ref bulk_get(const ArraySpec& spec, PyObject* self, PyObject* attrname) {
    PyArrayObject* arr = elements_of(self);
    // An empty array gives an empty 1-d object array, whatever its shape, without checking the
    // name.
    if (PyArray_SIZE(arr) == 0) {
        npy_intp none = 0;
        return py::check(PyArray_SimpleNew(1, &none, NPY_OBJECT));
    }
    py::Ref flat = py::check(PyArray_Ravel(arr, NPY_CORDER));
    ModelCore* core = first_cell_core(spec, reinterpret_cast<PyArrayObject*>(flat.get()));
    py::Ref values = _getAttr(core, attrname, spec.attr_kind, flat.get());
    PyArray_Dims shape{PyArray_DIMS(arr), PyArray_NDIM(arr)};
    // The values come back in raveled order and are reshaped to the original dimensions in the
    // same C order.
    return py::check(PyArray_Newshape(reinterpret_cast<PyArrayObject*>(values.get()), &shape, NPY_CORDER));
}

void bulk_set(const ArraySpec& spec, PyObject* self, PyObject* attrname, PyObject* values) {
    PyArrayObject* arr = elements_of(self);
    // An empty array returns before the name or the values are looked at.
    if (PyArray_SIZE(arr) == 0) return;
    py::Ref flat = py::check(PyArray_Ravel(arr, NPY_CORDER));
    ModelCore* core = first_cell_core(spec, reinterpret_cast<PyArrayObject*>(flat.get()));
    _setAttr(core, attrname, spec.attr_kind, flat.get(), values);
}

namespace {
// Only exact Var, LinExpr and QuadExpr types pass. A subclass, a null cell or any other object
// sends the sum to numpy.
bool all_expression_cells(PyArrayObject* flat) {
    auto** cells = static_cast<PyObject**>(PyArray_DATA(flat));
    for (npy_intp i = 0, n = PyArray_SIZE(flat); i < n; ++i) {
        PyTypeObject* type = cells[i] ? Py_TYPE(cells[i]) : nullptr;
        if (type != &var_class.type && type != &linexpr_class.type && type != &quadexpr_class.type) return false;
    }
    return true;
}

// The sums along one axis of an object array whose cells are all variables or expressions: each lane (the cells
// along the axis) collected in one pass. The axis must hold two cells or more.
py::Ref sum_lanes(PyArrayObject* arr, int axis) {
    // For shape (2, 3, 4) and axis 1: perm is (0, 2, 1), dims is (2, 4) and length is 3. After the
    // copy, lane i is cells[3i .. 3i + 2], and the result has shape (2, 4).
    const int nd = PyArray_NDIM(arr);
    npy_intp perm_data[NPY_MAXDIMS];
    npy_intp dims[NPY_MAXDIMS];
    for (int d = 0, k = 0; d < nd; ++d)
        if (d != axis) dims[k] = PyArray_DIM(arr, d), perm_data[k++] = d;
    perm_data[nd - 1] = axis;
    PyArray_Dims perm{perm_data, nd};
    py::Ref moved = py::check(PyArray_Transpose(arr, &perm));
    // The C-order copy makes each lane contiguous, which the index i * length + k depends on.
    py::Ref lanes = py::check(PyArray_NewCopy(reinterpret_cast<PyArrayObject*>(moved.get()), NPY_CORDER));
    auto** cells = static_cast<PyObject**>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(lanes.get())));
    const npy_intp length = PyArray_DIM(arr, axis);
    py::Ref result = py::check(PyArray_SimpleNew(nd - 1, dims, NPY_OBJECT));
    auto** out = static_cast<PyObject**>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(result.get())));
    for (npy_intp i = 0, n = PyArray_SIZE(reinterpret_cast<PyArrayObject*>(result.get())); i < n; ++i) {
        py::Ref lane = py::check(PyList_New(length));
        for (npy_intp k = 0; k < length; ++k) PyList_SET_ITEM(lane.get(), k, Py_NewRef(cells[i * length + k]));
        py::Ref total = quicksum(lane.get());
        // Py_XSETREF accepts a null cell as well as a held object.
        Py_XSETREF(out[i], total.release());
    }
    return result;
}

// The one axis of `axis` (an int, negative counting from the end), or -1 when numpy should decide.
int single_axis(PyObject* axis, int nd) {
    // Only an exact int qualifies: a tuple or a bool gives -1. An int too large for long clears
    // the error and also gives -1.
    if (!PyLong_CheckExact(axis)) return -1;
    const long a = PyLong_AsLong(axis);
    if (a == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return -1;
    }
    // With nd = 3, axis -1 gives 2, while 3 or -4 gives -1, which leaves numpy to raise its own
    // error.
    const long normal = a < 0 ? a + nd : a;
    return normal >= 0 && normal < nd ? static_cast<int>(normal) : -1;
}

}  // namespace

py::Ref array_sum(PyObject* self, PyObject* axis) {
    PyArrayObject* arr = elements_of(self);
    // numpy gives the cell itself for a single cell, and 0 for none: only sums of two or more are collected here.
    if (PyArray_TYPE(arr) == NPY_OBJECT && PyArray_SIZE(arr) > 1) {
        const int nd = PyArray_NDIM(arr);
        const int one = axis == Py_None ? -1 : single_axis(axis, nd);
        // Axis 0 of a 1-d array is the same as the whole total. A single axis of length 1, for
        // example axis 1 of shape (3, 1), goes to numpy.
        const bool whole = axis == Py_None || (nd == 1 && one == 0);
        if (whole || (one >= 0 && PyArray_DIM(arr, one) > 1)) {
            py::Ref flat = py::check(PyArray_Ravel(arr, NPY_CORDER));
            if (all_expression_cells(reinterpret_cast<PyArrayObject*>(flat.get())))
                return whole ? quicksum(flat.get()) : sum_lanes(arr, one);
        }
    }
    // The fallback is numpy.sum(elements, axis=axis) on the element array itself.
    py::Ref kwargs = py::check(Py_BuildValue("{sO}", "axis", axis));
    py::Ref args = py::check(PyTuple_Pack(1, reinterpret_cast<PyObject*>(arr)));
    return py::check(PyObject_Call(cached().np_sum, args.get(), kwargs.get()));
}

void configure_array_layout(PyTypeObject& t) {
    t.tp_basicsize = sizeof(MatrixObject);
    // The collector flag goes with tp_traverse and tp_clear, because array_ may take part in
    // reference cycles.
    t.tp_flags |= Py_TPFLAGS_HAVE_GC;
    t.tp_new = array_alloc;
    t.tp_dealloc = array_dealloc;
    t.tp_traverse = array_traverse;
    t.tp_clear = array_clear;
}

py::Ref shape_getter(const py::Call& call) { return array_shape(call[0]); }
py::Ref ndim_getter(const py::Call& call) { return py::check(PyLong_FromLong(PyArray_NDIM(elements_of(call[0])))); }
py::Ref size_getter(const py::Call& call) {
    return py::check(PyLong_FromSsize_t(PyArray_SIZE(elements_of(call[0]))));
}
py::Ref tolist_member(const py::Call& call) { return py::check(PyArray_ToList(elements_of(call[0]))); }
py::Ref array_priority_getter(const py::Call&) { return py::check(PyFloat_FromDouble(1000.0)); }

// Registers getAttr(self, attrname) and setAttr(self, attrname, newvalues) with the given
// implementations and their doc texts.
void bind_attr_members(ClassBinder& b, py::Implementation get, py::Implementation set, const DocText& get_doc,
                       const DocText& set_doc_text) {
    set_doc(b.method({"getAttr", "self, attrname", get}), get_doc);
    set_doc(b.method({"setAttr", "self, attrname, newvalues", set}), set_doc_text);
}

}  // namespace qvx
