#include "attrs/attr_access.hpp"

#include "env/names.hpp"
#include "core/handle.hpp"
#include "base/state.hpp"
#include "py/args.hpp"
#include "solver/call.hpp"

#include <climits>

namespace qvx {

namespace {

constexpr int kTypes = 5;
constexpr int kKinds = 8;

// A handle's index: the exact handle classes are read from their fields; everything else through `index`. A handle
// of another kind than the access's is refused: its index would name another object of the access's kind.
int index_of(const ModelCore* core, PyObject* object, ObjectKind expected, PyTypeObject*& fast_type) {
    if (Py_TYPE(object) == fast_type) return live_index_in(core, object);
    HandleKind kind;
    const bool handle = handle_kind(object, &kind);
    if (handle && object_kind(kind) != expected)
        py::raise_format(PyExc_TypeError, "objs mix kinds of objects: a %.200s among objects of another kind",
                         Py_TYPE(object)->tp_name);
    if (handle && Py_TYPE(object) == handle_type(kind)) {
        fast_type = Py_TYPE(object);
        return live_index_in(core, object);
    }
    if (handle) index_in(core, object);  // a subclass may redefine `index`, but not the model it belongs to
    static PyObject* index_name = py::check(PyUnicode_InternFromString("index")).release();
    py::Ref index = py::check(PyObject_GetAttr(object, index_name));
    return py::to_int(index.get());
}

}  // namespace

ObjectKind object_kind(HandleKind kind) {
    switch (kind) {
        case HandleKind::var: return ObjectKind::var;
        case HandleKind::constr: return ObjectKind::lin;
        case HandleKind::qconstr: return ObjectKind::qc;
        case HandleKind::psdvar: return ObjectKind::psdv;
        case HandleKind::psdconstr: return ObjectKind::psdc;
        case HandleKind::genconstr: return ObjectKind::gen;
        case HandleKind::sos: return ObjectKind::sos;
    }
    return ObjectKind::model;
}

void raise_no_attribute(PyObject* name) {
    py::Ref text = py::check(PyObject_Str(name));
    py::raise_format(PyExc_AttributeError, "Attribute `%U` does not exist", text.get());
}

py::Ref normAttrName(PyObject* attrname) {
    py::Ref key = normalised_key(attrname);
    PyObject* row = PyDict_GetItemWithError(state().attr_table.get(), key.get());
    if (!row) {
        if (PyErr_Occurred()) throw py::PythonError();
        return {};
    }
    return py::Ref::borrow(PyList_GET_ITEM(row, 0));
}

ResolvedAttr resolve_attr(ModelCore* core, PyObject* attrname, ObjectKind kind) {
    py::Ref canonical = normAttrName(attrname);
    if (!canonical) raise_no_attribute(attrname);
    const char* name = PyUnicode_AsUTF8(canonical.get());
    if (!name) throw py::PythonError();
    int type = -1, library_kind = -1, settable = 0;
    solver::call(QVXgetattrinfo(use_model(core), name, &type, &library_kind, &settable));
    if (type < 0 || type >= kTypes || library_kind < 0 || library_kind >= kKinds)
        py::raise_format(PyExc_RuntimeError, "solver library described attribute '%U' with type %d and kind %d",
                         canonical.get(), type, library_kind);
    if (library_kind != static_cast<int>(kind)) raise_no_attribute(attrname);
    return {std::move(canonical), name, static_cast<AttrType>(type)};
}

ObjectIndices object_indices(const ModelCore* core, PyObject* objs, ObjectKind kind) {
    // `sequence` holds the items; it is a list or tuple, or an object array, and stays referenced while it is read.
    py::Ref sequence;
    if (PyList_CheckExact(objs) || PyTuple_CheckExact(objs)) {
        sequence = py::Ref::borrow(objs);
    } else if (PyArray_Check(objs) && PyArray_TYPE(as_array(objs)) == NPY_OBJECT) {
        sequence = py::check(PyArray_Ravel(as_array(objs), NPY_CORDER));
    } else {
        sequence = py::check(PySequence_List(objs));
        if (PyObject_Size(objs) < 0) throw py::PythonError();  // an iterable without a length is refused
    }
    PyObject* items = sequence.get();
    const bool is_array = PyArray_Check(items);
    const Py_ssize_t count = is_array ? PyArray_SIZE(as_array(items)) : Py_SIZE(items);

    ObjectIndices result;
    int* data = result.allocate(count);
    PyTypeObject* fast_type = nullptr;
    for (Py_ssize_t i = 0; i < count; ++i) {
        // Read afresh each time: the `index` property of an item is Python code that may change the container.
        if (!is_array && Py_SIZE(items) != count) py::raise(PyExc_RuntimeError, "objects changed size while read");
        PyObject* item = is_array ? array_data<PyObject*>(sequence)[i] : PySequence_Fast_ITEMS(items)[i];
        if (!item) py::raise(PyExc_TypeError, "object array holds an unset element");
        py::Ref held = py::Ref::borrow(item);
        data[i] = index_of(core, item, kind, fast_type);
    }
    return result;
}

int* ObjectIndices::allocate(npy_intp size) {
    size_ = size;
    if (size <= kInline) return inline_;
    heap_.reset(new int[size]);
    return heap_.get();
}

int library_count(npy_intp size) {
    if (size > INT_MAX) py::raise(PyExc_OverflowError, "too many objects for one solver call");
    return static_cast<int>(size);
}

py::Ref new_vector(npy_intp size, int type) {
    return py::check(PyArray_SimpleNew(1, &size, type));
}

}  // namespace qvx
