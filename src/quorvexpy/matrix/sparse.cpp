// The sparse product: a dense array of Var, LinExpr or QuadExpr cells times a scipy sparse matrix (read in compressed
// columns) or a sparse matrix (read in compressed rows) times such an array. Each result cell is a new expression
// that gets value times dense cell for every stored entry of its sparse column or row, through the expression's own
// term operations, so stored zeros add nothing.
#include "env/numpy_api.hpp"
#include "expr/support.hpp"
#include "matrix/matmul_internal.hpp"
#include "module/classes.hpp"
#include "py/args.hpp"

#include <vector>

namespace qvx {

namespace {

PyArrayObject* as_array(const py::Ref& r) { return reinterpret_cast<PyArrayObject*>(r.get()); }

struct Scipy {
    PyObject* issparse;
    PyObject* csc_matrix;
    PyObject* csr_matrix;
};

const Scipy& scipy() {
    static const Scipy s = [] {
        py::Ref module = py::check(PyImport_ImportModule("scipy.sparse"));
        return Scipy{py::check(PyObject_GetAttrString(module.get(), "issparse")).release(),
                     py::check(PyObject_GetAttrString(module.get(), "csc_matrix")).release(),
                     py::check(PyObject_GetAttrString(module.get(), "csr_matrix")).release()};
    }();
    return s;
}

// The sparse operand in the compressed format `format` with float64 values, its index arrays as int64 and checked:
// every position it names lies inside its own arrays and its `inner` extent.
struct Compressed {
    py::Ref matrix, indptr, indices, data;
    npy_intp rows = 0, cols = 0;

    const npy_int64* ptr() const { return static_cast<const npy_int64*>(PyArray_DATA(as_array(indptr))); }
    const npy_int64* idx() const { return static_cast<const npy_int64*>(PyArray_DATA(as_array(indices))); }
    const double* val() const { return static_cast<const double*>(PyArray_DATA(as_array(data))); }
};

py::Ref attribute(PyObject* o, const char* name) { return py::check(PyObject_GetAttrString(o, name)); }

Compressed compress(PyObject* sparse, PyObject* format) {
    Compressed c;
    c.matrix = PyObject_TypeCheck(sparse, reinterpret_cast<PyTypeObject*>(format))
                   ? py::Ref::borrow(sparse)
                   : py::check(PyObject_CallOneArg(format, sparse));
    py::Ref dtype = attribute(c.matrix.get(), "dtype");
    py::Ref float64 = py::check(reinterpret_cast<PyObject*>(PyArray_DescrFromType(NPY_DOUBLE)));
    if (py::check_status(PyObject_RichCompareBool(dtype.get(), float64.get(), Py_EQ)) == 0)
        c.matrix = py::check(PyObject_CallMethod(c.matrix.get(), "astype", "O", float64.get()));
    py::Ref shape = attribute(c.matrix.get(), "shape");
    if (!PyArg_ParseTuple(shape.get(), "nn", &c.rows, &c.cols)) throw py::PythonError();
    auto array = [&](const char* name, int type) {
        return py::check(PyArray_FROMANY(attribute(c.matrix.get(), name).get(), type, 1, 1, NPY_ARRAY_CARRAY));
    };
    c.indptr = array("indptr", NPY_INT64);
    c.indices = array("indices", NPY_INT64);
    c.data = array("data", NPY_DOUBLE);
    return c;
}

void validate(const Compressed& c, npy_intp outer, npy_intp inner) {
    const npy_intp stored = std::min(PyArray_SIZE(as_array(c.indices)), PyArray_SIZE(as_array(c.data)));
    bool ok = PyArray_SIZE(as_array(c.indptr)) == outer + 1 && c.ptr()[0] >= 0;
    for (npy_intp k = 0; ok && k < outer; ++k) ok = c.ptr()[k] <= c.ptr()[k + 1];
    ok = ok && c.ptr()[outer] <= stored;
    for (npy_intp l = 0; ok && l < (ok ? c.ptr()[outer] : 0); ++l) ok = c.idx()[l] >= 0 && c.idx()[l] < inner;
    if (!ok) py::raise(PyExc_ValueError, "matmul: the sparse matrix has invalid index arrays");
}

enum class Term { var, lin, quad };

PyTypeObject* cell_type(Cells cells) {
    return cells == Cells::v ? &var_class.type : cells == Cells::l ? &linexpr_class.type : &quadexpr_class.type;
}

// The dense cells in C order, all of the class the first one picks (None refused: it names no variable).
std::vector<PyObject*> dense_cells(const py::Ref& dense, Cells expected, Term* term, py::Ref* keep) {
    *keep = py::check(PyArray_FROMANY(dense.get(), NPY_OBJECT, 0, 0, NPY_ARRAY_CARRAY));
    auto** items = static_cast<PyObject**>(PyArray_DATA(as_array(*keep)));
    const npy_intp n = PyArray_SIZE(as_array(*keep));
    PyObject* first = items[0] ? items[0] : Py_None;
    PyTypeObject* type;
    if (is_var(first)) *term = Term::var, type = &var_class.type;
    else if (is_linexpr(first)) *term = Term::lin, type = &linexpr_class.type;
    else if (is_quadexpr(first)) *term = Term::quad, type = &quadexpr_class.type;
    else py::check_cast(first, cell_type(expected)), type = nullptr;
    std::vector<PyObject*> cells(items, items + n);
    for (PyObject*& cell : cells) {
        if (!cell) cell = Py_None;
        if (!Py_IS_TYPE(cell, type)) py::check_cast(cell, type);
    }
    return cells;
}

py::Ref new_expression(Term term) { return term == Term::quad ? quadexpr_new() : linexpr_new(); }

void add(Term term, PyObject* expr, double value, PyObject* cell) {
    switch (term) {
        case Term::var: return linexpr_addterm(expr, value, cell);
        case Term::lin: return linexpr_addexpr(expr, value, cell);
        case Term::quad: return quadexpr_addexpr(expr, value, cell);
    }
}

[[noreturn]] void shape_error(const py::Ref& sa, const py::Ref& sb) {
    PyErr_Format(PyExc_ValueError, "matmul: %S @ %S operation not support", sa.get(), sb.get());
    throw py::PythonError();
}

py::Ref shape_of(PyObject* o) { return attribute(o, "shape"); }

// dense (R x W) @ sparse (W x N) in compressed columns.
py::Ref dense_times_sparse(PyObject* a_in, PyObject* b_in, Cells expected) {
    py::Ref a = py::Ref::borrow(a_in);
    PyArrayObject* arr = reinterpret_cast<PyArrayObject*>(a_in);
    const bool one_d = PyArray_NDIM(arr) == 1;
    if (one_d) {
        npy_intp dims[2] = {1, PyArray_SIZE(arr)};
        PyArray_Dims shape{dims, 2};
        a = py::check(PyArray_Newshape(arr, &shape, NPY_CORDER));
    }
    Compressed b = compress(b_in, scipy().csc_matrix);
    PyArrayObject* dense = as_array(a);
    if (PyArray_NDIM(dense) != 2 || PyArray_DIM(dense, 1) != b.rows)
        shape_error(shape_of(a.get()), shape_of(b.matrix.get()));
    if (PyArray_SIZE(dense) == 0) py::raise(PyExc_ValueError, "ndarray is empty");
    validate(b, b.cols, b.rows);
    Term term;
    py::Ref keep;
    const std::vector<PyObject*> cells = dense_cells(a, expected, &term, &keep);
    const npy_intp R = PyArray_DIM(dense, 0), W = PyArray_DIM(dense, 1), N = b.cols;
    npy_intp dims[2] = {R, N};
    py::Ref result = py::check(one_d ? PyArray_SimpleNew(1, &dims[1], NPY_OBJECT)
                                     : PyArray_SimpleNew(2, dims, NPY_OBJECT));
    auto** out = static_cast<PyObject**>(PyArray_DATA(as_array(result)));
    const npy_int64* ptr = b.ptr();
    const npy_int64* idx = b.idx();
    const double* val = b.val();
    for (npy_intp j = 0; j < R; ++j)
        for (npy_intp k = 0; k < N; ++k) {
            py::Ref e = new_expression(term);
            for (npy_int64 l = ptr[k]; l < ptr[k + 1]; ++l) add(term, e.get(), val[l], cells[j * W + idx[l]]);
            put_cell(*out++, std::move(e));
        }
    return result;
}

// sparse (M x W) in compressed rows @ dense (W x P).
py::Ref sparse_times_dense(PyObject* a_in, PyObject* b_in, Cells expected) {
    Compressed a = compress(a_in, scipy().csr_matrix);
    PyArrayObject* arr = reinterpret_cast<PyArrayObject*>(b_in);
    const bool one_d = PyArray_NDIM(arr) == 1;
    py::Ref b = py::Ref::borrow(b_in);
    if (one_d) {
        npy_intp dims[2] = {PyArray_SIZE(arr), 1};
        PyArray_Dims shape{dims, 2};
        b = py::check(PyArray_Newshape(arr, &shape, NPY_CORDER));
    }
    PyArrayObject* dense = as_array(b);
    if (PyArray_NDIM(dense) != 2 || a.cols != PyArray_DIM(dense, 0))
        shape_error(shape_of(a.matrix.get()), shape_of(b.get()));
    if (PyArray_SIZE(dense) == 0) py::raise(PyExc_ValueError, "ndarray is empty");
    validate(a, a.rows, a.cols);
    Term term;
    py::Ref keep;
    const std::vector<PyObject*> cells = dense_cells(b, expected, &term, &keep);
    const npy_intp M = a.rows, W = PyArray_DIM(dense, 1);
    npy_intp dims[2] = {M, W};
    py::Ref result = py::check(PyArray_SimpleNew(one_d ? 1 : 2, dims, NPY_OBJECT));
    auto** out = static_cast<PyObject**>(PyArray_DATA(as_array(result)));
    const npy_int64* ptr = a.ptr();
    const npy_int64* idx = a.idx();
    const double* val = a.val();
    for (npy_intp i = 0; i < M; ++i)
        for (npy_intp j = 0; j < W; ++j) {
            py::Ref e = new_expression(term);
            for (npy_int64 l = ptr[i]; l < ptr[i + 1]; ++l) add(term, e.get(), val[l], cells[idx[l] * W + j]);
            put_cell(*out++, std::move(e));
        }
    return result;
}

}  // namespace

bool is_sparse(PyObject* o) {
    if (PyArray_Check(o) || PyList_CheckExact(o) || PyTuple_CheckExact(o)) return false;
    py::Ref answer = py::check(PyObject_CallOneArg(scipy().issparse, o));
    return py::check_status(PyObject_IsTrue(answer.get())) == 1;
}

py::Ref sparse_matmul(PyObject* a, PyObject* b, Cells cells) {
    if (PyArray_Check(a) && is_sparse(b)) return dense_times_sparse(a, b, cells);
    if (is_sparse(a) && PyArray_Check(b)) return sparse_times_dense(a, b, cells);
    py::raise_format(PyExc_TypeError, "matmul: `%s` @ `%s` operation not support", _PyType_Name(Py_TYPE(a)),
                     _PyType_Name(Py_TYPE(b)));
}

}  // namespace qvx
