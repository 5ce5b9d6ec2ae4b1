// Writing attributes: the values become one numpy array of the attribute's type, handed to one library call.
#include "attrs/attr_access.hpp"
#include "attrs/contiguous.hpp"

#include "core/core.hpp"
#include "base/strings.hpp"
#include "base/symmetric.hpp"
#include "py/args.hpp"
#include "solver/call.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>
#include <vector>

namespace qvx {

namespace {

py::Ref call_function(const char* module, const char* function, PyObject* argument) {
    py::Ref imported = py::check(PyImport_ImportModule(module));
    return py::check(PyObject_CallMethod(imported.get(), function, "O", argument));
}

bool truth(const py::Ref& value) { return py::check_status(PyObject_IsTrue(value.get())); }

// numpy.isscalar, answered without calling it for the usual values.
bool is_scalar(PyObject* value) {
    if (PyFloat_CheckExact(value) || PyLong_CheckExact(value) || PyBool_Check(value) || PyUnicode_CheckExact(value) ||
        PyBytes_CheckExact(value) || PyComplex_CheckExact(value) || PyArray_IsScalar(value, Generic))
        return true;
    if (value == Py_None || PyList_Check(value) || PyTuple_Check(value) || PyArray_Check(value)) return false;
    return truth(call_function("numpy", "isscalar", value));
}

// scipy.sparse.issparse: sparse matrices and sparse arrays alike.
bool is_sparse(PyObject* value) {
    if (PyList_Check(value) || PyTuple_Check(value) || PyArray_Check(value) || is_scalar(value)) return false;
    return truth(call_function("scipy.sparse", "issparse", value));
}

// Whether `array`'s storage can go to an int32 or float64 attribute by numpy's cast with the values its tolist()
// holds: a safe cast, or an integer array within the 32-bit range. numpy's forced cast would wrap the others, keep
// the real parts of complex numbers, take a date's day count or a masked array's hidden values.
bool casts_exactly(PyObject* array, int type) {
    if (!PyArray_CheckExact(array)) return false;
    PyArrayObject* a = as_array(array);
    PyArray_Descr* target = PyArray_DescrFromType(type);
    const bool safe = PyArray_CanCastTypeTo(PyArray_DESCR(a), target, NPY_SAFE_CASTING);
    Py_DECREF(target);
    if (safe) return true;
    if (type != NPY_INT32 || !PyArray_ISINTEGER(a)) return false;
    if (PyArray_SIZE(a) == 0) return true;
    py::Ref low = py::check(PyObject_CallMethod(array, "min", nullptr));
    py::Ref high = py::check(PyObject_CallMethod(array, "max", nullptr));
    py::Ref int_min = py::check(PyLong_FromLong(INT_MIN));
    py::Ref int_max = py::check(PyLong_FromLong(INT_MAX));
    return py::check_status(PyObject_RichCompareBool(low.get(), int_min.get(), Py_GE)) == 1 &&
           py::check_status(PyObject_RichCompareBool(high.get(), int_max.get(), Py_LE)) == 1;
}

// The values of a numeric attribute as numpy reads them (an array, a numpy number, numpy numbers in a list), each
// standing for its Python value: the array itself where its cast keeps them, else its tolist(), which numpy then
// converts as any list. A complex number is refused, as float() refuses Python's.
py::Ref numeric_values(PyObject* values, int type) {
    py::Ref found = py::check(PyArray_FROM_O(values));
    if (PyArray_ISCOMPLEX(as_array(found.get())))
        py::raise(PyExc_TypeError, "float() argument must be a string or a real number, not 'complex'");
    if (casts_exactly(found.get(), type)) return found;
    return py::check(PyObject_CallMethod(found.get(), "tolist", nullptr));
}

// numpy.array(values, dtype=descr), handed on in C order; `descr` is stolen. An array of that type is used as it is
// when its storage is C-ordered; otherwise the library gets a C-ordered copy.
py::Ref to_array(PyObject* values, PyArray_Descr* descr) {
    py::Ref given = py::Ref::borrow(values);
    if (descr->type_num == NPY_INT32 || descr->type_num == NPY_FLOAT64) {
        try {
            given = numeric_values(values, descr->type_num);
        } catch (...) {
            Py_DECREF(descr);
            throw;
        }
    }
    py::Ref array = py::check(PyArray_FromAny(given.get(), descr, 0, 0,
                                              NPY_ARRAY_ALIGNED | NPY_ARRAY_FORCECAST | NPY_ARRAY_ENSUREARRAY, nullptr));
    return make_c_contiguous(as_array(array.get()));
}

PyArray_Descr* descr_of(AttrType type) {
    switch (type) {
        case AttrType::chars: {
            PyArray_Descr* descr = nullptr;
            py::Ref code = py::check(PyUnicode_FromString("c"));
            if (!PyArray_DescrConverter(code.get(), &descr)) throw py::PythonError();
            return descr;
        }
        case AttrType::ints: return PyArray_DescrFromType(NPY_INT32);
        case AttrType::doubles: return PyArray_DescrFromType(NPY_FLOAT64);
        default: return PyArray_DescrFromType(NPY_OBJECT);
    }
}

// [value]: a model-level value is written as numpy.array([value])[0], whatever the value's shape.
py::Ref wrapped(PyObject* value) {
    py::Ref list = py::check(PyList_New(1));
    PyList_SET_ITEM(list.get(), 0, Py_NewRef(value));
    return list;
}

npy_intp size_of(const py::Ref& array) { return PyArray_SIZE(as_array(array.get())); }

// A per-object value array of `count` elements all equal to `value` converted once.
py::Ref spread(PyObject* value, AttrType type, npy_intp count) {
    py::Ref one = to_array(wrapped(value).get(), descr_of(type));
    PyArray_Descr* descr = PyArray_DESCR(as_array(one.get()));
    Py_INCREF(descr);
    py::Ref values = py::check(PyArray_NewFromDescr(&PyArray_Type, descr, 1, &count, nullptr, nullptr, 0, nullptr));
    const char* source = PyArray_BYTES(as_array(one.get()));
    char* target = PyArray_BYTES(as_array(values.get()));
    if (type == AttrType::strings) {
        PyObject* item = *reinterpret_cast<PyObject* const*>(source);
        PyObject** slots = reinterpret_cast<PyObject**>(target);
        for (npy_intp i = 0; i < count; ++i) Py_XSETREF(slots[i], Py_NewRef(item));
        return values;
    }
    const npy_intp width = PyArray_ITEMSIZE(as_array(one.get()));
    for (npy_intp i = 0; i < count; ++i) std::memcpy(target + i * width, source, width);
    return values;
}

// The UTF-8 text of a string value, kept by the str object itself.
const char* text_of(PyObject* value) {
    if (!PyUnicode_Check(value)) py::raise(PyExc_TypeError, "encoding without a string argument");
    Py_ssize_t length = 0;
    const char* text = PyUnicode_AsUTF8AndSize(value, &length);
    if (!text) throw py::PythonError();
    if (static_cast<Py_ssize_t>(std::strlen(text)) != length) py::raise(PyExc_ValueError, "embedded null character");
    return text;
}

// A character attribute takes one character per object: numpy would spread a longer text over the next objects'
// values (or cut it to its first character), and an empty one would become the character zero.
// Checks the texts among `items`; false when one of them is a nested sequence, which the array form checks instead.
bool single_characters_in(PyObject* const* items, Py_ssize_t n) {
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = items[i];
        if (PyList_Check(item) || PyTuple_Check(item)) return false;
        if ((PyUnicode_Check(item) || PyBytes_Check(item)) && PyObject_Length(item) != 1)
            py::raise_format(PyExc_ValueError, "a character attribute takes one character per object, got %R", item);
    }
    return true;
}

void require_single_characters(PyObject* given) {
    if (PyList_Check(given) || PyTuple_Check(given)) {
        py::Ref items = py::check(PySequence_Fast(given, "values"));
        if (single_characters_in(PySequence_Fast_ITEMS(items.get()), PySequence_Fast_GET_SIZE(items.get()))) return;
    }
    py::Ref raw = py::check(PyArray_FromAny(given, nullptr, 0, 0, NPY_ARRAY_ENSUREARRAY, nullptr));
    const PyArray_Descr* descr = PyArray_DESCR(as_array(raw.get()));
    if (descr->kind != 'U' && descr->kind != 'S' && descr->kind != 'O') return;
    py::Ref flat = py::check(PyArray_Ravel(as_array(raw.get()), NPY_CORDER));
    // Texts one character wide hold at most one: only an empty one (a zero character) can be wrong.
    const npy_intp count = PyArray_SIZE(as_array(flat.get()));
    const npy_intp width = PyArray_ITEMSIZE(as_array(flat.get()));
    if (descr->kind == 'U' && width == 4) {
        const auto* cells = static_cast<const npy_ucs4*>(PyArray_DATA(as_array(flat.get())));
        if (std::find(cells, cells + count, npy_ucs4{0}) == cells + count) return;
    } else if (descr->kind == 'S' && width == 1) {
        const auto* cells = static_cast<const char*>(PyArray_DATA(as_array(flat.get())));
        if (std::find(cells, cells + count, '\0') == cells + count) return;
    }
    py::Ref items = py::check(PyArray_ToList(as_array(flat.get())));
    single_characters_in(PySequence_Fast_ITEMS(items.get()), PyList_GET_SIZE(items.get()));
}

void write_scalar(ModelCore* core, const ResolvedAttr& attr, const py::Ref& values) {
    if (size_of(values) == 0) py::raise(PyExc_IndexError, "index 0 is out of bounds for axis 0 with size 0");
    const char* name = attr.name;
    switch (attr.type) {
        case AttrType::ints: solver::call(QVXsetintattr(use_model(core), name, array_data<int>(values)[0])); return;
        case AttrType::doubles:
            solver::call(QVXsetdblattr(use_model(core), name, array_data<double>(values)[0]));
            return;
        default: {
            PyObject* value = array_data<PyObject*>(values)[0];
            const char* text = text_of(value ? value : Py_None);
            solver::call(QVXsetstrattr(use_model(core), name, text));
        }
    }
}

void write_list(ModelCore* core, const ResolvedAttr& attr, const ObjectIndices& objects, const py::Ref& values) {
    const int n = library_count(objects.size());
    const char* name = attr.name;
    switch (attr.type) {
        case AttrType::chars:
            solver::call(QVXsetcharattrlist(use_model(core), name, n, objects.data(), array_data<char>(values)));
            return;
        case AttrType::ints:
            solver::call(QVXsetintattrlist(use_model(core), name, n, objects.data(), array_data<int>(values)));
            return;
        case AttrType::doubles:
            solver::call(QVXsetdblattrlist(use_model(core), name, n, objects.data(), array_data<double>(values)));
            return;
        default: {
            solver::TempArray<const char*> texts(n);
            PyObject* const* items = array_data<PyObject*>(values);
            for (int i = 0; i < n; ++i) texts[i] = text_of(items[i] ? items[i] : Py_None);
            solver::call(QVXsetstrattrlist(use_model(core), name, n, objects.data(), texts.data()));
        }
    }
}

// One matrix in the packed form: its shape and its entries' row-major positions and values.
struct PackedMatrix {
    int rows = 0, cols = 0;
    py::Ref row, col, data;  // sparse: int64 rows and columns, float64 values; dense: data only, C order
    npy_intp count = 0;
};

PackedMatrix pack_matrix(PyObject* matrix) {
    PackedMatrix packed;
    if (is_sparse(matrix)) {
        py::Ref coo = py::check(PyObject_CallMethod(matrix, "tocoo", nullptr));
        py::Ref shape = py::check(PyObject_GetAttrString(coo.get(), "shape"));
        if (!PyTuple_Check(shape.get()) || PyTuple_GET_SIZE(shape.get()) != 2)
            py::raise(PyExc_ValueError, "Expect a numpy 2d-array or scipy sparse matrix");
        packed.rows = py::to_int(PyTuple_GET_ITEM(shape.get(), 0));
        packed.cols = py::to_int(PyTuple_GET_ITEM(shape.get(), 1));
        const struct {
            const char* name;
            int type;
            py::Ref* target;
        } parts[] = {{"row", NPY_INT64, &packed.row}, {"col", NPY_INT64, &packed.col}, {"data", NPY_FLOAT64, &packed.data}};
        for (const auto& part : parts) {
            py::Ref attribute = py::check(PyObject_GetAttrString(coo.get(), part.name));
            *part.target = to_array(attribute.get(), PyArray_DescrFromType(part.type));
        }
        packed.count = size_of(packed.row);
        if (size_of(packed.col) != packed.count || size_of(packed.data) != packed.count)
            py::raise(PyExc_ValueError, "sparse matrix has coordinate arrays of different lengths");
        return packed;
    }
    packed.data = to_array(matrix, PyArray_DescrFromType(NPY_FLOAT64));
    PyArrayObject* dense = as_array(packed.data.get());
    if (PyArray_NDIM(dense) != 2) py::raise(PyExc_ValueError, "Expect a numpy 2d-array or scipy sparse matrix");
    if (PyArray_DIM(dense, 0) > INT_MAX || PyArray_DIM(dense, 1) > INT_MAX)
        py::raise(PyExc_OverflowError, "value too large to convert to int");
    packed.rows = static_cast<int>(PyArray_DIM(dense, 0));
    packed.cols = static_cast<int>(PyArray_DIM(dense, 1));
    packed.count = PyArray_SIZE(dense);
    return packed;
}

int to_position(long long value) {
    if (value < INT_MIN || value > INT_MAX) py::raise(PyExc_OverflowError, "value too large to convert to int");
    return static_cast<int>(value);
}

// The entries of one matrix for the library. A matrix that is not square goes as it is, for the library to refuse.
void append_entries(const PackedMatrix& m, std::vector<int>& flat, std::vector<double>& val) {
    const double* data = array_data<double>(m.data);
    const npy_int64* row = m.row ? array_data<npy_int64>(m.row) : nullptr;
    const npy_int64* col = m.col ? array_data<npy_int64>(m.col) : nullptr;
    std::vector<std::pair<long long, double>> entries;
    entries.reserve(static_cast<std::size_t>(m.count));
    for (npy_intp k = 0; k < m.count; ++k)
        if (data[k] != 0.0) entries.emplace_back(row ? row[k] * m.cols + col[k] : k, data[k]);
    if (m.rows == m.cols) return append_lower_triangle(m.rows, entries, flat, val);
    for (const auto& [position, value] : entries) {
        flat.push_back(to_position(position));
        val.push_back(value);
    }
}

// _setMatAttr: every object's matrix flattened into one list of (position, value) pairs, sent in one call.
void write_matrices(ModelCore* core, const ResolvedAttr& attr, ObjectKind kind, PyObject* objs, PyObject* values) {
    py::Ref items = py::Ref::borrow(values);
    if (PyArray_Check(values)) {
        items = py::check(PyObject_CallMethod(values, "tolist", nullptr));
    } else if (is_sparse(values)) {
        py::Ref dense = py::check(PyObject_CallMethod(values, "toarray", nullptr));
        items = py::check(PyObject_CallMethod(dense.get(), "tolist", nullptr));
    }
    const Py_ssize_t matrices = PyObject_Size(items.get());
    if (matrices < 0) throw py::PythonError();
    if (!objs || objs == Py_None) {
        raise_no_attribute(attr.canonical.get());
    }
    const ObjectIndices objects = object_indices(core, objs, kind);
    // The library reads exactly one matrix per object.
    if (matrices != objects.size())
        py::raise_format(PyExc_ValueError, "%zd matrices given for %zd objects", matrices,
                         static_cast<Py_ssize_t>(objects.size()));
    if (!objects.size()) return;

    std::vector<PackedMatrix> packed;
    packed.reserve(objects.size());
    long long total = 0;
    for (Py_ssize_t i = 0; i < matrices; ++i) {
        py::Ref matrix = py::check(PySequence_GetItem(items.get(), i));
        packed.push_back(pack_matrix(matrix.get()));
        total += packed.back().count;
    }
    const int n = library_count(objects.size());
    solver::TempArray<int> begin(n), rows(n), cols(n);
    std::vector<int> flat;
    std::vector<double> val;
    flat.reserve(static_cast<std::size_t>(total));
    val.reserve(static_cast<std::size_t>(total));
    for (int i = 0; i < n; ++i) {
        const PackedMatrix& m = packed[i];
        begin[i] = to_position(static_cast<long long>(flat.size()));
        rows[i] = m.rows;
        cols[i] = m.cols;
        append_entries(m, flat, val);
    }
    const int pairs = to_position(static_cast<long long>(flat.size()));
    solver::call(QVXsetmatattrlist(use_model(core), attr.name, n, objects.data(), pairs, begin.data(),
                                   rows.data(), cols.data(), flat.data(), val.data()));
}

}  // namespace

void _setAttr(ModelCore* core, PyObject* attrname, ObjectKind kind, PyObject* objs, PyObject* values) {
    const ResolvedAttr attr = resolve_attr(core, attrname, kind);
    if (attr.type == AttrType::matrices) return write_matrices(core, attr, kind, objs, values);
    const bool per_object = objs && objs != Py_None;
    if (attr.type == AttrType::chars && !per_object) raise_no_attribute(attrname);

    // A numpy array is read as it stands, in row-major order; a sparse matrix as its dense form.
    py::Ref given = py::Ref::borrow(values);
    if (!PyArray_Check(values) && is_sparse(values))
        given = py::check(PyObject_CallMethod(values, "toarray", nullptr));
    // An array of a subclass (a masked array) is its tolist(): as an item of a list, numpy would read its storage.
    if (PyArray_Check(given.get()) && !PyArray_CheckExact(given.get()))
        given = py::check(PyObject_CallMethod(given.get(), "tolist", nullptr));

    if (!per_object) {
        write_scalar(core, attr, to_array(wrapped(given.get()).get(), descr_of(attr.type)));
        return;
    }
    const ObjectIndices objects = object_indices(core, objs, kind);
    const bool scalar =
        PyArray_Check(given.get()) ? PyArray_NDIM(as_array(given.get())) == 0 : is_scalar(given.get());
    // Any other iterable (a generator, a range) gives its values by one pass; None and other non-iterables fail here.
    if (!scalar && !PyArray_Check(given.get()) && !PyList_Check(given.get()) && !PyTuple_Check(given.get()))
        given = py::check(PySequence_List(given.get()));
    if (attr.type == AttrType::chars) require_single_characters(given.get());
    py::Ref array = scalar ? spread(given.get(), attr.type, objects.size()) : to_array(given.get(), descr_of(attr.type));
    // The library reads one value per object from the array's storage; a missing text is the element access that
    // fails at the first missing position.
    if (size_of(array) < objects.size()) {
        const auto given_count = static_cast<Py_ssize_t>(size_of(array));
        if (attr.type == AttrType::strings)
            py::raise_format(PyExc_IndexError, "index %zd is out of bounds for axis 0 with size %zd", given_count,
                             given_count);
        py::raise_format(PyExc_ValueError, "%zd values given for %zd objects", given_count,
                         static_cast<Py_ssize_t>(objects.size()));
    }
    if (objects.size()) write_list(core, attr, objects, array);
}

}  // namespace qvx
