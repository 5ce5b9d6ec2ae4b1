// addMConstr: the rows A x sense b. A numeric matrix (dense, or sparse in any scipy format) over a vector of the
// model's own variables is read straight from its buffers into one block of rows and one library call; anything else
// (object matrices, a vector of other objects, an addConstr of a subclass) forms A @ x and adds each row through
// addConstr.
#include "modelbuild/build.hpp"
#include "modelbuild/methods.hpp"
#include "py/compat.hpp"

#include "base/numpy_api.hpp"
#include "base/real_numbers.hpp"
#include "expr/support.hpp"
#include "matrix/api.hpp"
#include "matrix/compressed.hpp"
#include "core/handle.hpp"
#include "classes/classes.hpp"
#include "base/strings.hpp"

#include <string>

namespace qvx::build {

namespace {

PyArrayObject* as_array(PyObject* o) { return reinterpret_cast<PyArrayObject*>(o); }

Py_ssize_t extent(PyObject* array, int axis) {
    py::Ref shape = py::check(PyObject_GetAttrString(array, "shape"));
    return PyLong_AsSsize_t(PyTuple_GET_ITEM(shape.get(), axis));
}

Py_ssize_t dimensions(PyObject* array) {
    py::Ref shape = py::check(PyObject_GetAttrString(array, "shape"));
    const Py_ssize_t ndim = PyTuple_Size(shape.get());
    if (ndim < 0) throw py::PythonError();
    return ndim;
}

bool sense_is(PyObject* entry, const char* text) {
    py::Ref s = py::check(PyObject_Str(entry));
    return PyUnicode_CompareWithASCIIString(s.get(), text) == 0;
}

// One sense character per row; the entries are compared as texts, and an invalid one is reported with the whole
// argument.
std::vector<char> row_senses(PyObject* sense, Py_ssize_t rows, PyObject* np_array) {
    std::vector<char> kinds;
    if (PyUnicode_CheckExact(sense)) {
        // One sense for every row, as numpy would repeat it.
        const bool valid = sense_is(sense, "<") || sense_is(sense, ">") || sense_is(sense, "=");
        if (rows > 0 && !valid) invalid_sense(sense);
        kinds.assign(rows, rows > 0 ? PyUnicode_READ_CHAR(sense, 0) : '<');
        return kinds;
    }
    py::Ref senses = py::check(PyObject_CallOneArg(np_array, sense));
    const int sense_ndim = PyArray_NDIM(as_array(senses.get()));
    if (sense_ndim == 0) {
        py::Ref repeated = py::check(PyList_New(rows));
        for (Py_ssize_t i = 0; i < rows; ++i) PyList_SET_ITEM(repeated.get(), i, Py_NewRef(sense));
        senses = py::check(PyObject_CallOneArg(np_array, repeated.get()));
    } else if (sense_ndim > 1) {
        py::raise(PyExc_ValueError, "sense should be a scalar or 1-D array");
    } else if (PyArray_DIM(as_array(senses.get()), 0) != rows) {
        py::raise(PyExc_ValueError, "length of sense should be equal to first dimension of A");
    }
    py::Ref sense_items = py::check(PySequence_List(senses.get()));
    for (Py_ssize_t i = 0; i < rows; ++i) {
        PyObject* entry = PyList_GET_ITEM(sense_items.get(), i);
        if (sense_is(entry, "<")) {
            kinds.push_back('<');
        } else if (sense_is(entry, ">")) {
            kinds.push_back('>');
        } else if (sense_is(entry, "=")) {
            kinds.push_back('=');
        } else {
            invalid_sense(sense);
        }
    }
    return kinds;
}

// Whether addConstr is the Model's own: only then may the rows skip it.
bool own_add_constr(PyObject* self) {
    if (Py_IS_TYPE(self, &model_class.type)) return true;
    static PyObject* name = py::check(PyUnicode_InternFromString("addConstr")).release();
    if (py::type_lookup(Py_TYPE(self), name) != py::type_lookup(&model_class.type, name)) return false;
    PyObject** dict = py::instance_dict(self);
    return !dict || !*dict || !PyDict_GetItemWithError(*dict, name);
}

// The library index of each cell of x, or an empty vector when a cell is not a plain variable of this model.
std::vector<int> column_indices(ModelCore* core, PyObject* x) {
    std::vector<int> indices;
    if (!Py_IS_TYPE(x, &mvar_class.type)) return indices;
    PyArrayObject* cells = as_array(matrix_elements(x));
    if (PyArray_TYPE(cells) != NPY_OBJECT || PyArray_NDIM(cells) != 1) return indices;
    const npy_intp n = PyArray_DIM(cells, 0);
    const npy_intp stride = PyArray_STRIDE(cells, 0);
    const char* data = static_cast<const char*>(PyArray_DATA(cells));
    indices.reserve(n);
    for (npy_intp j = 0; j < n; ++j) {
        PyObject* cell = *reinterpret_cast<PyObject* const*>(data + j * stride);
        if (!cell || !Py_IS_TYPE(cell, &var_class.type) || as_handle(cell)->mdl_ != core) return {};
        indices.push_back(as_handle(cell)->index_);
    }
    return indices;
}

// numpy.array(x) for the vector of variables; a list of plain variables (the model's own list among them) is laid
// into an object array directly, sparing numpy's probing of every handle.
py::Ref variable_array(PyObject* x, PyObject* np_array) {
    const Py_ssize_t n = PyList_CheckExact(x) ? PyList_GET_SIZE(x) : 0;
    bool plain = n > 0;
    for (Py_ssize_t j = 0; plain && j < n; ++j) plain = Py_IS_TYPE(PyList_GET_ITEM(x, j), &var_class.type);
    return plain ? object_array(x, 0, n) : py::check(PyObject_CallOneArg(np_array, x));
}

bool is_real_array(PyObject* o, bool bool_too) {
    if (!PyArray_Check(o)) return false;
    const int type = PyArray_TYPE(as_array(o));
    return PyTypeNum_ISINTEGER(type) || PyTypeNum_ISFLOAT(type) || (bool_too && PyTypeNum_ISBOOL(type));
}

py::Ref as_doubles(PyObject* array) { return float_array(array, 0, 0, NPY_ARRAY_CARRAY); }

// The rows of A over the columns' variables, as the product A @ x gives them: a sparse matrix contributes its stored
// nonzero entries, a dense one every entry; repeated variables are merged.
Rows matrix_rows(PyObject* a, const std::vector<int>& columns) {
    Rows rows;
    std::vector<Term> terms;
    if (PyArray_Check(a)) {
        py::Ref values = as_doubles(a);
        const double* cell = static_cast<const double*>(PyArray_DATA(as_array(values.get())));
        const npy_intp n = PyArray_DIM(as_array(values.get()), 0);
        const std::size_t width = columns.size();
        rows.starts.reserve(n);
        rows.indices.reserve(n * width);
        rows.values.reserve(n * width);
        for (npy_intp i = 0; i < n; ++i, cell += width) {
            terms.clear();
            for (std::size_t j = 0; j < width; ++j) terms.emplace_back(columns[j], cell[j]);
            append_merged(terms, rows);
        }
        return rows;
    }
    // The message of the product this call stands for.
    const CompressedView view(a, false, "matmul: the sparse matrix has invalid index arrays");
    rows.starts.reserve(view.rows());
    rows.indices.reserve(view.begin(view.rows()));
    rows.values.reserve(view.begin(view.rows()));
    for (npy_intp i = 0; i < view.rows(); ++i) {
        terms.clear();
        for (std::int64_t l = view.begin(i), end = view.begin(i + 1); l < end; ++l)
            if (view.value(l) != 0.0) terms.emplace_back(columns[view.index(l)], view.value(l));
        append_merged(terms, rows);
    }
    return rows;
}

// Row names as addConstr would get them: the base name followed by "[i]", or the empty text for a name of None.
class RowNames {
public:
    RowNames(PyObject* name, Py_ssize_t rows) : pointers_(rows) {
        if (name == Py_None) {
            for (const char*& p : pointers_) p = "";
            return;
        }
        py::Ref text = py::check(PyObject_Str(name));
        py::Ref encoded = str2chars(text.get());
        const std::string base(PyBytes_AS_STRING(encoded.get()), PyBytes_GET_SIZE(encoded.get()));
        std::vector<std::size_t> offsets(rows);
        for (Py_ssize_t i = 0; i < rows; ++i) {
            offsets[i] = texts_.size();
            texts_ += base;
            texts_ += '[';
            texts_ += std::to_string(i);
            texts_ += ']';
            texts_ += '\0';
        }
        for (Py_ssize_t i = 0; i < rows; ++i) pointers_[i] = texts_.data() + offsets[i];
    }
    const char** data() { return pointers_.data(); }

private:
    std::string texts_;
    std::vector<const char*> pointers_;
};

// The rows added as one block, or null when they must go through addConstr one by one.
py::Ref add_block(PyObject* self, PyObject* a, PyObject* x, const std::vector<char>& kinds, PyObject* b,
                  PyObject* name) {
    const bool numeric_matrix = is_real_array(a, true) || (!PyArray_Check(a) && is_sparse(a));
    if (!numeric_matrix || !is_real_array(b, false) || !own_add_constr(self)) return {};
    ModelCore& core = model_core(self);
    const std::vector<int> columns = column_indices(&core, x);
    if (columns.empty()) return {};
    py::Ref rhs = as_doubles(b);
    const double* b_values = static_cast<const double*>(PyArray_DATA(as_array(rhs.get())));
    RowNames names(name, static_cast<Py_ssize_t>(kinds.size()));
    const Rows rows = matrix_rows(a, columns);
    const double inf = infinity();
    std::vector<double> lower(kinds.size()), upper(kinds.size());
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        // The bounds of `row <= b[i]` (the row less b[i] at most 0), `row >= b[i]`, and the range [b[i], b[i]].
        const double shifted = 0.0 - (0.0 + -b_values[i]);
        const double clamped = std::fabs(b_values[i]) >= inf ? (b_values[i] >= 0 ? inf : -inf) : b_values[i] - 0.0;
        lower[i] = kinds[i] == '<' ? -inf : kinds[i] == '>' ? shifted : clamped;
        upper[i] = kinds[i] == '<' ? shifted : kinds[i] == '>' ? inf : clamped;
    }
    const Target t = target(self);
    const Py_ssize_t first = add_row_block(t, rows, lower.data(), upper.data(), names.data());
    return mconstr_new(object_array(t.model->constrlist_, first, PyList_GET_SIZE(t.model->constrlist_)).get());
}

}  // namespace

py::Ref add_mconstr_method(const py::Call& call) {
    PyObject* self = call[0];
    PyObject* name = call[5];
    py::Ref np_array = numpy_attr("array");
    py::Ref a = py::Ref::borrow(call[1]);
    if (!PyArray_Check(a.get()) && !is_sparse(a.get())) a = py::check(PyObject_CallOneArg(np_array.get(), a.get()));
    if (dimensions(a.get()) != 2) py::raise(PyExc_TypeError, "argument A shoud be a matrix");
    const Py_ssize_t rows = extent(a.get(), 0);

    py::Ref x = py::Ref::borrow(call[2]);
    if (x.get() == Py_None) x = py::check(PyObject_CallMethod(self, "getVars", nullptr));
    if (!is_mvar(x.get())) x = mvar_new(variable_array(x.get(), np_array.get()).get());
    if (dimensions(x.get()) != 1) py::raise(PyExc_TypeError, "argument x shoud be a 1-D array or a matrix");
    const Py_ssize_t columns = extent(x.get(), 0);
    if (columns != extent(a.get(), 1))
        py::raise(PyExc_ValueError, "first dimension of x should be equal to second dimension of A");

    const std::vector<char> kinds = row_senses(call[3], rows, np_array.get());

    py::Ref b = py::Ref::borrow(call[4]);
    if (!PyArray_Check(b.get())) b = py::check(PyObject_CallOneArg(np_array.get(), b.get()));
    if (PyArray_NDIM(as_array(b.get())) != 1) py::raise(PyExc_TypeError, "argument b shoud be a 1-D array");
    if (PyArray_DIM(as_array(b.get()), 0) != rows)
        py::raise(PyExc_ValueError, "length of b should be equal to first dimension of A");

    // A name that is not a text is refused by the first row's name below, as the rows one by one refuse it.
    if (rows > 0 && (name == Py_None || PyUnicode_Check(name)))
        if (py::Ref block = add_block(self, a.get(), x.get(), kinds, b.get(), name)) return block;

    x = py::check(PyObject_CallMethod(x.get(), "reshape", "nn", columns, Py_ssize_t{1}));
    py::Ref product = py::check(PyNumber_MatrixMultiply(a.get(), x.get()));
    const Py_ssize_t product_rows = extent(product.get(), 0);
    py::Ref handles = py::check(PyList_New(0));
    for (Py_ssize_t i = 0; i < product_rows; ++i) {
        py::Ref row_name = py::check(PyUnicode_FromString(""));
        if (name != Py_None) {
            py::Ref suffix = py::check(PyUnicode_FromFormat("[%zd]", i));
            row_name = py::check(PyNumber_Add(name, suffix.get()));
        }
        py::Ref row = py::check(PySequence_GetItem(product.get(), i));
        py::Ref expr = py::check(PyObject_CallMethod(row.get(), "item", nullptr));
        py::Ref rhs = py::check(PySequence_GetItem(b.get(), i));
        py::Ref comparison;
        if (kinds[i] == '<') {
            comparison = py::check(PyObject_RichCompare(expr.get(), rhs.get(), Py_LE));
        } else if (kinds[i] == '>') {
            comparison = py::check(PyObject_RichCompare(expr.get(), rhs.get(), Py_GE));
        } else {
            py::Ref sides = py::check(Py_BuildValue("[OO]", rhs.get(), rhs.get()));
            comparison = py::check(PyObject_RichCompare(expr.get(), sides.get(), Py_EQ));
        }
        py::Ref handle = call_add_constr(self, comparison.get(), row_name.get());
        py::check_status(PyList_Append(handles.get(), handle.get()));
    }
    py::Ref array = py::check(PyObject_CallOneArg(np_array.get(), handles.get()));
    return mconstr_new(array.get());
}

}  // namespace qvx::build
