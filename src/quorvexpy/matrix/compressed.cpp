/*
 * Opens a scipy sparse matrix as compressed rows or compressed columns. The constructor converts
 * the format when it differs from the one wanted and reads the shape. It keeps the index arrays in
 * their own 32- or 64-bit width when that width can be read in place, and the values as float64.
 * The held references keep the raw buffer pointers valid for the life of the view, and validation
 * runs before begin, index or value can be used. is_sparse asks scipy.sparse.issparse, after cheap
 * exclusions.
 */
#include "matrix/compressed.hpp"

#include "base/real_numbers.hpp"
#include "py/error.hpp"

#include <algorithm>

namespace qvx {

namespace {

py::Ref attribute(PyObject* o, const char* name) { return py::check(PyObject_GetAttrString(o, name)); }

PyArrayObject* as_array(const py::Ref& r) { return reinterpret_cast<PyArrayObject*>(r.get()); }

// An index array as it is when it is a contiguous array of 32- or 64-bit integers, else converted to int64.
py::Ref index_array(PyObject* matrix, const char* name, bool* wide) {
    py::Ref given = attribute(matrix, name);
    if (PyArray_Check(given.get()) && PyArray_NDIM(as_array(given)) == 1 &&
        PyArray_ISCARRAY_RO(as_array(given)) && PyArray_ISNOTSWAPPED(as_array(given))) {
        const int type = PyArray_TYPE(as_array(given));
        if (PyArray_EquivTypenums(type, NPY_INT32) || PyArray_EquivTypenums(type, NPY_INT64)) {
            *wide = PyArray_ITEMSIZE(as_array(given)) == 8;
            return given;
        }
    }
    *wide = true;
    return py::check(PyArray_FROMANY(given.get(), NPY_INT64, 1, 1, NPY_ARRAY_CARRAY));
}

}  // namespace

CompressedView::CompressedView(PyObject* sparse, bool by_columns, const char* invalid_message) {
    const char* wanted = by_columns ? "csc" : "csr";
    py::Ref format = attribute(sparse, "format");
    const bool same = PyUnicode_Check(format.get()) && PyUnicode_CompareWithASCIIString(format.get(), wanted) == 0;
    // Only the exact string "csr" or "csc" skips the conversion method.
    matrix_ = same ? py::Ref::borrow(sparse)
                   : py::check(PyObject_CallMethod(sparse, by_columns ? "tocsc" : "tocsr", nullptr));
    py::Ref shape = attribute(matrix_.get(), "shape");
    // The shape must unpack as exactly two sizes.
    if (!PyArg_ParseTuple(shape.get(), "nn", &rows_, &cols_)) throw py::PythonError();
    outer_ = by_columns ? cols_ : rows_;
    inner_ = by_columns ? rows_ : cols_;
    indptr_ = index_array(matrix_.get(), "indptr", &wide_ptr_);
    indices_ = index_array(matrix_.get(), "indices", &wide_idx_);
    data_ = float_array(attribute(matrix_.get(), "data").get(), 1, 1, NPY_ARRAY_CARRAY);
    // The raw pointers are taken after the owning references are stored, so the buffers outlive
    // the pointers.
    ptr_ = PyArray_DATA(as_array(indptr_));
    idx_ = PyArray_DATA(as_array(indices_));
    val_ = static_cast<const double*>(PyArray_DATA(as_array(data_)));
    // The shorter of indices and data bounds the entries, so every position below begin(outer)
    // exists in both arrays.
    validate(std::min(PyArray_SIZE(as_array(indices_)), PyArray_SIZE(as_array(data_))), invalid_message);
}

void CompressedView::validate(npy_intp stored, const char* invalid_message) const {
    // Example: a 2×3 CSR matrix with indptr [0, 2, 3] and indices [0, 2, 1] passes. indptr [0, 3,
    // 2] fails the order check, and an index of 3 fails the range check.
    bool ok = PyArray_SIZE(as_array(indptr_)) == outer_ + 1 && begin(0) >= 0;
    for (npy_intp k = 0; ok && k < outer_; ++k) ok = begin(k) <= begin(k + 1);
    ok = ok && begin(outer_) <= stored;
    const std::int64_t used = ok ? begin(outer_) : 0;
    for (std::int64_t l = 0; ok && l < used; ++l) ok = index(l) >= 0 && index(l) < inner_;
    if (!ok) py::raise(PyExc_ValueError, invalid_message);
}

bool is_sparse(PyObject* o) {
    // These common types return false without importing scipy.
    if (PyArray_Check(o) || PyList_CheckExact(o) || PyTuple_CheckExact(o) || PyFloat_CheckExact(o) ||
        PyLong_CheckExact(o))
        return false;
    // scipy.sparse is imported on the first other object, and the issparse function is kept for
    // the life of the process.
    static PyObject* issparse = [] {
        py::Ref module = py::check(PyImport_ImportModule("scipy.sparse"));
        return py::check(PyObject_GetAttrString(module.get(), "issparse")).release();
    }();
    py::Ref answer = py::check(PyObject_CallOneArg(issparse, o));
    return py::check_status(PyObject_IsTrue(answer.get())) == 1;
}

}  // namespace qvx
