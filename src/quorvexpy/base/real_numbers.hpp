// Arrays of numbers as the real values they stand for, converted to float64 by value.
#pragma once

#include "base/numpy_api.hpp"
#include "py/ref.hpp"

namespace qvx {

// numpy.asarray(o, dtype=float64) with PyArray_FROMANY's depths and requirements, where numpy's safe cast would
// refuse arrays of numbers: an object array converts by float() of each cell (a cell that is no real number raises
// as float() does), a long double one by numpy's cast. A complex array is refused with the safe cast's TypeError
// instead of losing its imaginary parts.
py::Ref float_array(PyObject* o, int min_depth, int max_depth, int requirements);

// The value a number or a matrix of numbers stands for, in the form arithmetic on it keeps: a numpy bool or integer
// number as a Python int, an array or sparse matrix of bool, integer or any float dtype but float64 as float64 (by
// its own astype, so that a subclass keeps its kind), any other real number that is no float or int (a numpy float,
// a Decimal) as a float.
// Negating, scaling or summing values kept as they came in would otherwise wrap around in their integer dtype,
// round in float16, or meet a Decimal that refuses floats. A complex number is refused as float() refuses it;
// anything else comes back as it is.
py::Ref real_value(PyObject* o);

}  // namespace qvx
