// Variables: one column (addVar), many in one library call (_addVars, addVars, addMVar), and semidefinite matrix
// variables (addPsdVar).
#include "modelbuild/build.hpp"
#include "modelbuild/methods.hpp"
#include "py/compat.hpp"

#include "containers/tupledict.hpp"
#include "base/numpy_api.hpp"
#include "base/real_numbers.hpp"
#include "expr/support.hpp"
#include "matrix/api.hpp"
#include "model/column.hpp"
#include "classes/classes.hpp"
#include "base/strings.hpp"
#include "py/args.hpp"
#include "solver/call.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

namespace qvx::build {

namespace {

// The merged entries of a Column: ascending constraint index, repeated constraints summed, zeros kept.
void column_entries(ModelCore* core, PyObject* column, Rows& entries) {
    // Pairs the Column's constraints and coefficients by position and passes them through
    // append_merged. The merged entries are sorted by index, and repeats are summed. Example:
    // constraints [c2, c0, c2] with coefficients [1, 4, 2] give indices [0, 2] and values [4, 3].
    const ColumnObject* c = as_column(column);
    // A missing field is read as None, so PySequence_Fast raises TypeError with the given message.
    py::Ref constrs = py::check(PySequence_Fast(c->constrs_ ? c->constrs_ : Py_None, "'NoneType' object is not iterable"));
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(constrs.get());
    std::vector<Term> terms;
    terms.reserve(n);
    for (Py_ssize_t i = 0; i < n; ++i) {
        const std::int32_t index = var_index(core, PySequence_Fast_GET_ITEM(constrs.get(), i));
        py::Ref coeff = py::check(PySequence_GetItem(c->coeffs_ ? c->coeffs_ : Py_None, i));
        terms.emplace_back(index, py::to_double(coeff.get()));
    }
    append_merged(terms, entries);
}

// The first byte of a text or bytes value; IndexError for an empty one.
char first_byte(PyObject* encoded) {
    if (PyBytes_GET_SIZE(encoded) == 0) py::raise(PyExc_IndexError, "index out of range");
    return PyBytes_AS_STRING(encoded)[0];
}

int numpy_ndim(PyObject* value) {
    // Plain str, bytes, float and int values count as scalars without a numpy call. Anything else
    // is measured by numpy.ndim.
    if (PyUnicode_Check(value) || PyBytes_Check(value) || PyFloat_Check(value) || PyLong_Check(value)) return 0;
    py::Ref ndim = py::check(PyObject_CallOneArg(numpy_attr("ndim").get(), value));
    return py::to_int(ndim.get());
}

// A per-variable double array for _addVars: null for the library's default, else n values (one value spread).
struct Doubles {
    // Keeps the converted numpy array alive while data points into it.
    py::Ref array;
    // Holds n copies of a scalar value, so the library still gets one value per variable.
    std::vector<double> spread;
    // Null means the argument is passed to the library as null.
    const double* data = nullptr;
};

// True for None, for 0.0, and for any value whose comparison with 0.0 is all true, such as [0, 0].
// In those cases add_vars passes null for that argument.
bool all_zero(PyObject* value) {
    if (value == Py_None) return true;
    if (PyFloat_CheckExact(value)) return PyFloat_AS_DOUBLE(value) == 0.0;
    py::Ref zero = py::check(PyFloat_FromDouble(0.0));
    py::Ref equal = py::check(PyObject_RichCompare(value, zero.get(), Py_EQ));
    if (PyBool_Check(equal.get())) return equal.get() == Py_True;
    py::Ref all = py::check(PyObject_CallOneArg(numpy_attr("all").get(), equal.get()));
    return py::check_status(PyObject_IsTrue(all.get()));
}

// A 0-d value is spread over all n variables. Any other value must have exactly n elements. The
// result points into the converted array, which out.array keeps alive.
void per_variable(PyObject* value, npy_intp n, const char* what, Doubles& out) {
    py::Ref array = float_array(value, 0, 0, NPY_ARRAY_CARRAY);
    auto* a = reinterpret_cast<PyArrayObject*>(array.get());
    if (PyArray_NDIM(a) == 0) {
        out.spread.assign(n, *static_cast<double*>(PyArray_DATA(a)));
        out.data = out.spread.data();
        return;
    }
    if (PyArray_SIZE(a) != n) py::raise_format(PyExc_ValueError, "%s doesn't have enough elements", what);
    out.data = static_cast<double*>(PyArray_DATA(a));
    out.array = std::move(array);
}

// None, "c", "C", b"c" and b"C" leave the type array empty, so null is passed for it.
bool is_default_type(PyObject* vtype) {
    if (vtype == Py_None) return true;
    if (PyUnicode_Check(vtype)) return PyUnicode_CompareWithASCIIString(vtype, "c") == 0 ||
                                       PyUnicode_CompareWithASCIIString(vtype, "C") == 0;
    if (PyBytes_Check(vtype))
        return PyBytes_GET_SIZE(vtype) == 1 && (PyBytes_AS_STRING(vtype)[0] == 'c' || PyBytes_AS_STRING(vtype)[0] == 'C');
    return false;
}

// The type byte of one element of an element-wise vtype.
char element_type(PyObject* item, Py_ssize_t i) {
    if (PyUnicode_Check(item)) return first_byte(str2chars(item).get());
    if (PyBytes_Check(item)) return first_byte(item);
    py::raise_format(PyExc_TypeError, "vtype contains bad type %s at %zd", py::type_name(Py_TYPE(item)), i);
}

// The flat C-order items of an array-like, as numpy sees them.
py::Ref flat_items(PyObject* value) {
    py::Ref array = py::check(PyObject_CallOneArg(numpy_attr("asarray").get(), value));
    py::Ref flat = py::check(PyObject_CallMethod(array.get(), "ravel", nullptr));
    return py::check(PySequence_Fast(flat.get(), "array is not iterable"));
}

// A scalar vtype gives n copies of its first byte; for example, "B" with n = 3 gives B, B, B. An
// array-like vtype must flatten to exactly n items, each of which is a str or bytes.
std::vector<char> variable_types(PyObject* vtype, npy_intp n) {
    if (numpy_ndim(vtype) == 0) {
        py::Ref encoded;
        if (PyBytes_Check(vtype)) {
            encoded = py::Ref::borrow(vtype);
        } else if (PyUnicode_Check(vtype)) {
            encoded = str2chars(vtype);
        } else {
            py::raise(PyExc_TypeError, "vtype should be str or byte");
        }
        return std::vector<char>(n, first_byte(encoded.get()));
    }
    py::Ref items = flat_items(vtype);
    if (PySequence_Fast_GET_SIZE(items.get()) != n) py::raise(PyExc_ValueError, "vtype doesn't have enough elements");
    std::vector<char> types(n, 'C');
    for (npy_intp i = 0; i < n; ++i) types[i] = element_type(PySequence_Fast_GET_ITEM(items.get(), i), i);
    return types;
}

std::string utf8_of(PyObject* text) {
    py::Ref encoded = str2chars(text);
    return std::string(PyBytes_AS_STRING(encoded.get()), PyBytes_GET_SIZE(encoded.get()));
}

// A scalar name is a prefix joined with subscript_text of each subscript. The function draws one
// item from the subscripts iterator per variable, in C order. An array-like name must flatten to n
// items, and str() of each item becomes that variable's name.
std::vector<std::string> variable_names(PyObject* name, PyObject* subscripts, npy_intp n) {
    std::vector<std::string> names;
    names.reserve(n);
    if (numpy_ndim(name) == 0) {
        py::Ref text = py::check(PyObject_Str(name));
        const std::string prefix = utf8_of(text.get());
        for (npy_intp i = 0; i < n; ++i) {
            py::Ref subscript = py::check(PyIter_Next(subscripts));
            names.push_back(prefix + subscript_text(subscript.get()));
        }
        return names;
    }
    py::Ref items = flat_items(name);
    if (PySequence_Fast_GET_SIZE(items.get()) != n) py::raise(PyExc_ValueError, "names doesn't have enough elements");
    for (npy_intp i = 0; i < n; ++i) {
        py::Ref text = py::check(PyObject_Str(PySequence_Fast_GET_ITEM(items.get(), i)));
        names.push_back(utf8_of(text.get()));
    }
    return names;
}

}  // namespace

// Adds one column from call slots 1 to 6 (lb, ub, obj, vtype, name, column). A Column argument
// places the new variable in existing constraints through its merged entries.
py::Ref add_var_method(const py::Call& call) {
    PyObject* self = call[0];
    const double lb = py::to_double(call[1]);
    const double ub = py::to_double(call[2]);
    const double obj = py::to_double(call[3]);
    PyObject* vtype = call[4];
    PyObject* name = call[5];
    PyObject* column = call[6];
    py::check_str_argument(vtype, "vtype");
    py::check_str_argument(name, "name");
    py::check_argument(column, &column_class.type, "column");

    py::Ref encoded_name = name == Py_None ? py::Ref() : str2chars(name);
    // The encoded bytes are a temporary that lives until the end of this statement; only their
    // first byte is kept.
    const char type_byte = PyBytes_AS_STRING(str2chars(vtype).get())[0];
    Target t = target(self);
    Rows entries;
    if (column != Py_None) column_entries(t.core, column, entries);
    // A variable with no column entries passes null arrays with a count of 0.
    solver::call(QVXaddvar(t.mdl, entries.count(), entries.count() ? entries.indices.data() : nullptr,
                           entries.count() ? entries.values.data() : nullptr, obj, lb, ub, type_byte,
                           encoded_name ? PyBytes_AS_STRING(encoded_name.get()) : nullptr));
    return append_handle(t, t.model->varlist_, HandleKind::var);
}

namespace {

// One dimension of a shape as a count: (known, value); a negative or non-integer one is left to numpy's own error,
// a huge one saturates.
std::pair<bool, std::size_t> dimension(PyObject* d) {
    // Examples: 3 gives (true, 3); -1 or 2.5 gives (false, 0); 2**70 overflows and gives (true,
    // SIZE_MAX).
    if (!PyIndex_Check(d)) return {false, 0};
    py::Ref index = py::check(PyNumber_Index(d));
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(index.get(), &overflow);
    if (value == -1 && !overflow && PyErr_Occurred()) throw py::PythonError();
    if (overflow < 0 || (!overflow && value < 0)) return {false, 0};
    return {true, overflow ? std::numeric_limits<std::size_t>::max() : static_cast<std::size_t>(value)};
}

// Counts the cells of a shape before the array is made: a shape the library could never take is refused up front
// instead of allocating (and filling) billions of cells first. Returns whether the shape is known to have no cells.
bool check_shape_count(PyObject* shape) {
    // The product saturates at INT_MAX + 1 instead of wrapping. Example: shape (100000, 100000)
    // would be 10**10, so it stops at the limit and checked_count refuses it.
    constexpr std::size_t limit = static_cast<std::size_t>(std::numeric_limits<int>::max()) + 1;
    std::size_t total = 1;
    bool zero = false;
    const auto take = [&](PyObject* d) {
        const auto [known, value] = dimension(d);
        if (!known) return false;
        // A zero dimension means no cells, so the product is not checked at all.
        if (value == 0) zero = true;
        else total = total > limit / value ? limit : std::min(limit, total * value);
        return true;
    };
    // A shape that is neither a tuple nor a list is treated as a single dimension.
    if (PyTuple_Check(shape) || PyList_Check(shape)) {
        py::Ref items = py::check(PySequence_Fast(shape, "shape"));
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()); ++i)
            if (!take(PySequence_Fast_ITEMS(items.get())[i])) return false;
    } else if (!take(shape)) {
        return false;
    }
    if (!zero) checked_count(total, "variables");
    return zero;
}

}  // namespace

// numpy.empty with dtype object gives the result array, and its size is the variable count. Every
// attribute is prepared and every name built before the single QVXaddvars call. After that call,
// the new handles fill the cells in C order, matching the order of the names.
py::Ref add_vars(PyObject* self, PyObject* shape, PyObject* subscripts, PyObject* lb, PyObject* ub, PyObject* obj,
                 PyObject* vtype, PyObject* name) {
    py::Ref result = py::check(PyObject_CallFunctionObjArgs(numpy_attr("empty").get(), shape,
                                                            reinterpret_cast<PyObject*>(&PyBaseObject_Type), nullptr));
    auto* array = reinterpret_cast<PyArrayObject*>(result.get());
    // A 0-d shape, such as (), is refused even though numpy gives it one cell.
    if (PyArray_NDIM(array) == 0) py::raise(PyExc_ValueError, "empty shape");
    const npy_intp n = PyArray_SIZE(array);
    const int count = checked_count(n, "variables");

    Doubles lower, upper, objective;
    if (!all_zero(lb)) per_variable(lb, n, "lb", lower);
    // ub is left open when it is None or a number at least as large as infinity(); null is then
    // passed for the upper bounds.
    const bool open_upper =
        ub == Py_None || (is_number(ub) && py::check_status(PyObject_RichCompareBool(
                                               ub, py::check(PyFloat_FromDouble(infinity())).get(), Py_GE)));
    if (!open_upper) per_variable(ub, n, "ub", upper);
    if (!all_zero(obj)) per_variable(obj, n, "obj", objective);
    std::vector<char> types;
    if (!is_default_type(vtype)) types = variable_types(vtype, n);
    const bool named = !is_blank_name(name);
    std::vector<std::string> names;
    std::vector<const char*> name_ptrs;
    if (named) {
        names = variable_names(name, subscripts, n);
        name_ptrs.reserve(n);
        for (const std::string& text : names) name_ptrs.push_back(text.c_str());
    }

    Target t = target(self);
    // The new variables are added without constraint entries: the count is 0 and the three entry
    // arrays are null.
    solver::call(QVXaddvars(t.mdl, count, 0, nullptr, nullptr, nullptr, objective.data, lower.data, upper.data,
                            types.empty() ? nullptr : types.data(), named ? name_ptrs.data() : nullptr));
    PyObject** cells = static_cast<PyObject**>(PyArray_DATA(array));
    for (npy_intp i = 0; i < n; ++i) {
        py::Ref handle = append_handle(t, t.model->varlist_, HandleKind::var);
        // Py_SETREF stores each handle in its cell and drops the object that numpy.empty placed
        // there.
        Py_SETREF(cells[i], handle.release());
    }
    return result;
}

// Slot 1 is the shape. Slots 2 to 6 go on to add_vars as lb, ub, obj, vtype and name, and the
// resulting object array is wrapped by mvar_new.
py::Ref add_mvar_method(const py::Call& call) {
    PyObject* shape = call[1];
    // Before numpy's ndindex, which allocates a cell per variable already, and holds every range of the shape
    // (which an empty shape needs none of).
    const bool empty = check_shape_count(shape);
    // For a shape with no cells, the iterator over an empty tuple gives no subscripts, and none
    // are drawn.
    py::Ref none_yet = py::check(PyTuple_New(0));
    py::Ref subscripts = empty ? py::check(PyObject_GetIter(none_yet.get()))
                               : py::check(PyObject_CallOneArg(numpy_attr("ndindex").get(), shape));
    py::Ref array = add_vars(call[0], shape, subscripts.get(), call[2], call[3], call[4], call[5], call[6]);
    return mvar_new(array.get());
}

namespace {

// The items one element of an index set contributes to a key: its own items when it is iterable, else itself. A
// text is one item, never its characters: "milk" must stay the key "milk".
py::Ref key_piece(PyObject* element) {
    // Examples: (1, 2) is kept as it is; 3 becomes (3,); [1, 2] becomes (1, 2); "milk" becomes
    // ("milk",).
    if (PyTuple_CheckExact(element)) return py::Ref::borrow(element);
    if (PyLong_CheckExact(element) || PyFloat_CheckExact(element) || PyUnicode_Check(element) ||
        PyBytes_Check(element))
        return py::check(PyTuple_Pack(1, element));
    static PyObject* iter_name = py::check(PyUnicode_InternFromString("__iter__")).release();
    if (py::check_status(PyObject_HasAttr(element, iter_name))) return py::check(PySequence_Tuple(element));
    return py::check(PyTuple_Pack(1, element));
}

// The axis of an index set whose pieces are the consecutive ascending ints start, start + 1, ... (each a key item of
// its own), or nothing.
std::optional<GridAxis> int_axis(const std::vector<py::Ref>& pieces) {
    // Examples: pieces (3,), (4,), (5,) give start 3 and count 3. The pieces (1,), (3,) or a tuple
    // piece of two items give nothing.
    if (pieces.empty()) return std::nullopt;
    long long start = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        PyObject* piece = pieces[i].get();
        if (PyTuple_GET_SIZE(piece) != 1 || !PyLong_CheckExact(PyTuple_GET_ITEM(piece, 0))) return std::nullopt;
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(PyTuple_GET_ITEM(piece, 0), &overflow);
        if (overflow) return std::nullopt;
        if (i == 0) start = value;
        else if (value != start + static_cast<long long>(i)) return std::nullopt;
    }
    return GridAxis{start, static_cast<Py_ssize_t>(pieces.size())};
}

// The flat keys of the cartesian product of the index sets, in product order (the last set varying fastest). `axes`
// receives one axis per set when every set is a run of consecutive ints, else nothing.
py::Ref product_keys(PyObject* indices, std::vector<GridAxis>& axes) {
    // An int set n stands for range(n). Example: sets (2, ["a", "b"]) give the keys (0, "a"), (0,
    // "b"), (1, "a"), (1, "b").
    const Py_ssize_t sets = PyTuple_GET_SIZE(indices);
    std::vector<std::vector<py::Ref>> pieces(sets);
    std::size_t total = 1;
    for (Py_ssize_t s = 0; s < sets; ++s) {
        PyObject* index_set = PyTuple_GET_ITEM(indices, s);
        py::Ref items;
        if (PyLong_Check(index_set)) {
            // Counted before anything is made: a set the library could never take must not exhaust memory first.
            const long long requested = PyLong_AsLongLong(index_set);
            if (requested == -1 && PyErr_Occurred()) throw py::PythonError();
            if (requested > 0) checked_count(static_cast<std::size_t>(requested), "variables");
            py::Ref range = py::check(PyObject_CallOneArg(reinterpret_cast<PyObject*>(&PyRange_Type), index_set));
            items = py::check(PySequence_List(range.get()));
        } else {
            items = py::check(PySequence_List(index_set));
        }
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i)
            pieces[s].push_back(key_piece(PyList_GET_ITEM(items.get(), i)));
        total *= pieces[s].size();
        // The product is checked after each set, so an oversized product is refused before the
        // next set is read.
        if (total > static_cast<std::size_t>(std::numeric_limits<int>::max())) checked_count(total, "variables");
    }
    // Axes are kept only when every set is a run of consecutive ints; any other set clears them
    // all.
    axes.clear();
    for (const std::vector<py::Ref>& set_pieces : pieces) {
        const std::optional<GridAxis> axis = int_axis(set_pieces);
        if (!axis) {
            axes.clear();
            break;
        }
        axes.push_back(*axis);
    }
    py::Ref keys = py::check(PyList_New(static_cast<Py_ssize_t>(total)));
    std::vector<std::size_t> at(sets, 0);
    // at works as an odometer: the last set advances first and carries into the one before it when
    // it wraps.
    for (std::size_t k = 0; k < total; ++k) {
        Py_ssize_t width = 0;
        // The width sums the pieces' sizes, so tuple elements are flattened into the key. Example:
        // (1, 2) from one set and "a" from the next give (1, 2, "a").
        for (Py_ssize_t s = 0; s < sets; ++s) width += PyTuple_GET_SIZE(pieces[s][at[s]].get());
        py::Ref key = py::check(PyTuple_New(width));
        Py_ssize_t w = 0;
        for (Py_ssize_t s = 0; s < sets; ++s) {
            PyObject* piece = pieces[s][at[s]].get();
            for (Py_ssize_t j = 0; j < PyTuple_GET_SIZE(piece); ++j)
                PyTuple_SET_ITEM(key.get(), w++, Py_NewRef(PyTuple_GET_ITEM(piece, j)));
        }
        PyList_SET_ITEM(keys.get(), static_cast<Py_ssize_t>(k), key.release());
        for (Py_ssize_t s = sets - 1; s >= 0; --s) {
            if (++at[s] < pieces[s].size()) break;
            at[s] = 0;
        }
    }
    return keys;
}

}  // namespace

// The index sets come from call.star, and the other arguments (lb, ub, obj, vtype, name) come from
// slots 1 to 5. All variables are added in one flat block.
py::Ref add_vars_method(const py::Call& call) {
    PyObject* indices = call.star;
    if (PyTuple_GET_SIZE(indices) == 0) py::raise(PyExc_ValueError, "empty indices");
    py::Ref result = tupledict_new();
    std::vector<GridAxis> axes;
    py::Ref keys = product_keys(indices, axes);
    const Py_ssize_t n = PyList_GET_SIZE(keys.get());
    py::Ref shape = py::check(Py_BuildValue("(n)", n));
    py::Ref subscripts = py::check(PyObject_GetIter(keys.get()));
    py::Ref array = add_vars(call[0], shape.get(), subscripts.get(), call[1], call[2], call[3], call[4], call[5]);
    PyObject** cells = static_cast<PyObject**>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* key = PyList_GET_ITEM(keys.get(), i);
        // A one-item key is stored under its bare item; for example, the key (3,) is stored as 3.
        if (PyTuple_GET_SIZE(key) == 1) key = PyTuple_GET_ITEM(key, 0);
        py::check_status(PyObject_SetItem(result.get(), key, cells[i]));
    }
    // Only a product made entirely of int runs gives the tupledict its grid axes over the same
    // cells.
    if (!axes.empty()) tupledict_set_grid(result.get(), cells, axes);
    return result;
}

// Adds a semidefinite matrix variable from slots 1 to 3 (dim, obj, name). A square obj sets the
// size itself; for example, a 3×3 obj with dim 5 gives dim 3. Its entries come from
// append_matrix_entries, and the handle goes in psdvarlist_.
py::Ref add_psd_var_method(const py::Call& call) {
    PyObject* self = call[0];
    std::int32_t dim = py::to_int(call[1]);
    PyObject* obj = call[2];
    py::Ref name = str2chars(call[3]);
    // Without obj, dim must be at least 1.
    if (obj == Py_None && dim < 1) py::raise(PyExc_ValueError, "one of arguments {`dim`, `obj`} should be provided");
    std::vector<int> positions;
    std::vector<double> values;
    if (obj != Py_None) {
        constexpr const char* kNotMatrix = "obj should be a numpy 2d-array or scipy sparse matrix";
        if (!PyArray_Check(obj) && !is_spmatrix(obj)) py::raise(PyExc_TypeError, kNotMatrix);
        py::Ref shape = py::check(PyObject_GetAttrString(obj, "shape"));
        // Only a shape tuple of exactly two dimensions with equal sizes is accepted.
        if (!PyTuple_Check(shape.get()) || PyTuple_GET_SIZE(shape.get()) != 2) py::raise(PyExc_TypeError, kNotMatrix);
        const std::int32_t rows = py::to_int(PyTuple_GET_ITEM(shape.get(), 0));
        if (rows != py::to_int(PyTuple_GET_ITEM(shape.get(), 1)))
            py::raise(PyExc_ValueError, "obj should be a square matrix");
        append_matrix_entries(obj, positions, values);
        dim = rows;
    }
    Target t = target(self);
    solver::call(QVXaddpsdvar(t.mdl, dim, static_cast<int>(positions.size()), positions.data(), values.data(),
                              PyBytes_AS_STRING(name.get())));
    return append_handle(t, t.model->psdvarlist_, HandleKind::psdvar);
}

}  // namespace qvx::build
