// tupledict: the dictionary whose keys are equal-width tuples (or scalars) that Model.addVars and Model.addConstrs
// return. Its key queries run on a tuplelist of its keys that the first query builds and every change drops.
#pragma once

#include "py/ref.hpp"

#include <cstdint>
#include <vector>

namespace qvx {

// A key position of a grid: the consecutive ints start .. start + size - 1.
struct GridAxis {
    long long start;
    Py_ssize_t size;
};

struct TupledictObject {
    PyDictObject dict;
    PyObject* keys_;  // tuplelist of the keys in dictionary order, or None
    // The values of a dictionary whose keys are every tuple of a grid of ints, in the grid's row-major order (a
    // list), or null. Valid while the dictionary's version tag is `grid_version_`: any change drops it.
    PyObject* grid_values_;
    std::uint64_t grid_version_;
    int grid_dims_;
    GridAxis grid_axes_[4];
};

inline TupledictObject* as_tupledict(PyObject* object) { return reinterpret_cast<TupledictObject*>(object); }

// A new empty tupledict; fill it with PyObject_SetItem.
py::Ref tupledict_new();

// Declares the exact tupledict `dict` (just filled) to hold the key (i0, i1, ...) for every combination of the axes'
// ints, values[k] being the value of the k-th key in row-major order: subscripts of exact ints then read the value by
// position, without hashing the key. Does nothing for fewer than two axes or more than the grid holds, or where the
// interpreter cannot tell changes of a dictionary.
void tupledict_set_grid(PyObject* dict, PyObject* const* values, const std::vector<GridAxis>& axes);

}  // namespace qvx
