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

}  // namespace qvx
