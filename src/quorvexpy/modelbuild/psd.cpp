// Semidefinite rows: the matrix-term arrays of a PsdExpr and the range row that carries them.
#include "modelbuild/build.hpp"

#include "base/numpy_api.hpp"
#include "base/real_numbers.hpp"
#include "expr/support.hpp"
#include "base/strings.hpp"
#include "base/symmetric.hpp"
#include "solver/call.hpp"

#include <algorithm>
#include <limits>

namespace qvx::build {

namespace {

py::Ref as_array(PyObject* value, int type) {
    // Converts to the given dtype as a C-contiguous, aligned array with any number of dimensions.
    return py::check(PyArray_FROMANY(value, type, 0, 0, NPY_ARRAY_CARRAY));
}

template <class T>
const T* array_data(const py::Ref& array) {
    return static_cast<const T*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())));
}

npy_intp array_size(const py::Ref& array) { return PyArray_SIZE(reinterpret_cast<PyArrayObject*>(array.get())); }

// Row-major flat position, row*ncols+col; for example row 2, col 1 with 3 columns gives 7. A
// negative row or column, a column past ncols, or a result above the int range raises
// OverflowError.
int position(long long row, long long col, long long ncols) {
    const long long p = row * ncols + col;
    if (row < 0 || col < 0 || col >= ncols || p > std::numeric_limits<int>::max())
        py::raise(PyExc_OverflowError, "matrix entry position out of range");
    return static_cast<int>(p);
}

}  // namespace

void append_matrix_entries(PyObject* matrix, std::vector<int>& positions, std::vector<double>& values) {
    std::vector<std::pair<long long, double>> entries;
    long long dim;
    if (PyArray_Check(matrix)) {
        // Converted once to float64: elements without a float value fail here, before anything is counted.
        py::Ref dense = float_array(matrix, 0, 0, NPY_ARRAY_CARRAY);
        const auto* a = reinterpret_cast<PyArrayObject*>(dense.get());
        // dim is the column count of a 2-D array and 1 otherwise. Flat index i maps to (i/dim,
        // i%dim); in a 3×3 array, i=5 is row 1, col 2.
        dim = PyArray_NDIM(a) == 2 ? PyArray_DIM(a, 1) : 1;
        const double* data = array_data<double>(dense);
        for (npy_intp i = 0; i < array_size(dense); ++i)
            if (data[i] != 0.0) entries.emplace_back(position(i / dim, i % dim, dim), data[i]);
    } else {
        // The non-array path needs an object whose tocoo() result has shape, row, col and data, as
        // scipy sparse matrices do.
        py::Ref coo = py::check(PyObject_CallMethod(matrix, "tocoo", nullptr));
        py::Ref shape = py::check(PyObject_GetAttrString(coo.get(), "shape"));
        dim = PyLong_AsLongLong(PyTuple_GET_ITEM(shape.get(), 1));
        py::Ref row = as_array(py::check(PyObject_GetAttrString(coo.get(), "row")).get(), NPY_INT64);
        py::Ref col = as_array(py::check(PyObject_GetAttrString(coo.get(), "col")).get(), NPY_INT64);
        py::Ref data = float_array(py::check(PyObject_GetAttrString(coo.get(), "data")).get(), 0, 0, NPY_ARRAY_CARRAY);
        const auto* r = array_data<npy_int64>(row);
        const auto* c = array_data<npy_int64>(col);
        const double* v = array_data<double>(data);
        // Both paths skip zero values, so explicitly stored sparse zeros are dropped too.
        for (npy_intp i = 0; i < array_size(data); ++i)
            if (v[i] != 0.0) entries.emplace_back(position(r[i], c[i], dim), v[i]);
    }
    // Repeated sparse entries are summed and a matrix that is not symmetric is averaged with its transpose.
    append_lower_triangle(dim, entries, positions, values);
}

namespace {

// `_psdExpr2array`: one merged matrix per semidefinite variable, ascending by index, its nonzero entries.
struct MatrixTerms {
    // variables holds ascending indices. starts[k] is the offset in positions/values where
    // variable k's entries begin.
    std::vector<int> variables, starts, positions;
    std::vector<double> values;
};

void matrix_terms(ModelCore* core, PyObject* expr, MatrixTerms& out) {
    const Py_ssize_t n = term_count(expr);
    std::vector<py::Ref> coeffs;
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::Ref at = py::check(PyLong_FromSsize_t(i));
        coeffs.push_back(call_method(expr, cached().s_getCoeff, at.get()));
    }
    std::vector<std::pair<int, Py_ssize_t>> order;
    for (Py_ssize_t i = 0; i < n; ++i) {
        py::Ref at = py::check(PyLong_FromSsize_t(i));
        order.emplace_back(var_index(core, call_method(expr, cached().s_getVar, at.get()).get()), i);
    }
    // The stable sort keeps expression order among equal indices. Equal indices become adjacent,
    // so comparing with the last variable is enough to merge.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<py::Ref> merged;
    for (const auto& [index, term] : order) {
        // Example: terms X(index 4):A, Y(index 1):B, X:C sort to (1,1), (4,0), (4,2), giving
        // variables [1,4] and merged matrices [B, A+C].
        if (!out.variables.empty() && out.variables.back() == index) {
            // Summed by value: two uint8 matrices would wrap around in their dtype.
            py::Ref sum = real_value(merged.back().get());
            merged.back() = py::check(PyNumber_Add(sum.get(), real_value(coeffs[term].get()).get()));
        } else {
            out.variables.push_back(index);
            merged.push_back(coeffs[term]);
        }
    }
    for (const py::Ref& matrix : merged) {
        // Each start is recorded before its matrix's entries are appended. The check after the
        // loop also covers the final total.
        out.starts.push_back(checked_count(out.positions.size(), "matrix entries"));
        append_matrix_entries(matrix.get(), out.positions, out.values);
    }
    checked_count(out.positions.size(), "matrix entries");
}

}  // namespace

// The name is encoded and the expression checked before any work. The linear row and the merged
// matrix terms then go to the engine in one call. add_constr_object runs before last_handle, so
// the new constraint is the last entry of psdconstrlist_.
py::Ref add_psdconstr(PyObject* self, PyObject* psdexpr, PyObject* lb, PyObject* ub, PyObject* name) {
    py::Ref encoded = str2chars(name);
    require_initialised(psdexpr);
    Target t = target(self);
    Rows linear;
    append_row(t.core, as_psdexpr(psdexpr)->lin_, linear);
    MatrixTerms terms;
    matrix_terms(t.core, psdexpr, terms);
    const double constant = linexpr_constant(as_psdexpr(psdexpr)->lin_);
    // The expression's constant is handed to row_sides with lb and ub, because the row itself
    // carries only the linear and matrix terms.
    const auto [lower, upper] = row_sides(lb, ub, constant);
    solver::call(QVXaddrangepsdconstr(t.mdl, linear.count(), static_cast<int>(terms.variables.size()),
                                      static_cast<int>(terms.positions.size()), linear.indices.data(),
                                      linear.values.data(), terms.variables.data(), terms.starts.data(),
                                      terms.positions.data(), terms.values.data(), lower, upper,
                                      PyBytes_AS_STRING(encoded.get())));
    add_constr_object(t);
    return last_handle(t.model->psdconstrlist_);
}

}  // namespace qvx::build
