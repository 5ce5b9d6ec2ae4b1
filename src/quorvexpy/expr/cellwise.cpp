// Cell-by-cell arithmetic of the linear matrix classes in one loop: sums, differences and products with numbers of
// arrays whose cells are exact Var or LinExpr objects. Each cell gets what its own operator would give it, through
// the same summing engine, without numpy's object loop, the operator dispatch at every cell or, for a difference,
// the negated copy of the right operand that the sum would otherwise be formed from.
#include "expr/dispatch.hpp"
#include "base/numpy_api.hpp"
#include "base/real_numbers.hpp"
#include "classes/classes.hpp"

#include <utility>

namespace qvx {

namespace {

bool linear_cell(PyObject* cell) {
    if (!cell) return false;
    if (Py_IS_TYPE(cell, &var_class.type)) return true;
    return Py_IS_TYPE(cell, &linexpr_class.type) && as_linexpr(cell)->coeffs_ && as_linexpr(cell)->vars_;
}

// The arrays of a loop broadcast against each other, visited in the C order of the result.
class Broadcast {
public:
    // Null when the shapes do not broadcast: numpy's own loop then raises its error about them.
    static py::Ref iterator(PyObject* first, PyObject* second) {
        py::Ref it = py::Ref::steal(second ? PyArray_MultiIterNew(2, first, second) : PyArray_MultiIterNew(1, first));
        if (it || !PyErr_ExceptionMatches(PyExc_ValueError)) return py::check(it.release());
        PyErr_Clear();
        return {};
    }
    explicit Broadcast(py::Ref iterator) : iterator_(std::move(iterator)) {
        // Arrays of the loop's own size laid out in C order, the common case, are walked by their data pointers.
        flat_ = it()->numiter <= kMaxArrays;
        for (int i = 0; flat_ && i < it()->numiter; ++i) {
            PyArrayObject* array = it()->iters[i]->ao;
            flat_ = PyArray_IS_C_CONTIGUOUS(array) && PyArray_SIZE(array) == size();
            if (flat_) {
                start_[i] = PyArray_BYTES(array);
                step_[i] = PyArray_ITEMSIZE(array);
            }
        }
    }

    int ndim() const { return it()->nd; }
    npy_intp* dims() { return it()->dimensions; }
    npy_intp size() const { return it()->size; }
    bool done() const { return flat_ ? index_ >= size() : it()->index >= size(); }
    void next() {
        if (flat_) {
            ++index_;
        } else {
            PyArray_MultiIter_NEXT(it());
        }
    }
    void reset() {
        index_ = 0;
        PyArray_MultiIter_RESET(it());
    }
    void* data(int i) { return flat_ ? start_[i] + index_ * step_[i] : PyArray_MultiIter_DATA(it(), i); }
    PyObject* object(int i) { return *static_cast<PyObject**>(data(i)); }
    double number(int i) { return *static_cast<double*>(data(i)); }

private:
    static constexpr int kMaxArrays = 2;

    PyArrayMultiIterObject* it() const { return reinterpret_cast<PyArrayMultiIterObject*>(iterator_.get()); }
    py::Ref iterator_;
    bool flat_ = false;
    npy_intp index_ = 0;
    char* start_[kMaxArrays] = {};
    npy_intp step_[kMaxArrays] = {};
};

// Plain arrays only: a subclass (a masked array, a matrix) has operators of its own, which numpy's loop keeps.
bool object_array(PyObject* o) {
    return PyArray_CheckExact(o) && PyArray_TYPE(reinterpret_cast<PyArrayObject*>(o)) == NPY_OBJECT;
}

// A new object array of the broadcast shape, each cell made by `make()` from the loop's current cells; null (the cells
// made so far dropped) as soon as the cell at one of the loop's first `checked` positions is not linear. A loop of no
// cell, or of a 0-d result, is left to numpy, whose forms of those results the callers keep.
template <class Make>
py::Ref fill_cells(Broadcast& cells, int checked, Make&& make) {
    if (cells.size() == 0 || cells.ndim() == 0) return {};
    py::Ref result = py::check(PyArray_SimpleNew(cells.ndim(), cells.dims(), NPY_OBJECT));
    auto** out = static_cast<PyObject**>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(result.get())));
    for (cells.reset(); !cells.done(); cells.next()) {
        for (int i = 0; i < checked; ++i)
            if (!linear_cell(cells.object(i))) return {};
        *out++ = make().release();
    }
    return result;
}

// fill_cells writing each result over the loop's cell of `own`, the first array of the loop, which only the operator
// reaches (see is_temporary) and which has the loop's shape; false, `own` unchanged, where fill_cells would make
// nothing. Every cell is checked before the first is written.
template <class Make>
bool refill_cells(Broadcast& cells, PyObject* own, int checked, Make&& make) {
    auto* array = reinterpret_cast<PyArrayObject*>(own);
    if (cells.size() == 0 || cells.ndim() == 0 || cells.ndim() != PyArray_NDIM(array) ||
        !PyArray_CompareLists(cells.dims(), PyArray_DIMS(array), cells.ndim()))
        return false;
    for (cells.reset(); !cells.done(); cells.next())
        for (int i = 0; i < checked; ++i)
            if (!linear_cell(cells.object(i))) return false;
    auto** out = static_cast<PyObject**>(PyArray_DATA(array));
    for (cells.reset(); !cells.done(); cells.next()) {
        py::Ref made = make();
        Py_SETREF(*out, made.release());
        ++out;
    }
    return true;
}

// fill_cells, or refill_cells into `own` when it is set: the result array (a new reference), or null.
template <class Make>
py::Ref cells_of(Broadcast& cells, PyObject* own, int checked, Make&& make) {
    if (!own) return fill_cells(cells, checked, make);
    return refill_cells(cells, own, checked, make) ? py::Ref::borrow(own) : py::Ref();
}

// The rank of a cell in the dispatch: a variable taken `mult` times is the LinExpr that product would be.
Kind cell_kind(PyObject* cell, double mult) {
    return Py_IS_TYPE(cell, &var_class.type) && mult == 1.0 ? Kind::v : Kind::l;
}

// `high + low` for two linear cells as the dispatch adds them: the operand of the higher rank goes first, the high
// side's on a tie. With `into`, the high cell, when it goes first and its array alone holds it, takes the sum itself.
py::Ref add_pair(PyObject* high, double high_mult, PyObject* low, double low_mult, bool into) {
    if (cell_kind(low, low_mult) > cell_kind(high, high_mult)) return sum_two(low, high, low_mult, high_mult);
    return into ? sum_into(high, high_mult, low, low_mult) : sum_two(high, low, high_mult, low_mult);
}

// `high + number` for a linear cell, into the cell with `into`.
py::Ref add_number(PyObject* high, double high_mult, PyObject* number, bool into) {
    return into ? sum_into(high, high_mult, number, 1.0) : sum_two(high, number, high_mult);
}

}  // namespace

py::Ref numeric_cells(PyObject* o) {
    if (!PyArray_CheckExact(o)) return {};
    const int type = PyArray_TYPE(reinterpret_cast<PyArrayObject*>(o));
    if (!PyTypeNum_ISINTEGER(type) && !PyTypeNum_ISFLOAT(type)) return {};
    return float_array(o, 0, 0, NPY_ARRAY_ALIGNED | NPY_ARRAY_NOTSWAPPED);
}

py::Ref add_cells(const CellSide& high, const CellSide& low) {
    if (!object_array(high.cells)) return {};
    PyObject* own = high.reuse ? high.cells : nullptr;
    const bool into = own != nullptr;
    if (low.cells) {
        // The other matrix may hold numbers (an MVar or MLinExpr can hold anything): its cells are read as objects
        // only from an object array, anything else is numpy's sum.
        if (!low.numbers && !object_array(low.cells)) return {};
        py::Ref iterator = Broadcast::iterator(high.cells, low.cells);
        if (!iterator) return {};
        Broadcast cells(std::move(iterator));
        if (low.numbers) {
            return cells_of(cells, own, 1, [&] {
                py::Ref number = py::check(PyFloat_FromDouble(cells.number(1)));
                return add_number(cells.object(0), high.mult, number.get(), into);
            });
        }
        return cells_of(cells, own, 2,
                        [&] { return add_pair(cells.object(0), high.mult, cells.object(1), low.mult, into); });
    }
    Broadcast cells(Broadcast::iterator(high.cells, nullptr));
    if (PyFloat_CheckExact(low.scalar)) {
        return cells_of(cells, own, 1, [&] { return add_number(cells.object(0), high.mult, low.scalar, into); });
    }
    if (!linear_cell(low.scalar)) return {};
    return cells_of(cells, own, 1,
                    [&] { return add_pair(cells.object(0), high.mult, low.scalar, low.mult, into); });
}

py::Ref scale_cells(PyObject* cells_array, PyObject* numbers, double factor, bool reuse) {
    if (!object_array(cells_array)) return {};
    py::Ref iterator = Broadcast::iterator(cells_array, numbers);
    if (!iterator) return {};
    Broadcast cells(std::move(iterator));
    return cells_of(cells, reuse ? cells_array : nullptr, 1, [&] {
        PyObject* cell = cells.object(0);
        const double value = numbers ? cells.number(1) : factor;
        // A product by 0 or 1 makes a fresh expression of its own kind (see number_product).
        if (reuse && Py_IS_TYPE(cell, linexpr_type()) && value != 0.0 && value != 1.0)
            return sum_into(cell, value, nullptr, 0.0);
        return number_product(cell, own_kind(cell), value);
    });
}

}  // namespace qvx
