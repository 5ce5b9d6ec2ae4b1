// Reading attributes: one sizing of the value array, one library call for all objects.
#include "attrs/attr_access.hpp"

#include "core/core.hpp"
#include "base/strings.hpp"
#include "solver/call.hpp"

namespace qvx {

namespace {

// Library calls happen after the objects' indices are read: reading an `index` property runs Python code, which may
// have disposed the model, so the pointer is taken at the call.
template <class T, class Scalar, class List>
py::Ref read_numbers(ModelCore* core, const ResolvedAttr& attr, const ObjectIndices* objects, int type, Scalar scalar,
                     List list) {
    // Without an object list the read is model-level: a one-element array that the scalar getter
    // fills in place.
    if (!objects) {
        py::Ref values = new_vector(1, type);
        solver::call(scalar(use_model(core), attr.name, array_data<T>(values)));
        return values;
    }
    py::Ref values = new_vector(objects->size(), type);
    // An empty object list yields an empty array and makes no library call.
    if (objects->size())
        solver::call(list(use_model(core), attr.name, library_count(objects->size()), objects->data(),
                          array_data<T>(values)));
    return values;
}

// Fills an object array element by element (a new object array holds null pointers, which numpy reads as None).
void store(const py::Ref& values, npy_intp i, py::Ref item) {
    // Py_XSETREF releases whatever the slot held, so writing the same index twice does not leak
    // the earlier item.
    PyObject** slot = array_data<PyObject*>(values) + i;
    Py_XSETREF(*slot, item.release());
}

py::Ref read_chars(ModelCore* core, const ResolvedAttr& attr, const ObjectIndices& objects) {
    py::Ref values = new_vector(objects.size(), NPY_OBJECT);
    // An empty object list returns an empty object array before any buffer is made or the library
    // is called.
    if (!objects.size()) return values;
    solver::TempArray<char> chars(objects.size());
    solver::call(QVXgetcharattrlist(use_model(core), attr.name, library_count(objects.size()), objects.data(),
                                    chars.data()));
    // Each character becomes a one-byte bytes object, so a zero character comes back as b'\x00',
    // not as an empty value.
    for (npy_intp i = 0; i < objects.size(); ++i) store(values, i, py::check(PyBytes_FromStringAndSize(&chars[i], 1)));
    return values;
}

py::Ref read_strings(ModelCore* core, const ResolvedAttr& attr, const ObjectIndices* objects) {
    if (!objects) {
        py::Ref values = new_vector(1, NPY_OBJECT);
        // The library may hand back a null text, which is read as an empty string, both here and
        // per object below.
        char* text = nullptr;
        solver::call(QVXgetstrattr(use_model(core), attr.name, &text));
        store(values, 0, chars2str(text ? text : ""));
        return values;
    }
    py::Ref values = new_vector(objects->size(), NPY_OBJECT);
    if (!objects->size()) return values;
    solver::TempArray<char*> texts(objects->size());
    solver::call(QVXgetstrattrlist(use_model(core), attr.name, library_count(objects->size()), objects->data(),
                                   texts.data()));
    for (npy_intp i = 0; i < objects->size(); ++i) store(values, i, chars2str(texts[i] ? texts[i] : ""));
    return values;
}

// One object's matrix: a coo_matrix when fewer than half of its entries are stored, else a dense array.
py::Ref matrix_of(int rows, int cols, const int* flat, const double* val, int nnz) {
    // The sizes are compared in long long so that rows*cols cannot overflow int. For example, a
    // 3x3 matrix with 4 entries gives 8 < 9 and goes sparse, while 5 entries give 10 >= 9 and go
    // dense.
    if (2 * static_cast<long long>(nnz) < static_cast<long long>(rows) * cols) {
        npy_intp n = nnz;
        py::Ref data = new_vector(n, NPY_FLOAT64), row = new_vector(n, NPY_INT32), col = new_vector(n, NPY_INT32);
        for (int j = 0; j < nnz; ++j) {
            array_data<double>(data)[j] = val[j];
            // Positions are row-major, so with cols = 4, position 9 is row 2, column 1. This
            // branch is taken only when rows*cols exceeds 2*nnz, so cols is never zero here.
            array_data<int>(row)[j] = flat[j] / cols;
            array_data<int>(col)[j] = flat[j] % cols;
        }
        py::Ref sparse = py::check(PyImport_ImportModule("scipy.sparse"));
        // The positional argument is ((data, (row, col)),), which is coo_matrix's triplet form;
        // the shape goes by keyword.
        py::Ref arguments = py::check(Py_BuildValue("((O(OO)))", data.get(), row.get(), col.get()));
        py::Ref keywords = py::check(Py_BuildValue("{s(ii)}", "shape", rows, cols));
        py::Ref coo = py::check(PyObject_GetAttrString(sparse.get(), "coo_matrix"));
        return py::check(PyObject_Call(coo.get(), arguments.get(), keywords.get()));
    }
    npy_intp shape[2] = {rows, cols};
    py::Ref dense = py::check(PyArray_ZEROS(2, shape, NPY_FLOAT64, 0));
    double* cells = array_data<double>(dense);
    const long long size = static_cast<long long>(rows) * cols;
    for (int j = 0; j < nnz; ++j) {
        // Each position is checked against rows*cols before it is written into the zeroed dense
        // array.
        if (flat[j] < 0 || flat[j] >= size)
            py::raise(PyExc_RuntimeError, "solver library returned a matrix entry outside its shape");
        cells[flat[j]] = val[j];
    }
    return dense;
}

py::Ref read_matrices(ModelCore* core, const ResolvedAttr& attr, const ObjectIndices* objects) {
    // Matrix attributes are read only per object, and an empty object list is refused in the same
    // way as no list.
    if (!objects || !objects->size()) {
        raise_no_attribute(attr.canonical.get());
    }
    const int n = library_count(objects->size());
    int total = 0;
    // The first call passes null buffers and only learns total, the entry count over all objects,
    // which sizes flat and val for the second call.
    solver::call(QVXgetmatattrlist(use_model(core), attr.name, n, objects->data(), &total, nullptr, nullptr,
                                   nullptr, nullptr, nullptr));
    solver::TempArray<int> begin(n), rows(n), cols(n), flat(total);
    solver::TempArray<double> val(total);
    solver::call(QVXgetmatattrlist(use_model(core), attr.name, n, objects->data(), &total, begin.data(),
                                   rows.data(), cols.data(), flat.data(), val.data()));
    py::Ref values = new_vector(n, NPY_OBJECT);
    for (int i = 0; i < n; ++i) {
        const int start = begin[i];
        // An object's entries run from its begin to the next object's begin, and the last object's
        // run to total. For example, begin = {0, 3} with total 5 gives object 0 entries 0..2 and
        // object 1 entries 3..4.
        const int end = i == n - 1 ? total : begin[i + 1];
        // The offsets are checked before they are used to slice flat and val.
        if (start < 0 || end < start || end > total)
            py::raise(PyExc_RuntimeError, "solver library returned inconsistent matrix offsets");
        store(values, i, matrix_of(rows[i], cols[i], flat.data() + start, val.data() + start, end - start));
    }
    return values;
}

}  // namespace

py::Ref _getAttr(ModelCore* core, PyObject* attrname, ObjectKind kind, PyObject* objs) {
    const ResolvedAttr attr = resolve_attr(core, attrname, kind);
    const bool per_object = objs && objs != Py_None;
    // Character attributes have no model-level form, so a read without objects is refused before
    // any index is read.
    if (attr.type == AttrType::chars && !per_object) raise_no_attribute(attrname);
    ObjectIndices indices;
    // All indices are read here, before any library call; see the note on read_numbers.
    if (per_object) indices = object_indices(core, objs, kind);
    const ObjectIndices* objects = per_object ? &indices : nullptr;
    switch (attr.type) {
        // read_chars takes the indices by reference; this case is reached only with per_object
        // true, since the check above refused the rest.
        case AttrType::chars: return read_chars(core, attr, indices);
        case AttrType::ints: return read_numbers<int>(core, attr, objects, NPY_INT32, QVXgetintattr, QVXgetintattrlist);
        case AttrType::doubles:
            return read_numbers<double>(core, attr, objects, NPY_FLOAT64, QVXgetdblattr, QVXgetdblattrlist);
        case AttrType::strings: return read_strings(core, attr, objects);
        case AttrType::matrices: break;
    }
    // Matrices fall out of the switch to this call, which raises when no object list was given.
    return read_matrices(core, attr, objects);
}

}  // namespace qvx
